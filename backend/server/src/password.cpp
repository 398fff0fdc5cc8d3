#include "password.hpp"

#include <sodium.h>

#include <stdexcept>

namespace tarvela {

std::string password_hash(std::string_view password) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    return out;
}

bool password_verify(std::string_view hash, std::string_view password) {
    if (sodium_init() < 0)
        return false;
    std::string stored(hash); // needs a terminated string
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

} // namespace tarvela
