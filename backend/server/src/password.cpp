/*
 * Hashes and verifies passwords with libsodium's argon2id, and decides whether a new password may
 * be set. Both hashing functions call sodium_init themselves, which may be repeated, so no
 * start-up order is needed. The check of a new password decodes the UTF-8 first, so that its
 * limits count characters, and uses neither libsodium nor shared state.
 */
#include "password.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvela {

std::string password_hash(std::string_view password) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    char out[crypto_pwhash_STRBYTES];
    // The resulting string carries the salt and the cost settings, so verifying needs nothing else
    // and hashes stored earlier still verify after the limits here change.
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    return out;
}

// A wrong password, a hash that cannot be parsed and a library failure all give false.
bool password_verify(std::string_view hash, std::string_view password) {
    if (sodium_init() < 0)
        return false;
    std::string stored(hash); // needs a terminated string
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

} // namespace tarvela

namespace tarvela {

namespace {

// The code points of UTF-8 text, or nullopt when it is not valid UTF-8.
std::optional<std::vector<char32_t>> code_points(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        int extra = lead < 0x80           ? 0
                    : (lead >> 5) == 0x6  ? 1
                    : (lead >> 4) == 0xe  ? 2
                    : (lead >> 3) == 0x1e ? 3
                                          : -1;
        // The last byte of the sequence is at i + extra: a lone 0xc3 at the end is refused before
        // the byte after it is read.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size())
            return std::nullopt;
        // The mask keeps the payload bits of the lead byte. For C3 A9, 0xc3 & 0x1f is 3, and (3 <<
        // 6) | 0x29 gives 0xe9.
        char32_t c = extra == 0 ? lead : lead & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3f);
        }
        // The least value that needs each length, which refuses overlong forms: C0 80 decodes to
        // 0, below 0x80.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        if (c < kLeast[extra] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return std::nullopt;
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

} // namespace

PasswordProblem new_password_problem(std::string_view password) {
    // Checked in bytes first, so that the decoding below works on at most 288 bytes.
    if (password.size() > kMaxPasswordBytes)
        return PasswordProblem::Length;
    auto points = code_points(password);
    if (!points)
        return PasswordProblem::Characters;
    if (points->size() < kMinPasswordCharacters || points->size() > kMaxPasswordCharacters)
        return PasswordProblem::Length;
    bool control = std::any_of(points->begin(), points->end(),
                               [](char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); });
    // Only U+0020 counts as blank here; other kinds of space pass.
    bool blank = std::all_of(points->begin(), points->end(), [](char32_t c) { return c == ' '; });
    return control || blank ? PasswordProblem::Characters : PasswordProblem::None;
}

} // namespace tarvela
