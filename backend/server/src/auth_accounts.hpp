#pragma once

#include "config.hpp"
#include "db.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tarvela {

// The auth schema's account rows as the auth side reads them, and the answers made of them in the
// hosted auth service's shape.

// The columns of auth.users that UserRow reads, in its order.
extern const std::string kUserColumns;

struct UserRow {
    std::string id;
    std::string email;
    std::optional<std::string> password_hash;
    nlohmann::json app_metadata;
    nlohmann::json user_metadata;
    std::optional<std::string> confirmed_at, confirmation_sent_at, last_sign_in_at;
    std::string created_at, updated_at;
};

// The user of the first row, read from kUserColumns starting at column `first`; nullopt when there
// is no row or its id is null (an outer join that found none).
std::optional<UserRow> user_from(const Rows& rows, std::size_t first = 0);

nlohmann::json user_json(const UserRow& user);

// The metadata a new e-mail account starts with: what the sign-up sent, and the address.
nlohmann::json signup_metadata(nlohmann::json data, const std::string& email, const std::string& id,
                               bool confirmed);

// Whether the owner of the account's address has shown they receive its mail: confirmed after a
// confirmation was asked for, or signed in through a provider that checks addresses. An account
// confirmed at sign-up without asking (the default) has not.
bool address_proven(const UserRow& user);

struct Session {
    std::string id;
    std::string refresh_token;
};

// A new session of `user_id` with its first refresh token (kept as a digest only).
Session start_session(Connection& conn, const std::string& user_id);

// The refresh token that follows `parent`. Derived from it with the server's secret rather than
// drawn at random, so that a replay of the parent within its grace period can be answered with the
// same child without keeping any token in the clear.
std::string child_refresh_token(const std::string& secret, const std::string& parent);

std::string sha256_hex(const std::string& text);

// The answer to every successful sign-in and refresh: the access token and the session.
nlohmann::json session_json(const ServerConfig& config, const UserRow& user, const Session& session,
                            const std::string& method);

} // namespace tarvela
