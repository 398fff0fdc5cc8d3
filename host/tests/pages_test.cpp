/*
 * Checks how a request path leads to an entry of the page table and how a stored page is unpacked.
 * The lookup tests use entries without data, since they compare only paths. The unpacking tests
 * compress a text with zlib, record a size beside it and expect the exact text or an error.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "pages.hpp"

namespace tarvela {
namespace {

// compressBound gives the most room the output can need. compress then sets length to the bytes
// really used, and the resize cuts off the unused rest.
std::vector<unsigned char> deflate_text(const std::string& text) {
    uLongf length = compressBound(text.size());
    std::vector<unsigned char> out(length);
    compress(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(length);
    return out;
}

struct LookupCase {
    const char* request;
    const char* found;
};

class PageLookupTest : public testing::TestWithParam<LookupCase> {};

TEST_P(PageLookupTest, FindsByTheLookupOrder) {
    const PageTable table{{"index.html", {}, 0, "text/html"},
                          {"about.html", {}, 0, "text/html"},
                          {"help/index.html", {}, 0, "text/html"},
                          {"raw", {}, 0, "text/plain"}};
    const auto* asset = find_page(table, GetParam().request);
    // Stops the test here when nothing is found, before the pointer is used.
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, GetParam().found);
}

// A page can be found by its exact name (/raw), without its .html (/about) or as a folder with an
// index page (/help). Unknown paths fall back to index.html.
INSTANTIATE_TEST_SUITE_P(Paths, PageLookupTest,
                         testing::Values(LookupCase{"", "index.html"}, LookupCase{"/", "index.html"},
                                         LookupCase{"/index.html", "index.html"},
                                         LookupCase{"/about.html", "about.html"},
                                         LookupCase{"/about", "about.html"},
                                         LookupCase{"/help", "help/index.html"}, LookupCase{"/raw", "raw"},
                                         LookupCase{"/no/such/page", "index.html"},
                                         LookupCase{"/index", "index.html"}, LookupCase{"//", "index.html"}));

// The fallback needs index.html in the table; without it the answer is a null pointer.
TEST(PageLookupTest, ATableWithoutIndexHtmlFindsNothingForUnknownPaths) {
    const PageTable table{{"about.html", {}, 0, "text/html"}};
    EXPECT_EQ(find_page(table, "/missing"), nullptr);
}

TEST(DecompressTest, GivesBackThePage) {
    const std::string page = "<!doctype html><title>Tarvela</title>₼ — ə";
    const auto stored = deflate_text(page);
    // The recorded size counts bytes, not characters: the signs at the end of the text take two or
    // three bytes each in UTF-8.
    const auto bytes = decompress({"index.html", stored, page.size(), "text/html"});
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes.value(), page);
}

TEST(DecompressTest, DamagedDataIsAnErrorNotAPage) {
    auto stored = deflate_text("<!doctype html><p>Tarvela</p>");
    // Inverts the middle byte, leaving the zlib header and the checksum at the end intact. The
    // size 29 given below is the text's true length, so it cannot be the cause of the error.
    stored[stored.size() / 2] ^= 0xFF;
    const auto bytes = decompress({"index.html", stored, 29, "text/html"});
    ASSERT_FALSE(bytes.ok());
    EXPECT_NE(bytes.error().find("index.html is damaged"), std::string::npos);
}

// The data is intact and unpacks to 6 bytes, so one recorded size is too small and the other too
// large.
TEST(DecompressTest, AWrongRecordedSizeIsAnError) {
    const auto stored = deflate_text("abcdef");
    EXPECT_FALSE(decompress({"index.html", stored, 3, "text/html"}).ok());
    EXPECT_FALSE(decompress({"index.html", stored, 9, "text/html"}).ok());
}

} // namespace
} // namespace tarvela
