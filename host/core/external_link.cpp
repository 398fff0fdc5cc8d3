/*
 * Accepts or refuses a chat address by checking its text twice. The first pass walks the raw bytes
 * from the left: prefix, digits, then nothing or an encoded message. The second reads the same
 * text with parse_url and compares scheme, host, port and path. Both must agree, and an accepted
 * address is returned byte for byte.
 */
#include "external_link.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "url.hpp"

namespace tarvela {
namespace {

constexpr std::string_view whatsapp_prefix = "https://wa.me/";
constexpr std::string_view text_query = "?text=";
constexpr std::size_t max_phone_digits = 15; // the longest international number
constexpr std::size_t max_address_bytes = 8192;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// What encodeURIComponent leaves unescaped, and complete %XX escapes.
bool is_encoded_text(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both hex digits must lie inside the text: for "%4" at i = 0, 0 + 2 >= 2 holds and
            // the text is refused.
            if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
                return false;
            i += 2;
        } else if (!std::isalnum(c) && std::strchr("-_.!~*'()", c) == nullptr) {
            return false;
        }
    }
    return true;
}

bool is_whatsapp_address(std::string_view address) {
    if (address.size() > max_address_bytes || !address.starts_with(whatsapp_prefix))
        return false;
    std::string_view rest = address.substr(whatsapp_prefix.size());
    // The search gives npos when the address ends with the number, so min turns that into the
    // length of rest; "4915?text=a" gives 4.
    const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    if (digits == 0 || digits > max_phone_digits)
        return false;
    rest.remove_prefix(digits);
    if (!rest.empty() && (!rest.starts_with(text_query) || !is_encoded_text(rest.substr(text_query.size()))))
        return false;
    // The same address read as a URL must name the same host: a second opinion on the prefix.
    const auto url = parse_url(address);
    // substr(1) needs a path that is not empty; the prefix ends in a slash, so the parsed path is
    // at least "/".
    return url && url->scheme == "https" && url->host == "wa.me" && !url->port &&
           std::ranges::all_of(url->path.substr(1), is_digit);
}

} // namespace

Result<std::string> checked_external_address(std::string_view address) {
    if (!is_whatsapp_address(address))
        return Error{"open_external opens only https://wa.me/ addresses"};
    return std::string(address);
}

} // namespace tarvela
