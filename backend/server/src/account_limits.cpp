/*
 * Turns what is being limited into a digest and an hourly rate, then has database functions spend
 * or return attempts against that pair. Nothing is counted here, so a caller builds a bucket,
 * spends from it, and passes the same bucket on to give the attempt back.
 */
#include "account_limits.hpp"

#include "auth_accounts.hpp"

namespace tarvela {

namespace {

// Each kind of bucket has its own name space, so an address never meets a session id.
AttemptBucket bucket(const char* kind, const std::string& what, double per_hour) {
    return {sha256_hex(std::string(kind) + '\n' + what), per_hour};
}

} // namespace

AttemptBucket wrong_password_bucket(const AuthLimits& limits, const std::string& email,
                                    const std::string& client) {
    // The key covers the pair, so one email tried from two clients has two separate counts.
    return bucket("wrong-password", email + '\n' + client, limits.failed_sign_ins_per_address);
}

AttemptBucket sign_in_bucket(const AuthLimits& limits, const std::string& email) {
    return bucket("sign-in", email, limits.sign_ins_per_account);
}

AttemptBucket refresh_bucket(const AuthLimits& limits, const std::string& session_id) {
    return bucket("refresh", session_id, limits.refreshes_per_session);
}

bool spend_attempt(Connection& conn, const AttemptBucket& bucket) {
    // PostgreSQL writes a true boolean as "t" in text form.
    return conn.exec("select auth.spend_attempt(decode($1, 'hex'), $2::float8)",
                     {bucket.key, std::to_string(bucket.per_hour)})
               .rows.at(0)
               .at(0) == "t";
}

void give_back_attempt(Connection& conn, const AttemptBucket& bucket) {
    conn.exec("select auth.give_back_attempt(decode($1, 'hex'), $2::float8)",
              {bucket.key, std::to_string(bucket.per_hour)});
}

} // namespace tarvela
