#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace tarvela {

// So many attempts per hour for each key (a client address, an e-mail address): a bucket of that
// many attempts per key that refills evenly over the hour, so a burst up to the limit passes and
// then one attempt every hour / limit.
//
// Its memory is fixed: a key is kept as a 16-byte digest, whatever its length, and at most
// `capacity` keys are kept. When a new key finds the table full, the bucket holding the most
// attempts is forgotten (a forgotten key starts full again, so it is the one that loses least).
// A bucket is two numbers under a digest, so the same state could as well live in a table.
class RateLimiter {
  public:
    using Clock = std::function<double()>; // seconds, never going back
    static constexpr std::size_t kDefaultCapacity = 16'384;

    explicit RateLimiter(double per_hour, Clock clock = steady_seconds,
                         std::size_t capacity = kDefaultCapacity);

    // Whether `key` has no attempt left; spends nothing.
    bool exhausted(std::string_view key);
    // Spends one attempt of `key` (which may go below zero when attempts ran at once).
    void spend(std::string_view key);
    // Spends one attempt when one is left; false when none is.
    bool try_spend(std::string_view key);

    // Keys held now; never more than the capacity.
    std::size_t keys();

    static double steady_seconds();

    using Digest = std::array<std::uint8_t, 16>;

  private:
    struct Bucket {
        double attempts;
        double at;
    };
    struct DigestHash {
        std::size_t operator()(const Digest& d) const noexcept;
    };
    Bucket& refilled(std::string_view key, double now);
    double attempts_at(const Bucket& bucket, double now) const;
    void forget_fullest(double now);

    double per_hour_;
    Clock clock_;
    std::size_t capacity_;
    std::mutex mutex_;
    std::unordered_map<Digest, Bucket, DigestHash> buckets_;
};

} // namespace tarvela
