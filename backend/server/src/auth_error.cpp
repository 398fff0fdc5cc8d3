/*
 * Turns a failure into its HTTP answer by looking it up in a constant table. The enum's value is
 * the index into the table, and a check at compile time proves that each entry sits at its own
 * failure's position. auth_error then fills in the message, has auth_error_response build the
 * answer, and extends the body for refused passwords.
 */
#include "auth_error.hpp"

#include <array>

namespace tarvela {

namespace {

struct Entry {
    // Not used for the lookup, which goes by position; it is there so that in_enum_order can
    // compare the two.
    AuthFailure failure;
    int status;
    // Not unique: both JSON failures share "bad_json", and "session_not_found" comes with 403 or
    // 400 depending on the failure.
    const char* code;
    // May hold one "{}", which auth_error replaces with the error's detail.
    const char* message;
    const char* weak_password_reason = nullptr; // for a new password that may not be set
};

// In the order of the enum, which auth_error checks once.
constexpr std::array kTable = {
    Entry{AuthFailure::BadJson, 400, "bad_json", "Could not parse request body as JSON"},
    Entry{AuthFailure::JsonTooDeep, 400, "bad_json", "Request body is nested deeper than {} levels"},
    Entry{AuthFailure::NotFound, 404, "not_found", "Not Found"},
    Entry{AuthFailure::SignUpWithoutEmail, 400, "validation_failed", "To signup, please provide your email"},
    Entry{AuthFailure::SignInWithoutEmail, 400, "validation_failed", "missing email or phone"},
    Entry{AuthFailure::InvalidEmail, 400, "validation_failed",
          "Unable to validate email address: invalid format"},
    Entry{AuthFailure::PasswordLength, 422, "weak_password",
          "Password should be between 6 and 72 characters.", "length"},
    Entry{AuthFailure::PasswordCharacters, 422, "weak_password",
          "Password should not contain control characters or only spaces.", "characters"},
    Entry{AuthFailure::RefreshTokenMissing, 400, "validation_failed", "Refresh Token is missing"},
    Entry{AuthFailure::UnsupportedGrant, 400, "validation_failed", "unsupported_grant_type"},
    Entry{AuthFailure::NoAuthorization, 401, "no_authorization",
          "This endpoint requires a valid Bearer token"},
    Entry{AuthFailure::BadJwt, 403, "bad_jwt", "invalid JWT: unable to parse or verify signature, {}"},
    Entry{AuthFailure::NotAuthenticatedAudience, 403, "bad_jwt",
          "invalid JWT: the audience is not authenticated"},
    Entry{AuthFailure::JwtSessionNotFound, 403, "session_not_found",
          "Session from session_id claim in JWT does not exist"},
    Entry{AuthFailure::JwtUserNotFound, 403, "user_not_found", "User from sub claim in JWT does not exist"},
    Entry{AuthFailure::ProviderNotEnabled, 400, "validation_failed",
          "Unsupported provider: provider is not enabled"},
    Entry{AuthFailure::RedirectNotAllowed, 400, "validation_failed",
          "redirect_to is not an allowed return address"},
    Entry{AuthFailure::BadFormToken, 403, "bad_form_token",
          "The sign-in form has expired or was not sent from this server's page"},
    Entry{AuthFailure::InvalidCredentials, 400, "invalid_credentials", "Invalid login credentials"},
    Entry{AuthFailure::EmailNotConfirmed, 400, "email_not_confirmed", "Email not confirmed"},
    Entry{AuthFailure::UserAlreadyExists, 422, "user_already_exists", "User already registered"},
    Entry{AuthFailure::RefreshTokenNotFound, 400, "refresh_token_not_found",
          "Invalid Refresh Token: Refresh Token Not Found"},
    Entry{AuthFailure::RefreshTokenAlreadyUsed, 400, "refresh_token_already_used",
          "Invalid Refresh Token: Already Used"},
    Entry{AuthFailure::SessionNotFound, 400, "session_not_found", "Session not found"},
    Entry{AuthFailure::RateLimited, 429, "over_request_rate_limit", "Request rate limit reached"},
    Entry{AuthFailure::RequestTimeout, 504, "request_timeout",
          "Processing this request timed out, please retry after a moment."},
    Entry{AuthFailure::DatabaseUnavailable, 503, "database_unavailable", "Database unavailable; try again"},
    Entry{AuthFailure::DatabaseError, 500, "unexpected_failure", "Database error"},
};

constexpr bool in_enum_order() {
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        // If the first two entries were swapped, kTable[0] would hold JsonTooDeep, which is 1 and
        // not 0, and the build would stop. An entry left out of the middle shows up the same way,
        // since those after it shift down.
        if (static_cast<std::size_t>(kTable[i].failure) != i)
            return false;
    }
    // Catches entries missing at the end, which the loop cannot see. DatabaseError is 27, so 28
    // entries are expected. This relies on DatabaseError staying the last enumerator, so new
    // failures belong before it.
    return kTable.size() == static_cast<std::size_t>(AuthFailure::DatabaseError) + 1;
}
static_assert(in_enum_order(), "one entry for each failure, in the enum's order");

} // namespace

Response auth_error(const AuthError& error) {
    // BadFormToken, for example, is 17 and picks the eighteenth entry.
    const Entry& entry = kTable.at(static_cast<std::size_t>(error.failure));
    std::string message = entry.message;
    // JsonTooDeep with the detail "64" reads "nested deeper than 64 levels". An empty detail just
    // removes the braces, and a message without them ignores the detail. The replacement runs
    // once, so braces within the detail stay as they are.
    if (auto slot = message.find("{}"); slot != std::string::npos)
        message.replace(slot, 2, error.detail);
    Response response = auth_error_response(entry.status, entry.code, message);
    if (entry.weak_password_reason) {
        // The body is already serialized at this point, so it is parsed, extended and written out
        // again. PasswordLength adds {"reasons": ["length"]} under weak_password, while the status
        // and the other fields stay as they were.
        auto body = nlohmann::json::parse(response.body);
        body["weak_password"] = {{"reasons", nlohmann::json::array({entry.weak_password_reason})}};
        response.body = body.dump();
    }
    return response;
}

} // namespace tarvela
