/*
 * Checks a return address against a list of patterns. Both sides go through the same split into
 * lower-case scheme and host, port and path, and are then compared part by part. Whatever does not
 * split matches nothing, and an empty list allows nothing.
 */
#include "redirects.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace tarvela {

namespace {

struct Address {
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::optional<Address> split(const std::string& text) {
    auto scheme_end = text.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0)
        return std::nullopt;
    Address a;
    a.scheme = lower(text.substr(0, scheme_end));
    std::string rest = text.substr(scheme_end + 3);
    auto cut = rest.find_first_of("?#");
    if (cut != std::string::npos)
        rest = rest.substr(0, cut);
    auto slash = rest.find('/');
    std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
    // A missing path becomes "/", so an address with and without the final slash compare equal.
    a.path = slash == std::string::npos ? "/" : rest.substr(slash);
    // User information would let "https://good.example@evil.example" pass as good.example.
    if (authority.empty() || authority.find('@') != std::string::npos ||
        authority.find('\\') != std::string::npos) {
        return std::nullopt;
    }
    auto colon = authority.rfind(':');
    // A bracketed IPv6 host contains colons itself, so it stays whole in the host, along with any
    // port after it.
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        a.host = lower(authority.substr(0, colon));
        a.port = authority.substr(colon + 1);
    } else {
        a.host = lower(authority);
    }
    if (a.host.empty())
        return std::nullopt;
    // A port is digits, or "*" in a pattern; anything else is a host name in disguise.
    if (!a.port.empty() && a.port != "*" &&
        !std::all_of(a.port.begin(), a.port.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    return a;
}

bool path_matches(const std::string& path, const std::string& pattern) {
    if (pattern.ends_with("/**")) {
        std::string base = pattern.substr(0, pattern.size() - 3);
        return path == base || path.starts_with(base + "/");
    }
    return path == pattern;
}

} // namespace

bool redirect_allowed(const std::string& address, const std::vector<std::string>& patterns) {
    auto a = split(address);
    if (!a || a->path.find("/..") != std::string::npos)
        return false;
    for (const auto& pattern : patterns) {
        auto p = split(pattern);
        if (!p || p->scheme != a->scheme || p->host != a->host)
            continue;
        if (p->port != "*" && p->port != a->port)
            continue;
        if (path_matches(a->path, p->path))
            return true;
    }
    return false;
}

} // namespace tarvela
