#pragma once

#include "api_error.hpp"

#include <string>

namespace tarvela {

// Every way an /auth/v1 call can fail. Each has one status, code and message (auth_error.cpp),
// in the hosted auth service's words, which the official client reads.
enum class AuthFailure {
    // The request itself
    BadJson,
    JsonTooDeep,
    NotFound,
    SignUpWithoutEmail,
    SignInWithoutEmail,
    InvalidEmail,
    PasswordLength,
    PasswordCharacters,
    RefreshTokenMissing,
    UnsupportedGrant,
    NoAuthorization,
    // Tokens and forms
    BadJwt,
    NotAuthenticatedAudience,
    JwtSessionNotFound,
    JwtUserNotFound,
    ProviderNotEnabled,
    RedirectNotAllowed,
    BadFormToken,
    // Accounts and sessions
    InvalidCredentials,
    EmailNotConfirmed,
    UserAlreadyExists,
    RefreshTokenNotFound,
    RefreshTokenAlreadyUsed,
    SessionNotFound,
    // Limits and the database
    RateLimited,
    RequestTimeout,
    DatabaseUnavailable,
    DatabaseError,
};

struct AuthError {
    AuthFailure failure;
    std::string detail; // completes the message where the table's message has "{}"
};

// The answer to a failed call: the table's status, code and message.
Response auth_error(const AuthError& error);
inline Response auth_error(AuthFailure failure) {
    return auth_error(AuthError{failure, {}});
}

} // namespace tarvela
