#include "auth_handler.hpp"

#include "account_limits.hpp"
#include "base64url.hpp"
#include "email_address.hpp"
#include "json_depth.hpp"
#include "jwt.hpp"
#include "password.hpp"
#include "redirects.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <thread>

namespace tarvela {

namespace {

using nlohmann::json;

constexpr int kRefreshReuseSeconds = 10;

const std::string kUserColumns =
    "id::text, email, encrypted_password, raw_app_meta_data::text, raw_user_meta_data::text, "
    "to_json(email_confirmed_at) #>> '{}', to_json(confirmation_sent_at) #>> '{}', "
    "to_json(last_sign_in_at) #>> '{}', to_json(created_at) #>> '{}', to_json(updated_at) #>> '{}'";

struct UserRow {
    std::string id;
    std::string email;
    std::optional<std::string> password_hash;
    json app_metadata;
    json user_metadata;
    std::optional<std::string> confirmed_at, confirmation_sent_at, last_sign_in_at;
    std::string created_at, updated_at;
};

std::optional<UserRow> user_from(const Rows& rows) {
    if (rows.rows.empty())
        return std::nullopt;
    const auto& r = rows.rows.front();
    return UserRow{r[0].value_or(""),
                   r[1].value_or(""),
                   r[2],
                   json::parse(r[3].value_or("{}")),
                   json::parse(r[4].value_or("{}")),
                   r[5],
                   r[6],
                   r[7],
                   r[8].value_or(""),
                   r[9].value_or("")};
}

void put_optional(json& target, const char* key, const std::optional<std::string>& value) {
    if (value)
        target[key] = *value;
}

json user_json(const UserRow& u) {
    std::string provider = u.app_metadata.value("provider", "email");
    json identity_data = u.user_metadata;
    identity_data["email"] = u.email;
    identity_data["sub"] = u.id;
    json identity = {{"identity_id", u.id},
                     {"id", u.id},
                     {"user_id", u.id},
                     {"identity_data", identity_data},
                     {"provider", provider},
                     {"created_at", u.created_at},
                     {"updated_at", u.updated_at},
                     {"email", u.email}};
    put_optional(identity, "last_sign_in_at", u.last_sign_in_at);
    json out = {{"id", u.id},
                {"aud", "authenticated"},
                {"role", "authenticated"},
                {"email", u.email},
                {"phone", ""},
                {"app_metadata", u.app_metadata},
                {"user_metadata", u.user_metadata},
                {"identities", json::array({identity})},
                {"created_at", u.created_at},
                {"updated_at", u.updated_at},
                {"is_anonymous", false}};
    put_optional(out, "email_confirmed_at", u.confirmed_at);
    put_optional(out, "confirmed_at", u.confirmed_at);
    put_optional(out, "confirmation_sent_at", u.confirmation_sent_at);
    put_optional(out, "last_sign_in_at", u.last_sign_in_at);
    return out;
}

std::string sha256_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string url_encode(const std::string& text) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string param(const AuthRequest& request, const std::string& name) {
    auto it = request.params.find(name);
    return it == request.params.end() ? "" : it->second;
}

std::optional<json> json_body(const AuthRequest& request) {
    auto body = json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    if (!body.is_object())
        return std::nullopt;
    return body;
}

std::string text_field(const json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : "";
}

// The metadata a new e-mail account starts with: what the sign-up sent, and the address.
json signup_metadata(json data, const std::string& email, const std::string& id, bool confirmed) {
    data["email"] = email;
    data["email_verified"] = confirmed;
    data["phone_verified"] = false;
    data["sub"] = id;
    return data;
}

Response request_timeout() {
    return auth_error_response(504, "request_timeout",
                               "Processing this request timed out, please retry after a moment.");
}

Response invalid_email() {
    return auth_error_response(400, "validation_failed", "Unable to validate email address: invalid format");
}

// The answer to a new password that may not be set, or nullopt when it may.
std::optional<Response> weak_password(PasswordProblem problem) {
    if (problem == PasswordProblem::None)
        return std::nullopt;
    bool length = problem == PasswordProblem::Length;
    auto response =
        auth_error_response(422, "weak_password",
                            length ? "Password should be between 6 and 72 characters."
                                   : "Password should not contain control characters or only spaces.");
    auto b = json::parse(response.body);
    b["weak_password"] = {{"reasons", json::array({length ? "length" : "characters"})}};
    response.body = b.dump();
    return response;
}

// Whether the owner of the account's address has shown they receive its mail: confirmed after a
// confirmation was asked for, or signed in through a provider that checks addresses. An account
// confirmed at sign-up without asking (the default) has not.
bool address_proven(const UserRow& user) {
    if (!user.confirmed_at)
        return false;
    json providers = user.app_metadata.value("providers", json::array());
    bool by_provider = std::find(providers.begin(), providers.end(), "google") != providers.end();
    return user.confirmation_sent_at.has_value() || by_provider;
}

Response bad_json() {
    return auth_error_response(400, "bad_json", "Could not parse request body as JSON");
}

struct Session {
    std::string id;
    std::string refresh_token;
};

// The refresh token that follows `parent`. Derived from it with the server's secret rather than
// drawn at random, so that a replay of the parent within its grace period can be answered with the
// same child without keeping any token in the clear.
std::string child_refresh_token(const std::string& secret, const std::string& parent) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::string input = "refresh-token-child:" + parent;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest, &length);
    return base64url_encode(std::string(reinterpret_cast<const char*>(digest), length));
}

