#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace tarvela {

// HS256 JSON Web Tokens: the access tokens the auth side issues and the REST side checks.

std::string jwt_sign(const nlohmann::json& claims, std::string_view secret);

enum class JwtError { Malformed, BadSignature, Expired, NotYetValid };

struct JwtFailure {
    JwtError error;
    std::string message; // as the hosted service words it
};

// Checks the signature in constant time, then `exp` (required, a number), `nbf` and `iat` against
// `now` (seconds).
std::variant<nlohmann::json, JwtFailure> jwt_verify(std::string_view token, std::string_view secret,
                                                    std::int64_t now);

// Whether the `aud` claim names `audience`, alone or in its list.
bool jwt_audience_is(const nlohmann::json& claims, std::string_view audience);

std::int64_t unix_now();

} // namespace tarvela
