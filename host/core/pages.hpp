// The packaged page table: files carried compressed inside the program and served at the own
// origin. Every path of the own origin yields some file: unknown paths fall back to index.html.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tarvela {

struct PackagedAsset {
    std::string path;                          // without the leading '/', e.g. "index.html"
    std::span<const unsigned char> compressed; // zlib stream
    std::size_t size = 0;                      // bytes after decompression
    std::string content_type;
};

using PageTable = std::vector<PackagedAsset>;

// The asset for a request path by the lookup order: the path itself, the path with ".html", the path
// followed by "/index.html", then "index.html". Null only when the table has no index.html.
const PackagedAsset* find_page(const PageTable& table, std::string_view request_path);

// The asset's bytes, decompressed; an error when the stream is damaged or not of the recorded size.
Result<std::string> decompress(const PackagedAsset& asset);

} // namespace tarvela