Session start_session(Connection& conn, const std::string& user_id) {
    auto session_id =
        conn.exec("insert into auth.sessions (user_id) values ($1) returning id::text", {user_id})
            .rows[0][0]
            .value();
    std::string token = random_token(32);
    conn.exec("insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)",
              {sha256_hex(token), session_id, user_id});
    return {session_id, token};
}

} // namespace

// The answer to every successful sign-in and refresh.
static json session_json(const ServerConfig& config, const UserRow& user, const Session& session,
                         const std::string& method) {
    auto now = unix_now();
    auto expires_at = now + config.access_token_seconds;
    json claims = {{"iss", config.public_url() + "/auth/v1"},
                   {"sub", user.id},
                   {"aud", "authenticated"},
                   {"exp", expires_at},
                   {"iat", now},
                   {"email", user.email},
                   {"phone", ""},
                   {"app_metadata", user.app_metadata},
                   {"user_metadata", user.user_metadata},
                   {"role", "authenticated"},
                   {"aal", "aal1"},
                   {"amr", json::array({{{"method", method}, {"timestamp", now}}})},
                   {"session_id", session.id},
                   {"is_anonymous", false}};
    return {{"access_token", jwt_sign(claims, config.secrets.jwt_secret)},
            {"token_type", "bearer"},
            {"expires_in", config.access_token_seconds},
            {"expires_at", expires_at},
            {"refresh_token", session.refresh_token},
            {"user", user_json(user)}};
}

namespace {

std::size_t hash_threads(const AuthLimits& limits) {
    if (limits.hash_threads > 0)
        return limits.hash_threads;
    return std::max<std::size_t>(1, std::thread::hardware_concurrency() / 2);
}

Response too_many_requests() {
    return auth_error_response(429, "over_request_rate_limit", "Request rate limit reached");
}

} // namespace

AuthHandler::AuthHandler(const ServerConfig& config, Pool& pool)
    : config_(config), pool_(pool),
      hashing_(hash_threads(config.auth_limits), config.auth_limits.hashes_waiting,
               config.auth_limits.hashes_per_client),
      failed_by_client_(config.auth_limits.failed_sign_ins_per_client),
      sign_ups_by_client_(config.auth_limits.sign_ups_per_client) {}

std::optional<std::string> AuthHandler::hashed(const std::string& client, const std::string& password) {
    std::string hash;
    if (!hashing_.run(client, [&] { hash = password_hash(password); }))
        return std::nullopt;
    return hash;
}

std::optional<bool> AuthHandler::verified(const std::string& client, const std::string& hash,
                                          const std::string& password) {
    bool ok = false;
    if (!hashing_.run(client, [&] { ok = password_verify(hash, password); }))
        return std::nullopt;
    return ok;
}

