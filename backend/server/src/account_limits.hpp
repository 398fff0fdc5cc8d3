#pragma once

#include "config.hpp"
#include "db.hpp"

#include <string>

namespace tarvela {

// The limits that guard accounts: wrong passwords per address and client, right passwords per
// account, refreshes per session. They are counted in the database (auth.attempt_buckets), so
// every server of one database spends from the same buckets: N servers allow the attempts of one.
// A bucket is named by a digest of what it limits, never by the address in the clear.
//
// The limits that guard a server's own resources (wrong passwords and sign-ups per client, the
// hashing places) stay in its memory: see RateLimiter.
struct AttemptBucket {
    std::string key; // hex digest
    double per_hour;
};

AttemptBucket wrong_password_bucket(const AuthLimits& limits, const std::string& email,
                                    const std::string& client);
AttemptBucket sign_in_bucket(const AuthLimits& limits, const std::string& email);
AttemptBucket refresh_bucket(const AuthLimits& limits, const std::string& session_id);

// Spends one attempt of `bucket` when one is left; false when none is. Atomic across servers.
bool spend_attempt(Connection& conn, const AttemptBucket& bucket);
// Gives back an attempt spent before its outcome was known.
void give_back_attempt(Connection& conn, const AttemptBucket& bucket);

} // namespace tarvela
