/*
 * Decides whether a command may run by testing a list of grants against the caller. is_admitted
 * parses the page address once, then looks for a single grant whose command, window glob and
 * origin all fit; parts of different grants do not add up. With no grants, or an address that does
 * not parse, the answer is no.
 */
#include "grants.hpp"

#include <algorithm>

namespace tarvela {

bool glob_match(std::string_view pattern, std::string_view text) {
    if (pattern.empty())
        return text.empty();
    // This test must come before the one for a single star, which would take "**" as two stars
    // that both stop at a slash.
    if (pattern.starts_with("**")) {
        for (std::size_t skip = 0; skip <= text.size(); ++skip)
            if (glob_match(pattern.substr(2), text.substr(skip)))
                return true;
        return false;
    }
    if (pattern[0] == '*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (glob_match(pattern.substr(1), text.substr(skip)))
                return true;
            if (skip < text.size() && text[skip] == '/')
                break;
        }
        return false;
    }
    if (text.empty())
        return false;
    if (pattern[0] != '?' && pattern[0] != text[0])
        return false;
    if (pattern[0] == '?' && text[0] == '/')
        return false;
    return glob_match(pattern.substr(1), text.substr(1));
}

namespace {

bool host_matches(const OriginPattern& pattern, std::string_view host) {
    if (!pattern.subdomains)
        return host == pattern.host;
    const std::string suffix = "." + pattern.host;
    // The leading dot keeps look-alikes out: for the host "a.test", "x.a.test" fits, "xa.test"
    // fails on the suffix and ".a.test" on the length.
    return host.size() > suffix.size() && host.ends_with(suffix);
}

std::string_view path_or_root(const Url& url) {
    return url.path.empty() ? "/" : std::string_view(url.path);
}

} // namespace

bool origin_matches(const OriginPattern& pattern, const Url& page) {
    if (pattern.kind == OriginPattern::Kind::own)
        return page.scheme == own_scheme && page.host == own_host && !page.port;
    // parse_url keeps a written 443 although it is the https default, so both spellings have to
    // pass here.
    if (page.scheme != "https" || (page.port && *page.port != 443))
        return false;
    return host_matches(pattern, page.host) && glob_match(pattern.path, path_or_root(page));
}

bool is_admitted(const std::vector<CommandGrant>& grants, std::string_view command, std::string_view window,
                 std::string_view page_url) {
    const auto page = parse_url(page_url);
    if (!page)
        return false;
    return std::ranges::any_of(grants, [&](const CommandGrant& grant) {
        return grant.command == command && glob_match(grant.window, window) &&
               origin_matches(grant.origin, *page);
    });
}

} // namespace tarvela
