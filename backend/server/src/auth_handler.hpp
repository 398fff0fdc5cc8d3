#pragma once

#include "api_error.hpp"
#include "auth_request.hpp"
#include "config.hpp"
#include "db.hpp"
#include "hash_pool.hpp"
#include "rate_limiter.hpp"

#include <optional>
#include <string>

namespace tarvela {

// /auth/v1: sign-up, password sign-in, refresh with rotation, the current user, sign-out, and a
// development stand-in for the Google provider. Each call goes the same way: parsed once into a
// typed call (auth_request.hpp), decided (settings, tokens, limits, hashing), one database step,
// and the answer; every failure is an AuthFailure, answered from one table (auth_error.cpp).
class AuthHandler {
  public:
    AuthHandler(const ServerConfig& config, Pool& pool);

    Response handle(const AuthRequest& request);

    // Confirms an account by hand (accounts wait for this when sign-ups need confirmation).
    bool confirm(const std::string& email);

  private:
    Response sign_up(const SignUp& call, const std::string& client);
    Response sign_in(const PasswordSignIn& call, const std::string& client);
    Response refresh(const Refresh& call);
    Response read_user(const ReadUser& call);
    Response sign_out(const SignOut& call);
    Response provider_page(const ProviderPage& call);
    Response provider_sign_in(const ProviderSignIn& call);

    // Hashes `password` on the hash pool; nullopt when the pool has no room for it, or none left in
    // `client`'s share.
    std::optional<std::string> hashed(const std::string& client, const std::string& password);
    // Checks `password` against `hash` on the hash pool; nullopt when the pool has no room for it.
    std::optional<bool> verified(const std::string& client, const std::string& hash,
                                 const std::string& password);

    const ServerConfig& config_;
    Pool& pool_;
    HashPool hashing_;
    // The limits that guard the server's own work; those that guard accounts are in the database
    // (account_limits.hpp).
    RateLimiter failed_by_client_;
    RateLimiter sign_ups_by_client_;
};

} // namespace tarvela
