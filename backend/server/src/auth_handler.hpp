#pragma once

#include "api_error.hpp"
#include "config.hpp"
#include "db.hpp"
#include "hash_pool.hpp"
#include "rate_limiter.hpp"

#include <map>
#include <optional>
#include <string>

namespace tarvela {

// /auth/v1: sign-up, password sign-in, refresh with rotation, the current user, sign-out, and a
// development stand-in for the Google provider.
struct AuthRequest {
    std::string method;
    std::string path; // below /auth/v1, e.g. "/token"
    std::multimap<std::string, std::string> params;
    std::string authorization;
    std::string body;
    std::string origin; // the Origin header, empty when absent
    std::string host;   // the Host header
    std::string client; // the caller's network address
};

class AuthHandler {
  public:
    AuthHandler(const ServerConfig& config, Pool& pool);

    Response handle(const AuthRequest& request);

    // Confirms an account by hand (accounts wait for this when sign-ups need confirmation).
    bool confirm(const std::string& email);

  private:
    Response signup(const AuthRequest& request);
    Response token(const AuthRequest& request);
    Response user(const AuthRequest& request);
    Response logout(const AuthRequest& request);
    Response authorize(const AuthRequest& request);
    Response dev_provider_sign_in(const AuthRequest& request);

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
