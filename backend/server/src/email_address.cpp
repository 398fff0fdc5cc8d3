/*
 * Reduces typed text to one canonical address or nothing: a cheap length test, trimming, the exact
 * limit and control bytes, lower-casing, then the shape check on the result.
 */
#include "email_address.hpp"

#include <algorithm>

namespace tarvela {

namespace {

// Unsigned, so bytes from 0x80 up (UTF-8 text) do not turn negative and count as below 0x20.
bool control(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// The dot is sought from the '@' on, so "a.b@c" fails; `at > 0` also keeps back() from running on
// an empty string.
bool plausible(std::string_view email) {
    auto at = email.find('@');
    return at != std::string_view::npos && at > 0 && email.find('@', at + 1) == std::string_view::npos &&
           email.find('.', at) != std::string_view::npos && email.back() != '.' &&
           email.find_first_of(" <>\"") == std::string_view::npos;
}

} // namespace

std::optional<std::string> email_address(std::string_view typed) {
    // Spaces around an address are at most a few; anything longer is refused unread.
    if (typed.size() > kMaxEmailBytes + 16)
        return std::nullopt;
    auto begin = typed.find_first_not_of(" \t");
    // Empty or all blanks; substr() would throw on npos.
    if (begin == std::string_view::npos)
        return std::nullopt;
    typed = typed.substr(begin, typed.find_last_not_of(" \t") - begin + 1);
    if (typed.size() > kMaxEmailBytes || std::any_of(typed.begin(), typed.end(), [](char c) {
            return control(static_cast<unsigned char>(c));
        }))
        return std::nullopt;
    std::string email(typed);
    std::transform(email.begin(), email.end(), email.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (!plausible(email))
        return std::nullopt;
    return email;
}

} // namespace tarvela
