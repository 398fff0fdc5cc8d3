/*
 * Turns bytes into base64url text and back, and makes random tokens in that text form. Encoding
 * takes three bytes at a time as 24 bits and emits four 6-bit letters; decoding gathers 6 bits per
 * letter and emits a byte whenever eight are ready.
 */
#include "base64url.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace tarvela {

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int value_of(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    // Marks a character outside the alphabet; '=' is one, so padded text is refused.
    return -1;
}
} // namespace

std::string base64url_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        auto n = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One leftover byte gives two letters and two give three, the last letter filled up with zero
    // bits: "Ma" becomes "TWE".
    if (i + 1 == bytes.size()) {
        auto n = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        auto n =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
    }
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    // A single leftover letter carries 6 bits, too few for a byte, so no encoded text has such a
    // length.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v = value_of(c);
        if (v < 0)
            return std::nullopt;
        // Bits already emitted stay above the live ones until they shift out of the unsigned
        // value; the 0xFF mask below keeps them out of the output.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

std::string random_token(std::size_t bytes) {
    // Calling this again is harmless: it returns 1 once the library has started, and only a
    // negative value is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

} // namespace tarvela
