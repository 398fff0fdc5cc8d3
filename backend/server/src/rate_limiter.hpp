#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarvela {

// So many attempts per hour for each key (a client address, an e-mail address): a bucket of that
// many attempts per key that refills evenly over the hour, so a burst up to the limit passes and
// then one attempt every hour / limit.
class RateLimiter {
  public:
    using Clock = std::function<double()>; // seconds, never going back

    explicit RateLimiter(double per_hour, Clock clock = steady_seconds);

    // Whether `key` has no attempt left; spends nothing.
    bool exhausted(const std::string& key);
    // Spends one attempt of `key` (which may go below zero when attempts ran at once).
    void spend(const std::string& key);
    // Spends one attempt when one is left; false when none is.
    bool try_spend(const std::string& key);

    static double steady_seconds();

  private:
    struct Bucket {
        double attempts;
        double at;
    };
    Bucket& refilled(const std::string& key, double now);
    void forget_full_buckets(double now);

    double per_hour_;
    Clock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

} // namespace tarvela
