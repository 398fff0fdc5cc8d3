/*
 * Splits an absolute URL into scheme, host, port and path by cutting string views from left to
 * right. The scheme ends at the first colon, the authority at the first slash, question mark or
 * hash, and the path at the query or fragment. Nothing is percent-decoded. A malformed scheme,
 * port or bracketed host fails the whole parse, so callers do not get a partly filled Url.
 */
#include "url.hpp"

#include <algorithm>
#include <cctype>

namespace tarvela {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

bool valid_scheme(std::string_view scheme) {
    // The cast matters: isalpha is undefined for negative values, and bytes above 127 are negative
    // where char is signed.
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0])))
        return false;
    return std::ranges::all_of(
        scheme, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

std::optional<int> parse_port(std::string_view digits) {
    // At most five digits keep the number below 100000, so it cannot overflow before the range
    // test; "70000" passes here and fails there.
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    int port = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port > 65535)
        return std::nullopt;
    return port;
}

} // namespace

std::optional<Url> parse_url(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon)))
        return std::nullopt;
    Url url;
    url.scheme = lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    // Without "//" there is no authority: "about:blank" gets an empty host and the path "blank".
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = std::min(rest.find_first_of("/?#"), rest.size());
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(end);
        // Everything up to the last '@' is user information, never part of the host.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos)
            authority.remove_prefix(at + 1);
        std::string_view host = authority;
        std::optional<std::string_view> port; // the text after the host's ':' when there is one
        // An IPv6 address has colons of its own, so the brackets are read first: "[::1]:8080"
        // gives the host "[::1]", brackets kept, and the port 8080.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            host = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty() && after[0] != ':')
                return std::nullopt;
            if (!after.empty())
                port = after.substr(1);
        } else if (const auto c = authority.find(':'); c != std::string_view::npos) {
            host = authority.substr(0, c);
            port = authority.substr(c + 1);
        }
        // "host:" with nothing after the colon means the default port.
        if (port && !port->empty()) {
            url.port = parse_port(*port);
            if (!url.port)
                return std::nullopt;
        }
        url.host = lower(host);
    }
    url.path = std::string(rest.substr(0, std::min(rest.find_first_of("?#"), rest.size())));
    return url;
}

std::string origin_of(const Url& url) {
    std::string origin = url.scheme + "://" + url.host;
    if (url.port)
        origin += ":" + std::to_string(*url.port);
    return origin;
}

} // namespace tarvela