Response AuthHandler::handle(const AuthRequest& request) {
    if (json_nested_deeper_than(request.body)) {
        return auth_error_response(400, "bad_json",
                                   "Request body is nested deeper than " + std::to_string(kMaxJsonDepth) +
                                       " levels");
    }
    try {
        if (request.method == "POST" && request.path == "/signup")
            return signup(request);
        if (request.method == "POST" && request.path == "/token")
            return token(request);
        if (request.method == "GET" && request.path == "/user")
            return user(request);
        if (request.method == "POST" && request.path == "/logout")
            return logout(request);
        if (request.method == "GET" && request.path == "/authorize")
            return authorize(request);
        if (request.method == "POST" && request.path == "/authorize/dev")
            return dev_provider_sign_in(request);
        return auth_error_response(404, "not_found", "Not Found");
    } catch (const PoolTimeout&) {
        return request_timeout();
    } catch (const PgError& e) {
        if (e.sqlstate == "57014")
            return request_timeout();
        if (database_unavailable(e.sqlstate))
            return auth_error_response(503, "database_unavailable", "Database unavailable; try again");
        return auth_error_response(500, "unexpected_failure", "Database error");
    } catch (const json::exception&) {
        return bad_json();
    }
}

Response AuthHandler::signup(const AuthRequest& request) {
    auto body = json_body(request);
    if (!body)
        return bad_json();
    std::string typed = text_field(*body, "email");
    std::string password = text_field(*body, "password");
    json data = body->contains("data") && (*body)["data"].is_object() ? (*body)["data"] : json::object();
    if (typed.empty())
        return auth_error_response(400, "validation_failed", "To signup, please provide your email");
    auto address = email_address(typed);
    if (!address)
        return invalid_email();
    const std::string& email = *address;
    if (auto weak = weak_password(new_password_problem(password)))
        return *weak;

    if (sign_ups_by_client_.exhausted(request.client))
        return too_many_requests();
    // Hashed before the address is looked up, so a known address answers in the same time.
    auto hash_or_none = hashed(request.client, password);
    if (!hash_or_none)
        return too_many_requests();
    // Counted once hashed: a sign-up turned away because hashing was busy is not one.
    sign_ups_by_client_.spend(request.client);
    const std::string& hash = *hash_or_none;
    auto lease = pool_.acquire();
    auto existing =
        user_from(lease->exec("select " + kUserColumns + " from auth.users where email = $1", {email}));
    json app = {{"provider", "email"}, {"providers", json::array({"email"})}};
    if (existing) {
        if (config_.auto_confirm)
            return auth_error_response(422, "user_already_exists", "User already registered");
        // An address not yet confirmed is not yet anyone's: the latest sign-up's password is the one
        // its confirmation proves, so a stranger who signed up first holds nothing once it comes.
        if (!existing->confirmed_at) {
            lease->exec("update auth.users set encrypted_password = $2, raw_user_meta_data = $3::jsonb, "
                        "confirmation_sent_at = now(), updated_at = now() where id = $1::uuid",
                        {existing->id, hash, signup_metadata(data, email, existing->id, false).dump()});
        }
        // Answered exactly as a new address is, with nothing of the account.
        auto now = lease->exec("select gen_random_uuid()::text, to_json(now()) #>> '{}'").rows[0];
        std::string id = now[0].value(), at = now[1].value();
        UserRow unsaved{id,           email, hash,         app, signup_metadata(data, email, id, false),
                        std::nullopt, at,    std::nullopt, at,  at};
        return json_response(200, user_json(unsaved));
    }

    return in_transaction(*lease, "begin", [&](Connection& conn) {
        auto id = conn.exec("select gen_random_uuid()::text").rows[0][0].value();
        json metadata = signup_metadata(data, email, id, config_.auto_confirm);
        auto user = user_from(conn.exec(
            "insert into auth.users (id, email, encrypted_password, raw_app_meta_data, raw_user_meta_data, "
            "email_confirmed_at, confirmation_sent_at, last_sign_in_at) values ($1, $2, $3, $4::jsonb, "
            "$5::jsonb, "
            "case when $6 then now() end, case when $6 then null else now() end, case when $6 then now() "
            "end) "
            "returning " +
                kUserColumns,
            {id, email, hash, app.dump(), metadata.dump(), config_.auto_confirm ? "true" : "false"}));
        if (!config_.auto_confirm)
            return json_response(200, user_json(*user));
        return json_response(200, session_json(config_, *user, start_session(conn, user->id), "password"));
    });
}

