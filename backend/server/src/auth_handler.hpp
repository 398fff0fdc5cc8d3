#pragma once

#include "api_error.hpp"
#include "config.hpp"
#include "db.hpp"

#include <map>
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
};

class AuthHandler {
  public:
    AuthHandler(const ServerConfig& config, Pool& pool) : config_(config), pool_(pool) {}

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

    const ServerConfig& config_;
    Pool& pool_;
};

} // namespace tarvela
