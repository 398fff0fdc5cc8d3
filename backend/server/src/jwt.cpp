/*
 * Signs and checks compact HS256 tokens, with the same HMAC over the encoded header and payload
 * serving both directions. Checking runs from structure to header, then signature, then time
 * claims, so the claims are parsed only after the signature has matched. A refusal comes back as a
 * JwtFailure in the variant, a success as the parsed claims. The audience is a separate question
 * the caller asks of those claims afterwards.
 */
#include "jwt.hpp"

#include "base64url.hpp"
#include "json_depth.hpp"
#include "same_secret.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace tarvela {

namespace {

// Returns the raw digest, 32 bytes for SHA-256, which may contain zero bytes; hence the string is
// built from the length and not from a terminator.
std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len);
    return std::string(reinterpret_cast<const char*>(out), len);
}

const nlohmann::json kHeader = {{"alg", "HS256"}, {"typ", "JWT"}};

// A time claim as a number of seconds; compared as a double so that no value can overflow.
std::optional<double> time_claim(const nlohmann::json& claims, const char* name) {
    auto it = claims.find(name);
    if (it == claims.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

} // namespace

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string jwt_sign(const nlohmann::json& claims, std::string_view secret) {
    std::string signing_input = base64url_encode(kHeader.dump()) + "." + base64url_encode(claims.dump());
    return signing_input + "." + base64url_encode(hmac_sha256(secret, signing_input));
}

std::variant<nlohmann::json, JwtFailure> jwt_verify(std::string_view token, std::string_view secret,
                                                    std::int64_t now) {
    auto first = token.find('.');
    auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
        // Three parts mean exactly two dots: "a.b" is reported as 2 parts, "a.b.c.d" as 4.
        auto parts = 1 + std::count(token.begin(), token.end(), '.');
        return JwtFailure{JwtError::Malformed, "Expected 3 parts in JWT; got " + std::to_string(parts)};
    }
    auto header = base64url_decode(token.substr(0, first));
    auto payload = base64url_decode(token.substr(first + 1, second - first - 1));
    auto signature = base64url_decode(token.substr(second + 1));
    if (!header || !payload || !signature || json_nested_deeper_than(*header) ||
        json_nested_deeper_than(*payload))
        return JwtFailure{JwtError::Malformed, "JWT cryptographic operation failed"};

    // With exceptions off, a malformed text parses to a discarded value, which is not an object
    // and so fails the next test.
    auto parsed_header = nlohmann::json::parse(*header, nullptr, false);
    // The algorithm is fixed here, so a token cannot choose a weaker one such as "none" for
    // itself.
    if (!parsed_header.is_object() || parsed_header.value("alg", "") != "HS256") {
        return JwtFailure{JwtError::Malformed, "JWT cryptographic operation failed"};
    }
    // The HMAC covers the text as received up to the second dot, not JSON printed again, so key
    // order and spacing do not matter.
    std::string expected = hmac_sha256(secret, token.substr(0, second));
    if (!same_secret(*signature, expected)) {
        return JwtFailure{JwtError::BadSignature, "JWT cryptographic operation failed"};
    }
    auto claims = nlohmann::json::parse(*payload, nullptr, false);
    if (!claims.is_object())
        return JwtFailure{JwtError::Malformed, "JWT cryptographic operation failed"};

    // A token without an expiry would be valid for ever.
    auto exp = time_claim(claims, "exp");
    if (!exp)
        return JwtFailure{JwtError::Malformed, "JWT has no numeric exp claim"};
    auto seconds = static_cast<double>(now);
    // The expiry second itself is already too late: with exp 1000, a token passes at 999 and fails
    // at 1000.
    if (seconds >= *exp)
        return JwtFailure{JwtError::Expired, "JWT expired"};
    if (auto nbf = time_claim(claims, "nbf"); nbf && seconds < *nbf) {
        return JwtFailure{JwtError::NotYetValid, "JWT not yet valid"};
    }
    // Allows the issuer's clock to run 60 seconds ahead: at now 1000 an iat of 1060 passes and
    // 1061 does not. The nbf check above has no such allowance.
    if (auto iat = time_claim(claims, "iat"); iat && seconds + 60 < *iat) {
        return JwtFailure{JwtError::NotYetValid, "JWT issued at future"};
    }
    return claims;
}

bool jwt_audience_is(const nlohmann::json& claims, std::string_view audience) {
    auto it = claims.find("aud");
    if (it == claims.end())
        return false;
    if (it->is_string())
        return it->get<std::string>() == audience;
    if (it->is_array()) {
        return std::any_of(it->begin(), it->end(), [&](const nlohmann::json& a) {
            return a.is_string() && a.get<std::string>() == audience;
        });
    }
    return false;
}

} // namespace tarvela
