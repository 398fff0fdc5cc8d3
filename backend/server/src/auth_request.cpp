/*
 * Turns an HTTP-level auth request into one typed call or one error, without needing settings,
 * secrets or the database. parse_auth_request picks the route from method and path; the two routes
 * with a JSON body hand it to sign_up or token, while the others read the Authorization header or
 * the parameters. param and text_field turn absent input into empty text, so missing and empty
 * look the same to the code after them. Checks stop at the first failure, so their order decides
 * which error a caller sees.
 */
#include "auth_request.hpp"

#include "email_address.hpp"
#include "json_depth.hpp"
#include "password.hpp"

namespace tarvela {

namespace {

using nlohmann::json;
using Parsed = std::variant<AuthCall, AuthError>;

std::string param(const AuthRequest& request, const std::string& name) {
    auto it = request.params.find(name);
    return it == request.params.end() ? "" : it->second;
}

std::optional<json> json_body(const AuthRequest& request) {
    // An empty body counts as {}, so a sign-up without one is answered as lacking an email, not as
    // bad JSON. With exceptions off, malformed text gives a discarded value, which is no object
    // and is refused like an array or a string.
    auto body = json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    if (!body.is_object())
        return std::nullopt;
    return body;
}

std::string text_field(const json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

Parsed sign_up(const json& body) {
    std::string typed = text_field(body, "email");
    if (typed.empty())
        return AuthError{AuthFailure::SignUpWithoutEmail, {}};
    auto email = email_address(typed);
    if (!email)
        return AuthError{AuthFailure::InvalidEmail, {}};
    std::string password = text_field(body, "password");
    switch (new_password_problem(password)) {
    case PasswordProblem::Length:
        return AuthError{AuthFailure::PasswordLength, {}};
    case PasswordProblem::Characters:
        return AuthError{AuthFailure::PasswordCharacters, {}};
    case PasswordProblem::None:
        break;
    }
    auto data = body.find("data");
    // Metadata of another type, such as a list, is replaced by an empty object instead of refusing
    // the sign-up.
    return SignUp{*email, password, data != body.end() && data->is_object() ? *data : json::object()};
}

Parsed token(const AuthRequest& request, const json& body) {
    std::string grant = param(request, "grant_type");
    if (grant == "password") {
        std::string typed = text_field(body, "email");
        if (typed.empty())
            return AuthError{AuthFailure::SignInWithoutEmail, {}};
        auto email = email_address(typed);
        if (!email)
            return AuthError{AuthFailure::InvalidEmail, {}};
        // A missing or non-text password goes on as empty text; it is not an error at this stage.
        return PasswordSignIn{*email, text_field(body, "password")};
    }
    if (grant == "refresh_token") {
        std::string presented = text_field(body, "refresh_token");
        if (presented.empty())
            return AuthError{AuthFailure::RefreshTokenMissing, {}};
        return Refresh{presented};
    }
    return AuthError{AuthFailure::UnsupportedGrant, {}};
}

std::optional<std::string> bearer(const AuthRequest& request) {
    // The prefix is 7 characters and case-sensitive: "Bearer abc" gives "abc", while "Bearer "
    // alone counts as no token.
    if (!request.authorization.starts_with("Bearer ") || request.authorization.size() <= 7)
        return std::nullopt;
    return request.authorization.substr(7);
}

SignOut::Scope scope(const std::string& name) {
    if (name == "local")
        return SignOut::Scope::Local;
    if (name == "others")
        return SignOut::Scope::Others;
    // An absent or unknown name also means Global.
    return SignOut::Scope::Global;
}

} // namespace

std::variant<AuthCall, AuthError> parse_auth_request(const AuthRequest& request) {
    // Runs on the raw text, before json::parse builds anything from it, and on every route, even
    // those that ignore the body.
    if (json_nested_deeper_than(request.body))
        return AuthError{AuthFailure::JsonTooDeep, std::to_string(kMaxJsonDepth)};
    const std::string& method = request.method;
    const std::string& path = request.path;
    if (method == "POST" && (path == "/signup" || path == "/token")) {
        auto body = json_body(request);
        if (!body)
            return AuthError{AuthFailure::BadJson, {}};
        return path == "/signup" ? sign_up(*body) : token(request, *body);
    }
    if ((method == "GET" && path == "/user") || (method == "POST" && path == "/logout")) {
        auto token = bearer(request);
        if (!token)
            return AuthError{AuthFailure::NoAuthorization, {}};
        if (method == "GET")
            return ReadUser{*token};
        return SignOut{*token, scope(param(request, "scope"))};
    }
    if (method == "GET" && path == "/authorize")
        return ProviderPage{param(request, "provider"), param(request, "redirect_to")};
    if (method == "POST" && path == "/authorize/dev") {
        // A browser names the posting page's origin: only the development page itself may post.
        bool foreign = !request.origin.empty() && request.origin != "http://" + request.host;
        return ProviderSignIn{param(request, "redirect_to"), param(request, "form_token"), foreign,
                              email_address(param(request, "email")), param(request, "full_name")};
    }
    // A known path with the wrong method ends here too, such as GET /token.
    return AuthError{AuthFailure::NotFound, {}};
}

} // namespace tarvela
