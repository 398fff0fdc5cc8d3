#pragma once

// The built web page that the server hands to browsers: read once at start from its folder, each
// file compressed once (brotli and gzip) and named by a strong ETag, answered with the security
// headers the page needs. The page is index.html at "/"; the other files of the folder (the web
// app manifest, the service worker, the icons) at their own paths; nothing else.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarvela {

struct PageFile {
    std::string type;
    std::string identity;
    std::string gzip;
    std::string brotli;
    std::string etag; // of the identity form; an encoded form adds its coding: "…-gzip"
    std::string policy;
};

struct PageAnswer {
    int status = 404;
    std::vector<std::pair<std::string, std::string>> headers;
    const std::string* body = nullptr; // null for 304 and 404
    std::string type;
};

class StaticPage {
  public:
    // Reads `dir` (index.html required). `api_url` is the address the page was built against:
    // its API and realtime socket are the only places the page may connect to.
    static StaticPage load(const std::filesystem::path& dir, const std::string& api_url);

    // The request paths the page answers, "/" first.
    std::vector<std::string> paths() const;

    PageAnswer answer(const std::string& path, const std::string& if_none_match,
                      const std::string& accept_encoding) const;

  private:
    std::map<std::string, PageFile> files_;
};

// The content security policy of a page: its own inline scripts and styles by hash, the API's
// REST and auth paths and realtime socket, its own manifest and service worker, nothing else.
std::string page_policy(const std::string& html, const std::string& api_url);

// The coding to send ("br", "gzip" or "") for an Accept-Encoding header.
std::string chosen_encoding(const std::string& accept_encoding);

// Whether an If-None-Match header names one of the given entity tags (or is "*").
bool etag_matches(const std::string& if_none_match, const std::vector<std::string>& tags);

} // namespace tarvela
