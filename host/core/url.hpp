// Just enough of URL parsing to judge where a page comes from: scheme, host, port and path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvela {

struct Url {
    std::string scheme;      // lower case
    std::string host;        // lower case; empty when the URL has no authority
    std::optional<int> port; // only when written in the URL
    std::string path;        // as written, without query and fragment
};

// Nothing for text that is not an absolute URL with a well-formed authority.
std::optional<Url> parse_url(std::string_view text);

// "scheme://host[:port]", the part of a URL that decides what a page may do.
std::string origin_of(const Url& url);

} // namespace tarvela
