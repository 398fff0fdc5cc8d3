/*
 * These tests check the static page server from three sides: the free functions that pick a
 * coding, match entity tags and build the content policy, and the StaticPage object that answers
 * requests. The object tests work on a real folder that PageFolder writes to the temporary
 * directory and removes again. StaticPage::load reads that folder, then answer() is called with a
 * path, the entity tag the client holds and the codings it accepts. No network is involved, so
 * status, type, headers and body are read straight from the returned PageAnswer.
 */
#include "static_page.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <random>

using namespace tarvela;

namespace {

// Adding 16 to the window size of 15 makes zlib expect a gzip wrapper, so a bare zlib or deflate
// stream does not decode here. The output buffer is fixed at 1 MiB and then cut to total_out, so
// the page under test has to fit in it.
std::string gunzip(const std::string& data) {
    z_stream z{};
    inflateInit2(&z, 15 + 16);
    std::string out(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Each instance gets a random folder name, so tests running side by side do not share files. The
// icons folder must exist before write() is called for it, because an ofstream does not create
// directories. notes.txt is there to be left out by the server.
struct PageFolder {
    std::filesystem::path dir;
    PageFolder() {
        dir = std::filesystem::temp_directory_path() /
              ("tarvela-page-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir / "icons");
        write("index.html",
              "<!doctype html><style>a{}</style><script type=\"module\">go()</script><p>Salam</p>");
        write("sw.js", "self.x = 1;");
        write("manifest.webmanifest", "{}");
        write("icons/icon-192.png", "\x89PNG");
        write("notes.txt", "not served");
    }
    ~PageFolder() { std::filesystem::remove_all(dir); }
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // a test calls load().
    void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
};

// Names are compared exactly, including case, and the first match wins. A missing header and an
// empty one both give "".
std::string header(const PageAnswer& a, const std::string& name) {
    for (const auto& [n, v] : a.headers)
        if (n == name)
            return v;
    return "";
}

} // namespace

// The table fixes the choice: br wins over gzip when both are accepted, names ignore case, and a
// weight of 0 or an unreadable one rules a coding out. Names must match whole, so "xgzip" does not
// count as gzip. An empty result means the plain form.
TEST(StaticPage, ChoosesTheCodingTheClientAccepts) {
    struct Case {
        std::string accept;
        std::string coding;
    };
    std::vector<Case> cases = {
        {"", ""},
        {"gzip, deflate, br, zstd", "br"},
        {"gzip", "gzip"},
        {"GZIP;q=0.5", "gzip"},
        {"br;q=0, gzip", "gzip"},
        {"br;q=0.0, gzip;q=0", ""},
        {"identity", ""},
        {"gzip;q=x", ""},
        {"brotli, xgzip", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chosen_encoding(c.accept), c.coding) << c.accept;
}

// The quotes belong to the tag, so abc without them fails, as does the shorter "ab". A list
// matches if one entry does, the W/ prefix is ignored, and * matches whatever is held.
TEST(StaticPage, RevalidatesByEntityTag) {
    std::vector<std::string> tags = {"\"abc\"", "\"abc-gzip\""};
    EXPECT_TRUE(etag_matches("\"abc\"", tags));
    EXPECT_TRUE(etag_matches("\"x\", \"abc-gzip\"", tags));
    EXPECT_TRUE(etag_matches("W/\"abc\"", tags));
    EXPECT_TRUE(etag_matches("*", tags));
    EXPECT_FALSE(etag_matches("\"ab\"", tags));
    EXPECT_FALSE(etag_matches("abc", tags));
}

// A policy hash covers the exact text between the tags, so one changed space in the page gives
// another hash. The connect-src text is searched with its closing semicolon, so no further address
// may follow the three.
TEST(StaticPage, PolicyAllowsTheInlinePartsAndTheServerOnly) {
    std::string html = "<style>a{}</style><script type=\"module\">go()</script><script></script>";
    std::string policy = page_policy(html, "https://dukan.example");
    // The hashes of "go()" and "a{}".
    EXPECT_NE(policy.find("script-src 'sha256-5KYv+PUboo5h+0+YAtGRPbwv5d/QxzHslP4YGnUaxRw='"),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("style-src 'sha256-X1RutGBrXCt9KkSaXMK7tHftWiRscFHOhxsS8tv8hBk='"),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("connect-src https://dukan.example/rest/v1/ https://dukan.example/auth/v1/ "
                          "wss://dukan.example/realtime/v1/websocket;"),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    // The socket scheme follows the page's own: https gives wss, and plain http gives ws with the
    // port kept.
    EXPECT_NE(page_policy(html, "http://127.0.0.1:5000").find("ws://127.0.0.1:5000/realtime/v1/websocket"),
              std::string::npos);
}

TEST(StaticPage, ServesThePageAndItsFilesAndNothingElse) {
    PageFolder folder;
    StaticPage page = StaticPage::load(folder.dir, "http://127.0.0.1:5000");
    // The vectors are compared in order, so paths() has to list them sorted as here. index.html
    // appears only as "/".
    EXPECT_EQ(page.paths(),
              (std::vector<std::string>{"/", "/icons/icon-192.png", "/manifest.webmanifest", "/sw.js"}));

    struct Case {
        std::string path;
        int status;
        std::string type;
    };
    std::vector<Case> cases = {
        {"/", 200, "text/html; charset=utf-8"},
        {"/sw.js", 200, "text/javascript; charset=utf-8"},
        {"/manifest.webmanifest", 200, "application/manifest+json"},
        {"/icons/icon-192.png", 200, "image/png"},
        {"/index.html", 404, ""},
        {"/notes.txt", 404, ""},
        {"/rest/v1/customers", 404, ""},
        {"/../secrets.json", 404, ""},
    };
    for (const auto& c : cases) {
        PageAnswer a = page.answer(c.path, "", "");
        EXPECT_EQ(a.status, c.status) << c.path;
        EXPECT_EQ(a.type, c.type) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(header(a, "X-Content-Type-Options"), "nosniff") << c.path;
            EXPECT_FALSE(header(a, "ETag").empty()) << c.path;
        }
    }
}

// The ASSERT lines come before the bodies are dereferenced, so a failed answer ends the test
// instead of reading a null body. Each coding needs its own entity tag, since the bytes sent
// differ.
TEST(StaticPage, SendsTheCompressedFormAndRevalidates) {
    PageFolder folder;
    StaticPage page = StaticPage::load(folder.dir, "http://127.0.0.1:5000");
    PageAnswer plain = page.answer("/", "", "");
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(header(plain, "Content-Encoding"), "");
    PageAnswer zipped = page.answer("/", "", "gzip");
    ASSERT_EQ(zipped.status, 200);
    EXPECT_EQ(header(zipped, "Content-Encoding"), "gzip");
    EXPECT_EQ(gunzip(*zipped.body), *plain.body);
    EXPECT_NE(header(zipped, "ETag"), header(plain, "ETag"));
    EXPECT_EQ(header(page.answer("/", "", "gzip, br"), "Content-Encoding"), "br");

    // A client returning the tag of the gzip form gets 304 and a null body; a tag the page does
    // not have brings the full page again.
    PageAnswer again = page.answer("/", header(zipped, "ETag"), "gzip");
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, nullptr);
    EXPECT_EQ(page.answer("/", header(plain, "ETag"), "").status, 304);
    EXPECT_EQ(page.answer("/", "\"old\"", "").status, 200);
    // A PNG is sent as it is, whatever the client accepts.
    EXPECT_EQ(header(page.answer("/icons/icon-192.png", "", "gzip, br"), "Content-Encoding"), "");
}

// The other files stay in place, so only the missing index.html can make load() throw.
TEST(StaticPage, AFolderWithoutAPageIsRefused) {
    PageFolder folder;
    std::filesystem::remove(folder.dir / "index.html");
    EXPECT_THROW(StaticPage::load(folder.dir, "http://127.0.0.1:5000"), std::runtime_error);
}
