/*
 * Feeds raw request bytes to parse_head, which answers either an HttpHead or a HeadRefusal
 * carrying a status, and checks both outcomes. Most heads are built by head_with, so a case spells
 * out just the fields it is about, and status_of reduces the result to one number for the tables.
 * The last test runs without_range on whole requests, body included, and compares the rewritten
 * bytes.
 */
#include "http_head.hpp"

#include <gtest/gtest.h>

using namespace tarvela;

namespace {

// Adds a Host field and the closing blank line, so headers must be empty or end in CRLF. A case
// that passes its own Host therefore has two.
std::string head_with(const std::string& headers,
                      const std::string& line = "POST /rest/v1/customers HTTP/1.1") {
    return line + "\r\nHost: 127.0.0.1:5000\r\n" + headers + "\r\n";
}

int status_of(const std::string& bytes) {
    auto parsed = parse_head(bytes);
    if (auto* refused = std::get_if<HeadRefusal>(&parsed))
        return refused->status;
    // The parser gives no status for an accepted head; 200 here just marks success in the tables.
    return 200;
}

// Gives each field its own name, X-H0, X-H1 and so on, so that the number of fields is what gets
// tested and not repetition.
std::string many_headers(int count) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += "X-H" + std::to_string(i) + ": v\r\n";
    return out;
}

} // namespace

TEST(HttpHead, ReadsAnOrdinaryHead) {
    // The body after the blank line must not count towards head_bytes, and the extra spaces around
    // application/json must be gone from the value.
    auto parsed =
        parse_head(head_with("apikey: k\r\nContent-Length: 12\r\nContent-Type:  application/json \r\n") +
                   "{\"name\":\"a\"}");
    const auto& head = std::get<HttpHead>(parsed);
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.path(), "/rest/v1/customers");
    EXPECT_EQ(head.content_length, 12u);
    EXPECT_EQ(head.header("content-type"), "application/json");
    EXPECT_EQ(head.header("APIKEY"), "k");
    EXPECT_EQ(head.header("Authorization"), std::nullopt);
    EXPECT_EQ(head.head_bytes,
              head_with("apikey: k\r\nContent-Length: 12\r\nContent-Type:  application/json \r\n").size());
}

// Two readers that disagree on where a body ends would also disagree on where the next request
// starts. Ambiguous lengths and field names are therefore refused and not interpreted.
TEST(HttpHead, RefusesWhatAProxyInFrontMightReadOtherwise) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    // Chunked alone gets 411, as a length is required, but together with a length it is 400 in
    // either order. The NUL case passes its size of 10, since the literal would otherwise be cut
    // at the NUL.
    const Case cases[] = {
        {"a length and chunked together", head_with("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n"),
         400},
        {"chunked and a length together", head_with("Transfer-Encoding: chunked\r\nContent-Length: 5\r\n"),
         400},
        {"chunked alone", head_with("Transfer-Encoding: chunked\r\n"), 411},
        {"two lengths that differ", head_with("Content-Length: 5\r\nContent-Length: 50\r\n"), 400},
        {"a length with a sign", head_with("Content-Length: +5\r\n"), 400},
        {"a length with two values", head_with("Content-Length: 5, 5\r\n"), 400},
        {"a space before the colon", head_with("Transfer-Encoding : chunked\r\n"), 400},
        {"a tab before the colon", head_with("Content-Length\t: 5\r\n"), 400},
        {"a folded line", head_with("X-A: 1\r\n  folded\r\n"), 400},
        {"a bare LF", "GET / HTTP/1.1\nHost: x\r\n\r\n", 400},
        {"a bare CR", "GET / HTTP/1.1\r\nHost: x\rX-A: 1\r\n\r\n", 400},
        {"a NUL in a value", head_with(std::string("X-A: a\0b\r\n", 10)), 400},
        {"3,000 headers", head_with(many_headers(3000)), 400},
        {"no Host", "GET / HTTP/1.1\r\n\r\n", 400},
        {"two Hosts", head_with("Host: other\r\n"), 400},
        {"a request line of four parts", head_with("", "GET / x HTTP/1.1"), 400},
        {"another version", head_with("", "GET / HTTP/2.0"), 505},
        {"no header end", "GET / HTTP/1.1\r\nHost: x\r\n", 400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status_of(c.bytes), c.status) << c.what;
}

TEST(HttpHead, KeepsWhatIsAllowed) {
    // A repeated length is accepted when both values agree; 5 and 50 are refused above, and so is
    // the list form 5, 5 in one field.
    EXPECT_EQ(status_of(head_with("Content-Length: 5\r\nContent-Length: 5\r\n")), 200)
        << "the same length twice";
    // With the Host from head_with this makes 100 fields.
    EXPECT_EQ(status_of(head_with(many_headers(99))), 200);
    EXPECT_EQ(status_of("GET / HTTP/1.0\r\n\r\n"), 200) << "HTTP/1.0 needs no Host";
    EXPECT_EQ(status_of(head_with("X-Name: Ələsgər\r\n")), 200) << "bytes past ASCII in a value";
}

TEST(HttpHead, DropsRangeFieldsSoThatAnswersGoWhole) {
    struct Case {
        const char* what;
        std::string request;
        std::optional<std::string> expected;
    };
    const std::string body = "{\"a\":1}";
    // nullopt means that nothing was dropped and the request stands as it came. Where a field is
    // dropped, the other fields, their order and the body must come out byte for byte.
    const Case cases[] = {
        {"no range: left as it is", head_with("Accept: */*\r\n"), std::nullopt},
        {"one range", head_with("Range: bytes=0-9\r\nAccept: */*\r\n"), head_with("Accept: */*\r\n")},
        {"several ranges, any case, with If-Range",
         head_with("range: bytes=0-1,5-6\r\nIF-RANGE: \"tag\"\r\nContent-Length: 7\r\n") + body,
         head_with("Content-Length: 7\r\n") + body},
        {"a field whose name only starts with Range", head_with("Range-Unit: items\r\n"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto& head = std::get<HttpHead>(parse_head(c.request));
        auto result = without_range(c.request, head);
        EXPECT_EQ(result, c.expected) << c.what;
        if (result) {
            const auto& cleaned = std::get<HttpHead>(parse_head(*result));
            EXPECT_EQ(cleaned.header("Range"), std::nullopt) << c.what;
            EXPECT_EQ(cleaned.content_length, head.content_length) << c.what;
        }
    }
}
