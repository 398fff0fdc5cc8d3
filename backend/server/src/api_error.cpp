/*
 * Builds JSON answers for REST and auth errors, and maps PostgreSQL error codes to HTTP statuses.
 * Both error builders go through json_response and then add the headers that depend on the status,
 * so a 503 from either one carries Retry-After.
 */
#include "api_error.hpp"

#include <string_view>

namespace tarvela {

namespace {
nlohmann::json optional_text(const std::optional<std::string>& text) {
    // An absent text becomes JSON null, so "details" and "hint" are present in every REST error.
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

bool starts_with_any(std::string_view code, std::initializer_list<std::string_view> prefixes) {
    for (auto prefix : prefixes) {
        if (code.starts_with(prefix))
            return true;
    }
    return false;
}
} // namespace

Response json_response(int status, const nlohmann::json& body) {
    return Response{status, body.dump(), {{"Content-Type", "application/json; charset=utf-8"}}};
}

Response rest_error_response(const RestError& error) {
    auto response = json_response(error.status, {{"code", error.code},
                                                 {"details", optional_text(error.details)},
                                                 {"hint", optional_text(error.hint)},
                                                 {"message", error.message}});
    if (error.status == 401)
        response.headers["WWW-Authenticate"] = "Bearer";
    if (error.status == 503)
        response.headers["Retry-After"] = std::to_string(kRetryAfterSeconds);
    return response;
}

int status_for_sqlstate(const std::string& code, bool anonymous) {
    if (code == "42501")
        return anonymous ? 401 : 403;
    if (code == "23505" || code == "23503")
        return 409;
    // Must come before the "P0" prefix below, which would turn this code into a 500.
    if (code == "P0001")
        return 400;
    if (code == "42P01" || code == "42883")
        return 404;
    if (code == "25006")
        return 405;
    // A statement that ran out of its time: the database did not answer in time.
    if (code == "57014")
        return 504;
    // Also has to precede the prefix list: 57P01 is a 503 here, but "57" below would make it a
    // 500.
    if (database_unavailable(code) || code.starts_with("53"))
        return 503;
    if (starts_with_any(code,
                        {"XX", "P0", "2D", "38", "39", "3B", "40", "54", "55", "57", "58", "F0", "HV"})) {
        return 500;
    }
    // What is left counts as the request's fault, such as 22P02 for a malformed value.
    return 400;
}

bool database_unavailable(const std::string& sqlstate) {
    // A two-character entry covers a whole class, so "08" matches 08006; the five-character ones
    // match a single code, which keeps 57014 out.
    return starts_with_any(sqlstate, {"08", "57P01", "57P02", "57P03"});
}

Response auth_error_response(int status, const std::string& code, const std::string& message) {
    auto response =
        json_response(status, {{"code", code}, {"error_code", code}, {"message", message}, {"msg", message}});
    response.headers["x-sb-error-code"] = code;
    if (status == 503)
        response.headers["Retry-After"] = std::to_string(kRetryAfterSeconds);
    return response;
}

} // namespace tarvela
