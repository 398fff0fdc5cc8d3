#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace tarvela {

// One answer of the server, as the HTTP layer sends it.
struct Response {
    int status = 200;
    std::string body;
    std::map<std::string, std::string> headers;
};

// A REST error in the hosted service's shape: {"code","details","hint","message"}.
struct RestError {
    int status;
    std::string code;
    std::string message;
    std::optional<std::string> details;
    std::optional<std::string> hint;
};

// A 503 also says when to try again.
Response rest_error_response(const RestError& error);

// Whether a PostgreSQL error means the database could not be reached or is switching over (no
// connection, a shutdown, a failover, a commit whose replication is unknown): worth trying again.
bool database_unavailable(const std::string& sqlstate);

// Seconds a client is told to wait before trying again while the database is unavailable.
inline constexpr int kRetryAfterSeconds = 1;

// The HTTP status for a PostgreSQL error `code`. `anonymous` tells whether the request ran as the
// anonymous role: an access error is then 401 instead of 403.
int status_for_sqlstate(const std::string& code, bool anonymous);

// An auth error, with both the current and the older body keys so every client reads its code.
Response auth_error_response(int status, const std::string& code, const std::string& message);

Response json_response(int status, const nlohmann::json& body);

} // namespace tarvela
