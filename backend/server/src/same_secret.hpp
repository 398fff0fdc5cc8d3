#pragma once

#include <string_view>

namespace tarvela {

// Whether a presented key or signature equals the expected one, in time that does not depend on
// where they first differ.
bool same_secret(std::string_view presented, std::string_view expected);

} // namespace tarvela
