/*
 * Turns the raw bytes of a request head into an HttpHead, or into a refusal with a status.
 * parse_head cuts the bytes at the first blank line, splits them into lines, then checks the
 * request line, each field, and last the rules that need all fields together. Names and values are
 * copied out, so the result does not depend on the input buffer. without_range works on a request
 * whose head parse_head has already accepted, and relies on its line endings.
 */
#include "http_head.hpp"

#include <algorithm>
#include <cctype>

namespace tarvela {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower needs an unsigned char's value; a negative char would be undefined
               // behaviour.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

namespace {

bool token_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), token_char);
}

// A field value: visible characters, spaces and tabs, and bytes past ASCII; no other control.
bool field_value(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7f;
    });
}

std::string_view trimmed(std::string_view text) {
    auto begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

HeadRefusal bad(std::string reason) {
    return {400, std::move(reason)};
}

// The head's lines, each without its CRLF; nullopt when a line ends in a bare LF or a CR
// stands alone.
std::optional<std::vector<std::string_view>> lines_of(std::string_view head) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    for (;;) {
        auto end = head.find('\n', at);
        // end == at is tested before head[end - 1], which for an LF at the very start would read
        // before the view.
        if (end == std::string_view::npos || end == at || head[end - 1] != '\r')
            return std::nullopt;
        auto line = head.substr(at, end - 1 - at);
        if (line.find('\r') != std::string_view::npos)
            return std::nullopt;
        at = end + 1;
        // parse_head ends its input at the first CRLF CRLF, so this empty line is the last one,
        // unless the input itself starts with a CRLF.
        if (line.empty())
            return lines;
        lines.push_back(line);
    }
}

std::optional<std::size_t> length_value(std::string_view text) {
    // Fifteen digits at most keep the value below 10^15, far from overflowing a 64-bit size_t.
    // Signs, blanks and lists such as "5, 5" fail the digit test.
    if (text.empty() || text.size() > 15 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::size_t value = 0;
    for (char c : text)
        value = value * 10 + static_cast<std::size_t>(c - '0');
    return value;
}

} // namespace

std::optional<std::string> HttpHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // The first of several fields with the same name wins.
        if (same_name(key, name))
            return value;
    }
    return std::nullopt;
}

std::string HttpHead::path() const {
    // Without a '?' find gives npos, and substr then takes the whole target.
    return target.substr(0, target.find('?'));
}

std::string HttpHead::query() const {
    auto mark = target.find('?');
    return mark == std::string::npos ? "" : target.substr(mark + 1);
}

std::variant<HttpHead, HeadRefusal> parse_head(std::string_view bytes) {
    auto end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return bad("the request head has no end");
    HttpHead head;
    head.head_bytes = end + 4;
    auto lines = lines_of(bytes.substr(0, head.head_bytes));
    // A head that starts with an empty line gives no lines, and front() below needs one.
    if (!lines || lines->empty())
        return bad("a line of the request head does not end in CRLF");

    std::string_view request_line = lines->front();
    auto first = request_line.find(' ');
    // In "GET /a HTTP/1.1" the spaces are at 3 and 6; a third space, or fewer than two, is
    // refused.
    auto second = first == std::string_view::npos ? first : request_line.find(' ', first + 1);
    if (second == std::string_view::npos || request_line.find(' ', second + 1) != std::string_view::npos)
        return bad("the request line is not METHOD TARGET VERSION");
    head.method = request_line.substr(0, first);
    head.target = request_line.substr(first + 1, second - first - 1);
    head.version = request_line.substr(second + 1);
    if (!is_token(head.method) || head.target.empty() || !field_value(head.target) ||
        head.target.find_first_of(" \t") != std::string::npos)
        return bad("the request line is not METHOD TARGET VERSION");
    if (head.version != "HTTP/1.1" && head.version != "HTTP/1.0")
        return HeadRefusal{505, "only HTTP/1.1 and HTTP/1.0 are served"};

    if (lines->size() - 1 > kMaxHeaders)
        return bad("more than " + std::to_string(kMaxHeaders) + " header fields");
    std::optional<std::size_t> length;
    bool chunked = false;
    int hosts = 0;
    for (auto line = lines->begin() + 1; line != lines->end(); ++line) {
        if (line->front() == ' ' || line->front() == '\t')
            return bad("a folded header line");
        auto colon = line->find(':');
        if (colon == std::string_view::npos || !is_token(line->substr(0, colon)))
            return bad("a header name with other characters than a token's, or no colon");
        std::string_view name = line->substr(0, colon);
        std::string_view value = trimmed(line->substr(colon + 1));
        if (!field_value(value))
            return bad("a control character in a header value");
        if (same_name(name, "Content-Length")) {
            auto parsed = length_value(value);
            // Repeats are compared as numbers, so 5 and 05 agree while 5 and 6 are refused.
            if (!parsed || (length && *length != *parsed))
                return bad("Content-Length is not one number");
            length = parsed;
        } else if (same_name(name, "Transfer-Encoding")) {
            // The value is not looked at: any transfer coding sets this, not just "chunked".
            chunked = true;
        } else if (same_name(name, "Host")) {
            ++hosts;
        }
        head.headers.emplace_back(name, value);
    }
    // Tested before the 411 below, so a request with both fields gets 400.
    if (chunked && length)
        return bad("both Transfer-Encoding and Content-Length");
    if (chunked)
        return HeadRefusal{411, "send the body with a Content-Length"};
    // HTTP/1.0 may leave Host out, but may not repeat it either.
    if (hosts > 1 || (hosts == 0 && head.version == "HTTP/1.1"))
        return bad("not exactly one Host header");
    head.content_length = length.value_or(0);
    return head;
}

std::optional<std::string> without_range(std::string_view request, const HttpHead& head) {
    if (!head.header("Range") && !head.header("If-Range"))
        return std::nullopt;
    std::string out;
    out.reserve(request.size());
    std::size_t at = 0;
    while (at < head.head_bytes) {
        // parse_head has made sure that each line up to head_bytes ends in CRLF, so find succeeds
        // here.
        auto end = request.find("\r\n", at) + 2;
        auto line = request.substr(at, end - at);
        auto name = line.substr(0, line.find(':'));
        // The request line is kept whatever it holds. The blank line has no colon, so its name is
        // the whole line and it is kept too.
        if (at == 0 || !(same_name(name, "Range") || same_name(name, "If-Range")))
            out.append(line);
        at = end;
    }
    // The body is unchanged, so Content-Length still holds; head.head_bytes no longer fits the
    // shortened text.
    out.append(request.substr(head.head_bytes));
    return out;
}

} // namespace tarvela
