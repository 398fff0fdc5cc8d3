#include "auth_handler.hpp"

#include "account_limits.hpp"
#include "auth_accounts.hpp"
#include "auth_dev_page.hpp"
#include "email_address.hpp"
#include "jwt.hpp"
#include "password.hpp"
#include "redirects.hpp"

#include <algorithm>
#include <thread>

namespace tarvela {

namespace {

using nlohmann::json;

// A refresh token used again within this many seconds of its rotation gets the same child.
constexpr int kRefreshReuseSeconds = 10;

std::size_t hash_threads(const AuthLimits& limits) {
    if (limits.hash_threads > 0)
        return limits.hash_threads;
    return std::max<std::size_t>(1, std::thread::hardware_concurrency() / 2);
}

template <class... Calls> struct Overloaded : Calls... { using Calls::operator()...; };
template <class... Calls> Overloaded(Calls...) -> Overloaded<Calls...>;

// Who an access token names, once its signature, expiry and audience are checked.
struct AccessClaims {
    std::string user_id;
    std::string session_id;
};

std::variant<AccessClaims, AuthError> access_claims(const std::string& token, const ServerConfig& config) {
    auto verified = jwt_verify(token, config.secrets.jwt_secret, unix_now());
    if (auto* failure = std::get_if<JwtFailure>(&verified))
        return AuthError{AuthFailure::BadJwt, failure->message};
    const auto& claims = std::get<json>(verified);
    if (!jwt_audience_is(claims, "authenticated"))
        return AuthError{AuthFailure::NotAuthenticatedAudience, {}};
    return AccessClaims{claims.value("sub", ""), claims.value("session_id", "")};
}

// Whether the token's session still exists, as the first column of a statement.
const std::string kSessionLive =
    "exists (select 1 from auth.sessions where id::text = $1 and user_id::text = $2)";

const char* scope_name(SignOut::Scope scope) {
    switch (scope) {
    case SignOut::Scope::Local:
        return "local";
    case SignOut::Scope::Others:
        return "others";
    case SignOut::Scope::Global:
        break;
    }
    return "global";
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
    auto parsed = parse_auth_request(request);
    if (auto* refused = std::get_if<AuthError>(&parsed))
        return auth_error(*refused);
    try {
        return std::visit(Overloaded{
                              [&](const SignUp& call) { return sign_up(call, request.client); },
                              [&](const PasswordSignIn& call) { return sign_in(call, request.client); },
                              [&](const Refresh& call) { return refresh(call); },
                              [&](const ReadUser& call) { return read_user(call); },
                              [&](const SignOut& call) { return sign_out(call); },
                              [&](const ProviderPage& call) { return provider_page(call); },
                              [&](const ProviderSignIn& call) { return provider_sign_in(call); },
                          },
                          std::get<AuthCall>(parsed));
    } catch (const PoolTimeout&) {
        return auth_error(AuthFailure::RequestTimeout);
    } catch (const PgError& e) {
        if (e.sqlstate == "57014")
            return auth_error(AuthFailure::RequestTimeout);
        if (database_unavailable(e.sqlstate))
            return auth_error(AuthFailure::DatabaseUnavailable);
        return auth_error(AuthFailure::DatabaseError);
    } catch (const json::exception&) {
        return auth_error(AuthFailure::BadJson);
    }
}

Response AuthHandler::sign_up(const SignUp& call, const std::string& client) {
    if (sign_ups_by_client_.exhausted(client))
        return auth_error(AuthFailure::RateLimited);
    // Hashed before the address is looked up, so a known address answers in the same time.
    auto hash = hashed(client, call.password);
    if (!hash)
        return auth_error(AuthFailure::RateLimited);
    // Counted once hashed: a sign-up turned away because hashing was busy is not one.
    sign_ups_by_client_.spend(client);
    const std::string& email = call.email;
    json app = {{"provider", "email"}, {"providers", json::array({"email"})}};
    auto lease = pool_.acquire();
    return in_transaction(*lease, "begin", [&](Connection& conn) {
        auto existing = user_from(
            conn.exec("select " + kUserColumns + " from auth.users where email = $1 for update", {email}));
        if (existing) {
            if (config_.auto_confirm)
                return auth_error(AuthFailure::UserAlreadyExists);
            // An address not yet confirmed is not yet anyone's: the latest sign-up's password is the
            // one its confirmation proves, so a stranger who signed up first holds nothing once it
            // comes.
            if (!existing->confirmed_at) {
                conn.exec(
                    "update auth.users set encrypted_password = $2, raw_user_meta_data = $3::jsonb, "
                    "confirmation_sent_at = now(), updated_at = now() where id = $1::uuid",
                    {existing->id, *hash, signup_metadata(call.data, email, existing->id, false).dump()});
            }
            // Answered exactly as a new address is, with nothing of the account.
            auto now = conn.exec("select gen_random_uuid()::text, to_json(now()) #>> '{}'").rows[0];
            std::string id = now[0].value(), at = now[1].value();
            UserRow unsaved{
                id,           email, *hash,        app, signup_metadata(call.data, email, id, false),
                std::nullopt, at,    std::nullopt, at,  at};
            return json_response(200, user_json(unsaved));
        }
        auto id = conn.exec("select gen_random_uuid()::text").rows[0][0].value();
        json metadata = signup_metadata(call.data, email, id, config_.auto_confirm);
        auto user = user_from(conn.exec(
            "insert into auth.users (id, email, encrypted_password, raw_app_meta_data, raw_user_meta_data, "
            "email_confirmed_at, confirmation_sent_at, last_sign_in_at) values ($1, $2, $3, $4::jsonb, "
            "$5::jsonb, case when $6 then now() end, case when $6 then null else now() end, "
            "case when $6 then now() end) returning " +
                kUserColumns,
            {id, email, *hash, app.dump(), metadata.dump(), config_.auto_confirm ? "true" : "false"}));
        if (!config_.auto_confirm)
            return json_response(200, user_json(*user));
        return json_response(200, session_json(config_, *user, start_session(conn, user->id), "password"));
    });
}

Response AuthHandler::sign_in(const PasswordSignIn& call, const std::string& client) {
    // Wrong passwords are counted per address and client together, so a stranger's guesses never
    // lock the owner out; right ones per account, which only the owner can spend. Both in the
    // database, so every server counts against the same buckets.
    auto guess = wrong_password_bucket(config_.auth_limits, call.email, client);
    auto account = sign_in_bucket(config_.auth_limits, call.email);
    // Refused before any hashing: guessing costs the guesser, not the server.
    if (failed_by_client_.exhausted(client))
        return auth_error(AuthFailure::RateLimited);
    std::optional<UserRow> user;
    {
        // The account read and this guess spent in one statement, before its outcome is known, so
        // guesses sent at once to several servers are each counted; a right one gives it back. Its
        // commit does not wait for the disk (nor a standby): a crash may forget the last guesses
        // counted, where waiting would cost every wrong password a flush.
        auto lease = pool_.acquire();
        auto found = lease->exec("select case when auth.attempts_left(decode($2, 'hex'), $3::float8) >= 1 "
                                 "then auth.spend_attempt(decode($4, 'hex'), $5::float8) else false end, " +
                                     kUserColumns +
                                     ", set_config('synchronous_commit', 'off', true) "
                                     "from (values (1)) as one left join auth.users on email = $1",
                                 {call.email, account.key, std::to_string(account.per_hour), guess.key,
                                  std::to_string(guess.per_hour)});
        if (found.rows.at(0).at(0) != "t")
            return auth_error(AuthFailure::RateLimited);
        user = user_from(found, 1);
    }
    auto wrong = [&] {
        failed_by_client_.spend(client);
        return auth_error(AuthFailure::InvalidCredentials);
    };
    if (call.password.size() > kMaxPasswordBytes)
        return wrong();
    // An unknown address costs the same hashing as a wrong password, so timing tells nothing.
    static const std::string kDecoy = password_hash("decoy password for unknown addresses");
    bool has_password = user && user->password_hash;
    auto ok = verified(client, has_password ? *user->password_hash : kDecoy, call.password);
    if (ok && !(has_password && *ok))
        return wrong();
    // Not a wrong password (the right one, or hashing too busy to tell): its guess is given back.
    auto lease = pool_.acquire();
    return in_transaction(*lease, "begin", [&](Connection& conn) {
        give_back_attempt(conn, guess);
        if (!ok)
            return auth_error(AuthFailure::RateLimited);
        if (!user->confirmed_at)
            return auth_error(AuthFailure::EmailNotConfirmed);
        if (!spend_attempt(conn, account))
            return auth_error(AuthFailure::RateLimited);
        auto fresh = user_from(
            conn.exec("update auth.users set last_sign_in_at = now() where id = $1 returning " + kUserColumns,
                      {user->id}));
        return json_response(200, session_json(config_, *fresh, start_session(conn, fresh->id), "password"));
    });
}

Response AuthHandler::refresh(const Refresh& call) {
    auto lease = pool_.acquire();
    return in_transaction(*lease, "begin", [&](Connection& conn) {
        auto found = conn.exec("select id, session_id::text, user_id::text, revoked, "
                               "updated_at > now() - make_interval(secs => $2) from auth.refresh_tokens "
                               "where token_hash = $1 for update",
                               {sha256_hex(call.refresh_token), std::to_string(kRefreshReuseSeconds)});
        if (found.rows.empty())
            return auth_error(AuthFailure::RefreshTokenNotFound);
        const auto& row = found.rows.front();
        std::string session_id = row[1].value(), user_id = row[2].value();
        // Each refresh leaves a row: a session refreshing in a loop is stopped.
        if (!spend_attempt(conn, refresh_bucket(config_.auth_limits, session_id)))
            return auth_error(AuthFailure::RateLimited);
        bool revoked = row[3] == "t", recent = row[4] == "t";
        std::string child = child_refresh_token(config_.secrets.jwt_secret, call.refresh_token);
        if (revoked && !recent) {
            // A token used twice outside the grace period may be stolen: end its whole session.
            conn.exec("delete from auth.sessions where id = $1", {session_id});
            return auth_error(AuthFailure::RefreshTokenAlreadyUsed);
        }
        if (revoked) {
            // Two windows refreshing at once: the later one gets the child the first one got.
            auto issued =
                conn.exec("select 1 from auth.refresh_tokens where token_hash = $1", {sha256_hex(child)});
            if (issued.rows.empty())
                return auth_error(AuthFailure::RefreshTokenAlreadyUsed);
        } else {
            conn.exec("update auth.refresh_tokens set revoked = true, updated_at = now() where id = $1",
                      {row[0].value()});
            conn.exec("insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)",
                      {sha256_hex(child), session_id, user_id});
        }
        auto user =
            user_from(conn.exec("select " + kUserColumns + " from auth.users where id = $1", {user_id}));
        if (!user)
            return auth_error(AuthFailure::SessionNotFound);
        return json_response(200, session_json(config_, *user, Session{session_id, child}, "password"));
    });
}

Response AuthHandler::read_user(const ReadUser& call) {
    auto claims = access_claims(call.access_token, config_);
    if (auto* refused = std::get_if<AuthError>(&claims))
        return auth_error(*refused);
    const auto& me = std::get<AccessClaims>(claims);
    auto found = pool_.acquire()->exec("select " + kSessionLive + ", " + kUserColumns +
                                           " from (values (1)) as one left join auth.users on id::text = $2",
                                       {me.session_id, me.user_id});
    if (found.rows.at(0).at(0) != "t")
        return auth_error(AuthFailure::JwtSessionNotFound);
    auto user = user_from(found, 1);
    if (!user)
        return auth_error(AuthFailure::JwtUserNotFound);
    return json_response(200, user_json(*user));
}

Response AuthHandler::sign_out(const SignOut& call) {
    auto claims = access_claims(call.access_token, config_);
    if (auto* refused = std::get_if<AuthError>(&claims))
        return auth_error(*refused);
    const auto& me = std::get<AccessClaims>(claims);
    // The sessions of the scope end only when the token's own session is still there.
    auto live = pool_.acquire()->exec(
        "with live as (select " + kSessionLive +
            " as found), ended as (delete from auth.sessions "
            "where (select found from live) and user_id::text = $2 and case $3 when 'local' then id::text = "
            "$1 "
            "when 'others' then id::text <> $1 else true end returning 1) select found from live",
        {me.session_id, me.user_id, scope_name(call.scope)});
    if (live.rows.at(0).at(0) != "t")
        return auth_error(AuthFailure::JwtSessionNotFound);
    return Response{204, "", {}};
}

Response AuthHandler::provider_page(const ProviderPage& call) {
    if (call.provider != "google" || !config_.dev_google_sign_in)
        return auth_error(AuthFailure::ProviderNotEnabled);
    if (!redirect_allowed(call.redirect_to, config_.allowed_redirects))
        return auth_error(AuthFailure::RedirectNotAllowed);
    return dev_sign_in_page(config_, call.redirect_to);
}

Response AuthHandler::provider_sign_in(const ProviderSignIn& call) {
    if (!config_.dev_google_sign_in)
        return auth_error(AuthFailure::ProviderNotEnabled);
    if (!redirect_allowed(call.redirect_to, config_.allowed_redirects))
        return auth_error(AuthFailure::RedirectNotAllowed);
    if (call.foreign_origin || !dev_form_token_valid(config_, call.form_token, call.redirect_to))
        return auth_error(AuthFailure::BadFormToken);
    if (!call.email)
        return auth_error(AuthFailure::InvalidEmail);
    const std::string& email = *call.email;
    auto lease = pool_.acquire();
    return in_transaction(*lease, "begin", [&](Connection& conn) {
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
            if (!call.full_name.empty()) {
                metadata["full_name"] = call.full_name;
                metadata["name"] = call.full_name;
            }
            json app = {{"provider", "google"}, {"providers", json::array({"google"})}};
            conn.exec("insert into auth.users (id, email, raw_app_meta_data, raw_user_meta_data, "
                      "email_confirmed_at) values ($1, $2, $3::jsonb, $4::jsonb, now())",
                      {id, email, app.dump(), metadata.dump()});
        }
        auto fresh = user_from(conn.exec("update auth.users set last_sign_in_at = now(), email_confirmed_at "
                                         "= coalesce(email_confirmed_at, now()) where email = $1 returning " +
                                             kUserColumns,
                                         {email}));
        return provider_redirect(call.redirect_to,
                                 session_json(config_, *fresh, start_session(conn, fresh->id), "oauth"));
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
