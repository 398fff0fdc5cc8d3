#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvela {

// What the REST side needs of an access token that passed every check.
struct TokenIdentity {
    std::string role;
    std::string claims; // the claims as JSON text, as the database session receives them
    double expires;     // the `exp` claim, in seconds
};

// Access tokens already checked, kept by their exact text, so that a request with the same token
// is not decoded and checked again. Only a token whose signature and claims were checked is kept,
// and the very same text is needed to find it; its expiry is checked again at every use.
class VerifiedTokens {
  public:
    explicit VerifiedTokens(std::size_t capacity = 4096) : capacity_(capacity) {}

    // The identity of `token` if it was kept and has not expired by `now` (seconds).
    std::shared_ptr<const TokenIdentity> find(std::string_view token, std::int64_t now) const;
    // Past the capacity the ones expired by `now` are given up, and if that is not enough, all.
    void keep(std::string token, TokenIdentity identity, std::int64_t now);

  private:
    std::size_t capacity_;
    mutable std::shared_mutex mutex_;
    // A lookup compares a presented token with a kept one only when their hash codes are equal.
    std::unordered_map<std::string, std::shared_ptr<const TokenIdentity>> kept_;
};

} // namespace tarvela
