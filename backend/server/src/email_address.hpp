#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvela {

constexpr std::size_t kMaxEmailBytes = 254;

// The one form of an e-mail address that the server stores, looks up and limits by: surrounding
// spaces trimmed, ASCII letters lower-cased. Nullopt for what cannot be an address: too long,
// any control character (NUL included: the database would cut the text there), or no
// local@domain.tld shape. Checked before anything else sees the address.
std::optional<std::string> email_address(std::string_view typed);

} // namespace tarvela
