// Files the program carries inside itself, generated at build time by the embed tool.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tarvela {

struct Blob {
    const unsigned char* data;
    std::size_t size;          // bytes as stored
    std::size_t original_size; // bytes before compression (equal to `size` when stored plainly)

    std::span<const unsigned char> bytes() const { return {data, size}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

namespace embedded {
extern const Blob index_html;         // the packaged page, compressed
extern const Blob bridge_page_js;     // the page world's half of the command bridge
extern const Blob bridge_isolated_js; // the host world's half
extern const Blob icon_256_png;       // the window icon
} // namespace embedded

} // namespace tarvela
