/*
 * Loads a folder of web files into memory and answers requests from there. StaticPage::load reads
 * each file of a known type, and page_file prepares its compressed forms, entity tag and security
 * policy. answer() then does no file reading or compression: it looks up the path, picks a coding
 * from Accept-Encoding, and returns 404, 304 or 200. The 200 body is a pointer into the stored
 * files, so the StaticPage must outlive the answer.
 */
#include "static_page.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarvela {

namespace {

// Also the list of what is served: load() skips a file whose extension is not here. The match is
// case-sensitive, so .PNG is not found.
const std::map<std::string, std::string> kTypes = {
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".webmanifest", "application/manifest+json"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
};

// Scripts other than the page (the service worker) fetch only from their own origin.
const char* kScriptPolicy = "default-src 'none'; connect-src 'self'";
const char* kFilePolicy = "default-src 'none'";

std::string read_all(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are on disk, which the hashes in the policy depend on.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string sha256(const std::string& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return {reinterpret_cast<const char*>(digest), sizeof digest};
}

std::string base64(const std::string& raw) {
    // Every 3 bytes, or part of 3, become 4 characters, and EVP_EncodeBlock also writes a closing
    // NUL, hence the 1. A 32-byte digest needs 4 * 11 + 1 = 45; the call returns 44 and the resize
    // drops the NUL.
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string hex(const std::string& raw) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string gzip(const std::string& data) {
    z_stream z{};
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: cannot start");
    // deflateBound gives the largest possible output, so a single deflate call with Z_FINISH can
    // complete the stream.
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // The state is released before the result is checked, so the throw below does not leak it.
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        throw std::runtime_error("gzip: cannot compress");
    return out;
}

std::string brotli(const std::string& data) {
    // `size` goes in as the room available and comes back as the length written, which the resize
    // then uses.
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                               reinterpret_cast<const uint8_t*>(data.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli: cannot compress");
    out.resize(size);
    return out;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    auto e = s.find_last_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Empty text gives an empty list, and an empty part between two separators is kept as an empty
// item.
std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, by))
        out.push_back(trim(part));
    return out;
}

// The hashes of the inline elements named `tag` (their text exactly as written). A plain search:
// std::regex recurses per character and a page's script runs to hundreds of kilobytes.
std::string inline_hashes(const std::string& html, const std::string& tag) {
    // The lowercase copy is only for searching. Lowering keeps every offset, so the text to hash
    // is cut from `html` itself, with its case intact.
    std::string text = lower(html);
    std::string open = "<" + tag;
    std::string close = "</" + tag + ">";
    std::string out;
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        auto next = at + open.size();
        // The tag name must end here, or a search for "<script" would also stop at "<scripts>".
        if (next >= text.size() ||
            !(std::isspace(static_cast<unsigned char>(text[next])) || text[next] == '>')) {
            at = next;
            continue;
        }
        auto start = text.find('>', next);
        auto end = start == std::string::npos ? start : text.find(close, start);
        // An element that is never closed ends the search, and nothing is added for it.
        if (end == std::string::npos)
            break;
        // Skips empty elements, such as a script with only a src. In "<script>a</script>" start is
        // 7 and end is 9, so one character from offset 8 is hashed.
        if (end > start + 1)
            out += " 'sha256-" + base64(sha256(html.substr(start + 1, end - start - 1))) + "'";
        at = end + close.size();
    }
    return out;
}

std::string origin_path(std::string url, const std::string& path) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url + path;
}

PageFile page_file(const std::string& type, std::string body, std::string policy) {
    PageFile file;
    file.type = type;
    // The tag is the first 32 of the 64 hex digits of the body's SHA-256, so it changes with the
    // content. It is taken before the body is moved away below.
    file.etag = "\"" + hex(sha256(body)).substr(0, 32) + "\"";
    // A PNG keeps both compressed forms empty, and answer() takes an empty gzip form to mean that
    // only the identity form exists.
    if (type != "image/png") { // a PNG is compressed already
        file.gzip = gzip(body);
        file.brotli = brotli(body);
    }
    file.identity = std::move(body);
    file.policy = std::move(policy);
    return file;
}

std::string encoded_tag(const std::string& etag, const std::string& coding) {
    // The coding goes inside the closing quote: "ab" becomes "ab-gzip".
    return coding.empty() ? etag : etag.substr(0, etag.size() - 1) + "-" + coding + "\"";
}

} // namespace

