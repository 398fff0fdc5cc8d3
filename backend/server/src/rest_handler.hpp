#pragma once

#include "api_error.hpp"
#include "config.hpp"
#include "db.hpp"
#include "rest_request.hpp"
#include "verified_tokens.hpp"

namespace tarvela {

// /rest/v1: each request runs in one transaction as the request's role with its claims set, so
// row-level security decides what it may see and change.
class RestHandler {
  public:
    RestHandler(const ServerConfig& config, Pool& pool) : config_(config), pool_(pool) {}

    Response handle(const RawRequest& raw, const std::string& authorization);

  private:
    const ServerConfig& config_;
    Pool& pool_;
    VerifiedTokens tokens_;
};

} // namespace tarvela