Response AuthHandler::token(const AuthRequest& request) {
    auto body = json_body(request);
    if (!body)
        return bad_json();
    std::string grant = param(request, "grant_type");

    if (grant == "password") {
        std::string typed = text_field(*body, "email");
        std::string password = text_field(*body, "password");
        if (typed.empty())
            return auth_error_response(400, "validation_failed", "missing email or phone");
        auto address = email_address(typed);
        if (!address)
            return invalid_email();
        const std::string& email = *address;
        // Wrong passwords are counted per address and client together, so a stranger's guesses
        // never lock the owner out; right ones per account, which only the owner can spend. Both in
        // the database, so every server counts against the same buckets.
        auto guess = wrong_password_bucket(config_.auth_limits, email, request.client);
        auto account = sign_in_bucket(config_.auth_limits, email);
        // Refused before any hashing: guessing costs the guesser, not the server.
        if (failed_by_client_.exhausted(request.client))
            return too_many_requests();
        std::optional<UserRow> user;
        {
            // The account read and this guess spent in one statement, before its outcome is known,
            // so guesses sent at once to several servers are each counted; a right one gives it back.
            auto lease = pool_.acquire();
            auto found =
                lease->exec("select " + kUserColumns +
                                ", case when auth.attempts_left(decode($2, 'hex'), $3::float8) >= 1 "
                                "then auth.spend_attempt(decode($4, 'hex'), $5::float8) else false end "
                                "from (values (1)) as one left join auth.users on email = $1",
                            {email, account.key, std::to_string(account.per_hour), guess.key,
                             std::to_string(guess.per_hour)});
            if (found.rows.at(0).at(10) != "t")
                return too_many_requests();
            if (found.rows.at(0).at(0))
                user = user_from(found);
        }
        auto wrong = [&] {
            failed_by_client_.spend(request.client);
            return auth_error_response(400, "invalid_credentials", "Invalid login credentials");
        };
        if (password.size() > kMaxPasswordBytes)
            return wrong();
        // An unknown address costs the same hashing as a wrong password, so timing tells nothing.
        static const std::string kDecoy = password_hash("decoy password for unknown addresses");
        auto ok =
            verified(request.client, user && user->password_hash ? *user->password_hash : kDecoy, password);
        if (!ok || (user && user->password_hash && *ok)) {
            // Not a wrong password: busy hashing, or the right one.
            auto lease = pool_.acquire();
            return in_transaction(*lease, "begin", [&](Connection& conn) {
                give_back_attempt(conn, guess);
                if (!ok)
                    return too_many_requests();
                if (!user->confirmed_at)
                    return auth_error_response(400, "email_not_confirmed", "Email not confirmed");
                if (!spend_attempt(conn, account))
                    return too_many_requests();
                auto fresh = user_from(conn.exec(
                    "update auth.users set last_sign_in_at = now() where id = $1 returning " + kUserColumns,
                    {user->id}));
                return json_response(
                    200, session_json(config_, *fresh, start_session(conn, fresh->id), "password"));
            });
        }
        return wrong();
    }

    if (grant == "refresh_token") {
        std::string presented = text_field(*body, "refresh_token");
        if (presented.empty())
            return auth_error_response(400, "validation_failed", "Refresh Token is missing");
        auto lease = pool_.acquire();
        return in_transaction(*lease, "begin", [&](Connection& conn) -> Response {
            auto found = conn.exec("select id, session_id::text, user_id::text, revoked, "
                                   "updated_at > now() - make_interval(secs => $2) from auth.refresh_tokens "
                                   "where token_hash = $1 for update",
                                   {sha256_hex(presented), std::to_string(kRefreshReuseSeconds)});
            if (found.rows.empty()) {
                return auth_error_response(400, "refresh_token_not_found",
                                           "Invalid Refresh Token: Refresh Token Not Found");
            }
            const auto& row = found.rows.front();
            std::string session_id = row[1].value(), user_id = row[2].value();
            // Each refresh leaves a row: a session refreshing in a loop is stopped.
            if (!spend_attempt(conn, refresh_bucket(config_.auth_limits, session_id)))
                return too_many_requests();
            bool revoked = row[3] == "t", recent = row[4] == "t";
            std::string child = child_refresh_token(config_.secrets.jwt_secret, presented);
            if (revoked && !recent) {
                // A token used twice outside the grace period may be stolen: end its whole session.
                conn.exec("delete from auth.sessions where id = $1", {session_id});
                return auth_error_response(400, "refresh_token_already_used",
                                           "Invalid Refresh Token: Already Used");
            }
            if (revoked) {
                // Two windows refreshing at once: the later one gets the child the first one got.
                auto issued =
                    conn.exec("select 1 from auth.refresh_tokens where token_hash = $1", {sha256_hex(child)});
                if (issued.rows.empty()) {
                    return auth_error_response(400, "refresh_token_already_used",
                                               "Invalid Refresh Token: Already Used");
                }
            } else {
                conn.exec("update auth.refresh_tokens set revoked = true, updated_at = now() where id = $1",
                          {row[0].value()});
                conn.exec(
                    "insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)",
                    {sha256_hex(child), session_id, user_id});
            }
            auto user =
                user_from(conn.exec("select " + kUserColumns + " from auth.users where id = $1", {user_id}));
            if (!user)
                return auth_error_response(400, "session_not_found", "Session not found");
            return json_response(200, session_json(config_, *user, Session{session_id, child}, "password"));
        });
    }
    return auth_error_response(400, "validation_failed", "unsupported_grant_type");
}

