/*
 * Turns account rows into values and values into the JSON that sign-in, sign-up and refresh answer
 * with. A statement selects kUserColumns, user_from reads the row by position, and user_json or
 * session_json shapes the result. start_session is the one function here that writes to the
 * database. It works on the caller's connection, so its inserts share whatever transaction the
 * caller has open, and the token it returns goes on to session_json. The rest compute from their
 * arguments, apart from the clock that session_json reads.
 */
#include "auth_accounts.hpp"

#include "base64url.hpp"
#include "jwt.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

namespace tarvela {

using nlohmann::json;

// user_from reads these by position, so a column added or moved here must move there too. Casting
// a timestamp with to_json and taking it out with #>> '{}' gives ISO 8601 text without quotes, and
// a null stays null.
const std::string kUserColumns =
    "id::text, email, encrypted_password, raw_app_meta_data::text, raw_user_meta_data::text, "
    "to_json(email_confirmed_at) #>> '{}', to_json(confirmation_sent_at) #>> '{}', "
    "to_json(last_sign_in_at) #>> '{}', to_json(created_at) #>> '{}', to_json(updated_at) #>> '{}'";

std::optional<UserRow> user_from(const Rows& rows, std::size_t first) {
    // Only the column at `first` is bounds-checked. The ten reads below are not, so the statement
    // must select the whole of kUserColumns from there on.
    if (rows.rows.empty() || !rows.rows.front().at(first))
        return std::nullopt;
    // With first = 1, as sign_in passes because its own check sits in column 0, r[0] is column 1
    // (the id) and r[9] is column 10 (updated_at).
    const auto* r = rows.rows.front().data() + first;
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

namespace {

// A missing value leaves the key out altogether instead of writing a JSON null.
void put_optional(json& target, const char* key, const std::optional<std::string>& value) {
    if (value)
        target[key] = *value;
}

} // namespace

json user_json(const UserRow& u) {
    std::string provider = u.app_metadata.value("provider", "email");
    // Works on a copy, and sets email and sub afterwards, so the account's own values win over the
    // same keys in the stored metadata.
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
    // One column feeds both keys, and an unconfirmed account has neither.
    put_optional(out, "email_confirmed_at", u.confirmed_at);
    put_optional(out, "confirmed_at", u.confirmed_at);
    put_optional(out, "confirmation_sent_at", u.confirmation_sent_at);
    put_optional(out, "last_sign_in_at", u.last_sign_in_at);
    return out;
}

// The fixed keys are written last, so a sign-up cannot choose them: data of {"email_verified":
// true, "name": "A"} with confirmed false keeps the name but comes out with email_verified false.
json signup_metadata(json data, const std::string& email, const std::string& id, bool confirmed) {
    data["email"] = email;
    data["email_verified"] = confirmed;
    data["phone_verified"] = false;
    data["sub"] = id;
    return data;
}

bool address_proven(const UserRow& user) {
    if (!user.confirmed_at)
        return false;
    json providers = user.app_metadata.value("providers", json::array());
    bool by_provider = std::find(providers.begin(), providers.end(), "google") != providers.end();
    // An account confirmed at sign-up has no confirmation_sent_at and only the provider "email",
    // so this is false and provider_sign_in clears its password and sessions. That call then adds
    // "google" to the providers, so the next one finds the address proven.
    return user.confirmation_sent_at.has_value() || by_provider;
}

std::string sha256_hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x4f becomes "4f", and the 32 bytes of the digest become 64
        // characters. Equal tokens give equal text, which is how refresh finds a row by
        // token_hash.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

std::string child_refresh_token(const std::string& secret, const std::string& parent) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The prefix keeps this use of the secret apart from others, such as the form key. If the
    // prefix or the secret changes, a replayed parent no longer leads to the child already stored,
    // and refresh refuses it.
    std::string input = "refresh-token-child:" + parent;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest, &length);
    return base64url_encode(std::string(reinterpret_cast<const char*>(digest), length));
}

Session start_session(Connection& conn, const std::string& user_id) {
    // The session comes first because the token's row carries the id returned here.
    auto session_id =
        conn.exec("insert into auth.sessions (user_id) values ($1) returning id::text", {user_id})
            .rows[0][0]
            .value();
    std::string token = random_token(32);
    conn.exec("insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)",
              {sha256_hex(token), session_id, user_id});
    return {session_id, token};
}

json session_json(const ServerConfig& config, const UserRow& user, const Session& session,
                  const std::string& method) {
    // Read once, so iat, exp, the amr timestamp and expires_at agree: at 1000 with a lifetime of
    // 3600, both expiries are 4600.
    auto now = unix_now();
    auto expires_at = now + config.access_token_seconds;
    // access_claims reads aud, sub and session_id back from this token, so those names and the
    // audience must match what it expects. The metadata is a snapshot, renewed when a refresh
    // reads the account again.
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

} // namespace tarvela
