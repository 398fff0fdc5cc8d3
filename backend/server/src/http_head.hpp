#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarvela {

// A request head as this server accepts it: read strictly, as a server behind a proxy must, so
// that no two readers of the same bytes can see two different requests.
struct HttpHead {
    std::string method;
    std::string target;  // path and query, as sent
    std::string version; // "HTTP/1.1" or "HTTP/1.0"
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t content_length = 0;
    std::size_t head_bytes = 0; // up to and including the blank line

    // The value of the header `name` (any case), nullopt when absent.
    std::optional<std::string> header(std::string_view name) const;
    std::string path() const;  // the target without its query
    std::string query() const; // after the '?', empty when none
};

constexpr std::size_t kMaxHeaders = 100;

struct HeadRefusal {
    int status; // 400, or 411 for a body without a length, 505 for another HTTP version
    std::string reason;
};

// Parses the head at the start of `bytes`, which holds at least its blank line. Refused: a request
// line not of the form METHOD SP TARGET SP HTTP/1.x; a line ending without CR; a header name with
// anything but token characters (so a space before the colon); a folded line; more than
// kMaxHeaders headers; a Content-Length that is not digits, or two of them that differ;
// Transfer-Encoding with Content-Length, or at all (the server takes bodies of a stated length
// only); a missing or repeated Host.
std::variant<HttpHead, HeadRefusal> parse_head(std::string_view bytes);

// Whether two names are the same ignoring ASCII case, as header names and host names compare.
bool same_name(std::string_view a, std::string_view b);

// The request of `head` (head and body, as read) without its Range and If-Range fields, when it
// has any: every answer of this server is sent whole, as a server may; a library that cut pieces
// out of an answer of its own status would send a 200 with a Content-Range.
std::optional<std::string> without_range(std::string_view request, const HttpHead& head);

} // namespace tarvela
