/*
 * Finds packaged files by request path and unpacks them. find_page answers with a pointer into the
 * caller's table, which is valid only while that table stays unchanged; decompress inflates such
 * an entry into a new string.
 */
#include "pages.hpp"

#include <algorithm>
#include <zlib.h>

namespace tarvela {
namespace {

const PackagedAsset* find_exact(const PageTable& table, std::string_view path) {
    const auto it = std::ranges::find(table, path, &PackagedAsset::path);
    return it == table.end() ? nullptr : &*it;
}

} // namespace

const PackagedAsset* find_page(const PageTable& table, std::string_view request_path) {
    std::string path(request_path);
    while (path.starts_with('/'))
        path.erase(0, 1);
    if (path.empty())
        path = "index.html";
    // For "/app" the candidates are "app", "app.html", "app/index.html" and "index.html"; the
    // first one found in the table wins.
    for (const std::string& candidate :
         {path, path + ".html", path + "/index.html", std::string("index.html")})
        if (const auto* asset = find_exact(table, candidate))
            return asset;
    return nullptr;
}

Result<std::string> decompress(const PackagedAsset& asset) {
    std::string bytes(asset.size, '\0');
    uLongf length = bytes.size();
    const int status = uncompress(reinterpret_cast<Bytef*>(bytes.data()), &length, asset.compressed.data(),
                                  asset.compressed.size());
    if (status != Z_OK)
        return Error{"packaged file " + asset.path + " is damaged: " + zError(status)};
    // length goes in as the room available and comes back as the bytes written, so a stream
    // shorter than recorded passes uncompress and is caught only here.
    if (length != asset.size)
        return Error{"packaged file " + asset.path + " has the wrong size"};
    return bytes;
}

} // namespace tarvela