namespace {

struct Authenticated {
    std::string user_id;
    std::string session_id;
};

std::variant<Authenticated, Response> bearer_user(const AuthRequest& request, const ServerConfig& config,
                                                  Connection& conn) {
    if (!request.authorization.starts_with("Bearer ") || request.authorization.size() <= 7) {
        return auth_error_response(401, "no_authorization", "This endpoint requires a valid Bearer token");
    }
    auto verified = jwt_verify(request.authorization.substr(7), config.secrets.jwt_secret, unix_now());
    if (auto* failure = std::get_if<JwtFailure>(&verified)) {
        return auth_error_response(403, "bad_jwt",
                                   "invalid JWT: unable to parse or verify signature, " + failure->message);
    }
    const auto& claims = std::get<json>(verified);
    if (!jwt_audience_is(claims, "authenticated"))
        return auth_error_response(403, "bad_jwt", "invalid JWT: the audience is not authenticated");
    std::string sub = claims.value("sub", "");
    std::string session = claims.value("session_id", "");
    auto live =
        conn.exec("select exists (select 1 from auth.sessions where id::text = $1 and user_id::text = $2)",
                  {session, sub});
    if (live.rows[0][0] != "t") {
        return auth_error_response(403, "session_not_found",
                                   "Session from session_id claim in JWT does not exist");
    }
    return Authenticated{sub, session};
}

} // namespace

Response AuthHandler::user(const AuthRequest& request) {
    auto lease = pool_.acquire();
    auto who = bearer_user(request, config_, *lease);
    if (auto* refused = std::get_if<Response>(&who))
        return *refused;
    auto found = user_from(lease->exec("select " + kUserColumns + " from auth.users where id::text = $1",
                                       {std::get<Authenticated>(who).user_id}));
    if (!found)
        return auth_error_response(403, "user_not_found", "User from sub claim in JWT does not exist");
    return json_response(200, user_json(*found));
}

