/*
 * CRYPTO_memcmp needs buffers of one length, so sizes are compared first and a mismatch returns
 * early.
 */
#include "same_secret.hpp"

#include <openssl/crypto.h>

namespace tarvela {

bool same_secret(std::string_view presented, std::string_view expected) {
    return presented.size() == expected.size() &&
           CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

} // namespace tarvela
