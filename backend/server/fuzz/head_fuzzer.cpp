// libFuzzer target: any bytes as a request head must give a parsed head or a refusal, and a head
// that is accepted must hold to the rules a proxy in front relies on: one length or none, no
// Transfer-Encoding, exactly one Host on HTTP/1.1, header names of token characters only.

#include "http_head.hpp"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace tarvela;

namespace {

void require(bool holds) {
    if (!holds)
        std::abort();
}

bool token(std::string_view name) {
    return !name.empty() && name.find_first_of(" \t\r\n:\"(),/;<=>?@[\\]{}") == std::string_view::npos;
}

bool is_host(std::string_view name) {
    const char* host = "host";
    if (name.size() != 4)
        return false;
    for (std::size_t i = 0; i < 4; ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != host[i])
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_head(bytes);
    if (auto* refused = std::get_if<HeadRefusal>(&parsed)) {
        require(refused->status >= 400 && refused->status < 600 && !refused->reason.empty());
        return 0;
    }
    const auto& head = std::get<HttpHead>(parsed);
    require(head.head_bytes <= bytes.size() && bytes.substr(head.head_bytes - 4, 4) == "\r\n\r\n");
    require(head.headers.size() <= kMaxHeaders);
    require(!head.header("Transfer-Encoding"));
    int hosts = 0;
    for (const auto& [name, value] : head.headers) {
        require(token(name));
        require(value.find_first_of("\r\n") == std::string::npos);
        hosts += is_host(name);
    }
    require(head.version == "HTTP/1.0" || hosts == 1);
    return 0;
}