Response AuthHandler::logout(const AuthRequest& request) {
    auto lease = pool_.acquire();
    auto who = bearer_user(request, config_, *lease);
    if (auto* refused = std::get_if<Response>(&who))
        return *refused;
    const auto& me = std::get<Authenticated>(who);
    std::string scope = param(request, "scope");
    if (scope == "local") {
        lease->exec("delete from auth.sessions where id::text = $1", {me.session_id});
    } else if (scope == "others") {
        lease->exec("delete from auth.sessions where user_id::text = $1 and id::text <> $2",
                    {me.user_id, me.session_id});
    } else {
        lease->exec("delete from auth.sessions where user_id::text = $1", {me.user_id});
    }
    return Response{204, "", {}};
}

namespace {

constexpr std::int64_t kDevFormSeconds = 600;

// The key of the form tokens: derived from the token secret, so that no form token can pass as an
// access token, nor an access token as a form token.
std::string dev_form_key(const ServerConfig& config) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::string& secret = config.secrets.jwt_secret;
    std::string purpose = "dev-sign-in-form";
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(purpose.data()), purpose.size(), digest, &length);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// The development page's form carries a token naming its return address, signed and short-lived,
// so that a form posted from anywhere else is refused.
std::string dev_form_token(const ServerConfig& config, const std::string& redirect_to) {
    return jwt_sign(
        {{"purpose", "dev-sign-in"}, {"redirect_to", redirect_to}, {"exp", unix_now() + kDevFormSeconds}},
        dev_form_key(config));
}

bool dev_form_token_valid(const ServerConfig& config, const std::string& token,
                          const std::string& redirect_to) {
    auto verified = jwt_verify(token, dev_form_key(config), unix_now());
    const auto* claims = std::get_if<json>(&verified);
    return claims && claims->value("purpose", "") == "dev-sign-in" &&
           claims->value("redirect_to", "") == redirect_to;
}

Response provider_not_enabled() {
    return auth_error_response(400, "validation_failed", "Unsupported provider: provider is not enabled");
}

} // namespace