std::string page_policy(const std::string& html, const std::string& api_url) {
    std::string socket = api_url;
    if (socket.starts_with("https://"))
        socket = "wss://" + socket.substr(8);
    else if (socket.starts_with("http://"))
        socket = "ws://" + socket.substr(7);
    // Each hash comes with a leading space, so the lists join directly onto the directive names. A
    // page with no inline element of a kind leaves that directive with no sources, which allows
    // none.
    return "default-src 'none'; script-src" + inline_hashes(html, "script") + "; style-src" +
           inline_hashes(html, "style") +
           "; style-src-attr 'unsafe-inline'; img-src 'self' data:; font-src data:; connect-src " +
           origin_path(api_url, "/rest/v1/") + " " + origin_path(api_url, "/auth/v1/") + " " +
           origin_path(socket, "/realtime/v1/websocket") +
           "; manifest-src 'self'; worker-src 'self'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

// Brotli wins whenever it is accepted, whatever the weights: "gzip, br;q=0.1" gives "br". A q
// value serves only to tell whether a coding is refused.
std::string chosen_encoding(const std::string& accept_encoding) {
    bool gzip_ok = false;
    for (const auto& item : split(lower(accept_encoding), ',')) {
        auto parts = split(item, ';');
        if (parts.empty())
            continue;
        bool refused = false;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i].starts_with("q=")) {
                try {
                    refused = std::stod(parts[i].substr(2)) <= 0;
                } catch (const std::exception&) {
                    // A q value that is not a number counts as a refusal, so a malformed header
                    // costs compression and does not fail the request.
                    refused = true;
                }
            }
        }
        if (refused)
            continue;
        if (parts[0] == "br")
            return "br";
        if (parts[0] == "gzip")
            gzip_ok = true;
    }
    return gzip_ok ? "gzip" : "";
}

bool etag_matches(const std::string& if_none_match, const std::vector<std::string>& tags) {
    for (auto item : split(if_none_match, ',')) {
        if (item == "*")
            return true;
        if (item.starts_with("W/"))
            item = item.substr(2); // If-None-Match compares weakly
        if (std::find(tags.begin(), tags.end(), item) != tags.end())
            return true;
    }
    return false;
}

StaticPage StaticPage::load(const std::filesystem::path& dir, const std::string& api_url) {
    StaticPage page;
    auto index = dir / "index.html";
    if (!std::filesystem::is_regular_file(index))
        throw std::runtime_error("no page at " + index.string());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        auto found = kTypes.find(entry.path().extension().string());
        if (found == kTypes.end())
            continue;
        std::string body = read_all(entry.path());
        // The top index.html is stored only under "/", not under its file name as well. Its policy
        // is made before the body is moved, since the hashes need the text.
        if (entry.path() == index) {
            std::string policy = page_policy(body, api_url);
            page.files_["/"] = page_file(found->second, std::move(body), policy);
            continue;
        }
        const char* policy = found->first == ".js" ? kScriptPolicy : kFilePolicy;
        // generic_string uses forward slashes on every platform, as request paths do.
        std::string path = "/" + std::filesystem::relative(entry.path(), dir).generic_string();
        page.files_[path] = page_file(found->second, std::move(body), policy);
    }
    return page;
}

std::vector<std::string> StaticPage::paths() const {
    std::vector<std::string> out;
    for (const auto& [path, file] : files_)
        out.push_back(path); // "/" sorts first
    return out;
}

PageAnswer StaticPage::answer(const std::string& path, const std::string& if_none_match,
                              const std::string& accept_encoding) const {
    // An unknown path returns the defaults: status 404, no headers and a null body.
    PageAnswer out;
    auto found = files_.find(path);
    if (found == files_.end())
        return out;
    const PageFile& file = found->second;
    std::string coding = file.gzip.empty() ? "" : chosen_encoding(accept_encoding);
    // Each coding has its own tag because a strong ETag stands for exact bytes.
    std::string etag = encoded_tag(file.etag, coding);
    out.headers = {
        {"ETag", etag},
        {"Cache-Control", "no-cache"},
        {"Content-Security-Policy", file.policy},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
    if (!file.gzip.empty())
        out.headers.emplace_back("Vary", "Accept-Encoding");
    // A tag of any form gives 304, even if another coding would be chosen now, because all forms
    // carry the same content.
    std::vector<std::string> tags = {file.etag};
    if (!file.gzip.empty()) {
        tags.push_back(encoded_tag(file.etag, "gzip"));
        tags.push_back(encoded_tag(file.etag, "br"));
    }
    if (!if_none_match.empty() && etag_matches(if_none_match, tags)) {
        out.status = 304;
        return out;
    }
    out.status = 200;
    out.type = file.type;
    if (!coding.empty())
        out.headers.emplace_back("Content-Encoding", coding);
    out.body = coding == "br" ? &file.brotli : coding == "gzip" ? &file.gzip : &file.identity;
    return out;
}

} // namespace tarvela
