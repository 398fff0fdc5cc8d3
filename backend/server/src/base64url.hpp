#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvela {

// Base64url without padding, as JSON Web Tokens use it.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// Random bytes from the system's generator, as base64url text.
std::string random_token(std::size_t bytes);

} // namespace tarvela