Response AuthHandler::authorize(const AuthRequest& request) {
    std::string provider = param(request, "provider");
    std::string redirect_to = param(request, "redirect_to");
    if (provider != "google" || !config_.dev_google_sign_in) {
        return provider_not_enabled();
    }
    if (!redirect_allowed(redirect_to, config_.allowed_redirects)) {
        return auth_error_response(400, "validation_failed", "redirect_to is not an allowed return address");
    }
    std::string page = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width, initial-scale=1">
<title>Development sign-in (not Google)</title>
<style>
body{margin:0;min-height:100vh;display:grid;place-items:center;background:#0f0f0f;color:#eee;font:15px system-ui,sans-serif}
form{width:min(340px,90vw);padding:24px;border:2px dashed #e5a50a;border-radius:14px;background:#1a1a1a}
h1{font-size:18px;margin:0 0 6px}p{margin:0 0 16px;color:#e5a50a;font-size:13px}
label{display:block;font-size:12px;margin:12px 0 4px;color:#aaa}
input{box-sizing:border-box;width:100%;padding:10px;border-radius:8px;border:1px solid #444;background:#111;color:#eee;font-size:15px}
button{margin-top:18px;width:100%;padding:11px;border:0;border-radius:8px;background:#e5a50a;color:#111;font-weight:600;font-size:14px}
</style></head><body>
<form method="post" action="authorize/dev">
<h1>Development sign-in</h1>
<p>This is tarvela-server's stand-in for Google. It signs in whoever is named below, without a password. Never use it for real accounts.</p>
<input type="hidden" name="redirect_to" value=")" +
                       html_escape(redirect_to) + R"(">
<input type="hidden" name="form_token" value=")" +
                       html_escape(dev_form_token(config_, redirect_to)) + R"(">
<label for="email">E-mail</label><input id="email" name="email" type="email" required value="dev.user@example.com">
<label for="full_name">Full name</label><input id="full_name" name="full_name" type="text" value="Dev User">
<button type="submit" id="dev-sign-in">Sign in</button>
</form></body></html>)";
    return Response{200,
                    page,
                    {{"Content-Type", "text/html; charset=utf-8"},
                     {"Cache-Control", "no-store"},
                     {"Cross-Origin-Resource-Policy", "same-origin"},
                     {"X-Frame-Options", "DENY"},
                     {"Content-Security-Policy",
                      "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"}}};
}

Response AuthHandler::dev_provider_sign_in(const AuthRequest& request) {
    if (!config_.dev_google_sign_in)
        return provider_not_enabled();
    std::string redirect_to = param(request, "redirect_to");
    if (!redirect_allowed(redirect_to, config_.allowed_redirects)) {
        return auth_error_response(400, "validation_failed", "redirect_to is not an allowed return address");
    }
    // Only the development page itself may post its form: a browser names the posting page's origin.
    bool foreign = !request.origin.empty() && request.origin != "http://" + request.host;
    if (foreign || !dev_form_token_valid(config_, param(request, "form_token"), redirect_to)) {
        return auth_error_response(403, "bad_form_token",
                                   "The sign-in form has expired or was not sent from this server's page");
    }
    auto address = email_address(param(request, "email"));
    if (!address)
        return invalid_email();
    const std::string& email = *address;
    std::string full_name = param(request, "full_name");
    auto lease = pool_.acquire();
    return in_transaction(*lease, "begin", [&](Connection& conn) -> Response {
        auto user =
            user_from(conn.exec("select " + kUserColumns + " from auth.users where email = $1", {email}));
        // As Google sign-in does for a verified address, an existing account of the address is the
        // one signed in, whatever else it signs in with: the answer tells nothing about the account.
        if (user && !address_proven(*user)) {
            // The provider has just proven the address; a password account that never did belonged
            // to whoever typed the address first. Its password and sessions end here, so the one who
            // set them reads nothing the address's owner keeps from now on.
            conn.exec("update auth.users set encrypted_password = null where id = $1::uuid", {user->id});
            conn.exec("delete from auth.sessions where user_id = $1::uuid", {user->id});
        }
        if (user) {
            json app = user->app_metadata;
            json providers = app.value("providers", json::array());
            if (std::find(providers.begin(), providers.end(), "google") == providers.end())
                providers.push_back("google");
            app["providers"] = providers;
            conn.exec("update auth.users set raw_app_meta_data = $2::jsonb where id = $1",
                      {user->id, app.dump()});
        } else {
            auto id = conn.exec("select gen_random_uuid()::text").rows[0][0].value();
            json metadata = {{"email", email},
                             {"email_verified", true},
                             {"phone_verified", false},
                             {"sub", id},
                             {"iss", "https://accounts.google.com"}};
            if (!full_name.empty()) {
                metadata["full_name"] = full_name;
                metadata["name"] = full_name;
            }
            json app = {{"provider", "google"}, {"providers", json::array({"google"})}};
            conn.exec("insert into auth.users (id, email, raw_app_meta_data, raw_user_meta_data, "
                      "email_confirmed_at) "
                      "values ($1, $2, $3::jsonb, $4::jsonb, now())",
                      {id, email, app.dump(), metadata.dump()});
        }
        auto fresh = user_from(conn.exec("update auth.users set last_sign_in_at = now(), email_confirmed_at "
                                         "= coalesce(email_confirmed_at, now()) "
                                         "where email = $1 returning " +
                                             kUserColumns,
                                         {email}));
        auto session = session_json(config_, *fresh, start_session(conn, fresh->id), "oauth");
        // The implicit flow's answer: the session in the fragment, keys in sorted order.
        std::string fragment = "access_token=" + url_encode(session["access_token"].get<std::string>()) +
                               "&expires_at=" + std::to_string(session["expires_at"].get<long long>()) +
                               "&expires_in=" + std::to_string(session["expires_in"].get<long long>()) +
                               "&provider_token=" + url_encode(random_token(24)) +
                               "&refresh_token=" + url_encode(session["refresh_token"].get<std::string>()) +
                               "&token_type=bearer";
        std::string target = redirect_to.substr(0, redirect_to.find('#'));
        return Response{303, "", {{"Location", target + "#" + fragment}, {"Cache-Control", "no-store"}}};
    });
}

bool AuthHandler::confirm(const std::string& email) {
    auto lease = pool_.acquire();
    return lease
               ->exec("update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) where "
                      "email = $1",
                      {email_address(email).value_or("")})
               .affected == 1;
}

} // namespace tarvela
