#pragma once

#include <string_view>

namespace tarvela {

// Whether a request's Content-Encoding header asks for its body to be decoded: anything but
// nothing or "identity". Such bodies are refused before they are read, since a small compressed
// body can stand for gigabytes.
bool body_is_encoded(std::string_view content_encoding);

} // namespace tarvela
