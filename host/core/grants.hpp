// Which pages may call which command from which window. A grant names a window pattern and an
// origin pattern; a request is admitted when some grant for its command matches both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "url.hpp"

namespace tarvela {

// The scheme and host under which the host serves its packaged page.
inline constexpr std::string_view own_scheme = "tarvela";
inline constexpr std::string_view own_host = "localhost";
inline constexpr std::string_view own_origin = "tarvela://localhost";

struct OriginPattern {
    enum class Kind { own, remote };
    Kind kind = Kind::own;
    // Remote patterns are https on the default port only.
    std::string host;        // the exact host, or with `subdomains` the domain below which hosts match
    bool subdomains = false; // "*.host": any host below `host`, never `host` itself
    std::string path = "/**";

    static OriginPattern own() { return {}; }
    static OriginPattern https(std::string host, bool subdomains) {
        return {Kind::remote, std::move(host), subdomains, "/**"};
    }
};

struct CommandGrant {
    std::string command;
    std::string window; // glob over window labels
    OriginPattern origin;
};

// Glob where "*" matches within one path segment, "**" across segments and "?" one character.
bool glob_match(std::string_view pattern, std::string_view text);

bool origin_matches(const OriginPattern& pattern, const Url& page);

// True when a grant admits `command` from the window `window` showing the page at `page_url`.
bool is_admitted(const std::vector<CommandGrant>& grants, std::string_view command, std::string_view window,
                 std::string_view page_url);

} // namespace tarvela
