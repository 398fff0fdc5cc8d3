#include "rate_limiter.hpp"

#include <algorithm>
#include <chrono>

namespace tarvela {

namespace {
// Past this many keys, the ones whose bucket has refilled are forgotten (they hold nothing).
constexpr std::size_t kKeysKept = 10'000;
} // namespace

RateLimiter::RateLimiter(double per_hour, Clock clock) : per_hour_(per_hour), clock_(std::move(clock)) {}

double RateLimiter::steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

RateLimiter::Bucket& RateLimiter::refilled(const std::string& key, double now) {
    if (buckets_.size() >= kKeysKept)
        forget_full_buckets(now);
    // Keys made up by the million would still have to end somewhere.
    if (buckets_.size() >= 10 * kKeysKept)
        buckets_.clear();
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{per_hour_, now});
    Bucket& bucket = it->second;
    if (!fresh) {
        bucket.attempts = std::min(per_hour_, bucket.attempts + (now - bucket.at) * per_hour_ / 3600.0);
        bucket.at = now;
    }
    return bucket;
}

void RateLimiter::forget_full_buckets(double now) {
    std::erase_if(buckets_, [&](const auto& entry) {
        const Bucket& b = entry.second;
        return b.attempts + (now - b.at) * per_hour_ / 3600.0 >= per_hour_;
    });
}

bool RateLimiter::exhausted(const std::string& key) {
    std::lock_guard lock(mutex_);
    return refilled(key, clock_()).attempts < 1.0;
}

void RateLimiter::spend(const std::string& key) {
    std::lock_guard lock(mutex_);
    refilled(key, clock_()).attempts -= 1.0;
}

bool RateLimiter::try_spend(const std::string& key) {
    std::lock_guard lock(mutex_);
    Bucket& bucket = refilled(key, clock_());
    if (bucket.attempts < 1.0)
        return false;
    bucket.attempts -= 1.0;
    return true;
}

} // namespace tarvela
