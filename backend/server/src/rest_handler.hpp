#pragma once

#include "api_error.hpp"
#include "config.hpp"
#include "db.hpp"
#include "rest_request.hpp"
#include "share_gate.hpp"
#include "verified_tokens.hpp"

namespace tarvela {

// /rest/v1: each request runs in one transaction as the request's role with its claims set, so
// row-level security decides what it may see and change.
class RestHandler {
  public:
    // Each user holds at most a quarter of the pool at once (at least one connection).
    RestHandler(const ServerConfig& config, Pool& pool)
        : config_(config), pool_(pool), shares_(config.pool_size / 4, config.pool_wait) {}

    Response handle(const RawRequest& raw, const std::string& authorization);

  private:
    const ServerConfig& config_;
    Pool& pool_;
    VerifiedTokens tokens_;
    ShareGate shares_;
};

} // namespace tarvela
