#pragma once

#include <chrono>
#include <string>

namespace tarvela {

// The `Date` of an answer (IMF-fixdate, always GMT): "Sun, 06 Nov 1994 08:49:37 GMT". A page
// measures its clock's offset from the server's by it, so it is sent on every answer.
std::string http_date(std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

} // namespace tarvela
