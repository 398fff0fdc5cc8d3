/*
 * Limits attempts per key with buckets that refill lazily: no timer runs, and elapsed time is
 * turned into attempts when a bucket is looked at. The public calls that use the table take the
 * mutex, which is not recursive, so the private helpers expect it to be held already. A caller may
 * ask first and spend later, letting other threads in between, or do both under one lock with
 * try_spend.
 */
#include "rate_limiter.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tarvela {

namespace {

RateLimiter::Digest digest_of(std::string_view key) {
    unsigned char full[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(key.data(), key.size(), full, &length, EVP_sha256(), nullptr);
    RateLimiter::Digest out{};
    std::memcpy(out.data(), full, out.size());
    return out;
}

} // namespace

// The digest is cut from a SHA-256 and so evenly spread: its first bytes serve as the hash as they
// are.
std::size_t RateLimiter::DigestHash::operator()(const Digest& d) const noexcept {
    std::size_t h = 0;
    std::memcpy(&h, d.data(), sizeof(h));
    return h;
}

RateLimiter::RateLimiter(double per_hour, Clock clock, std::size_t capacity)
    : per_hour_(per_hour), clock_(std::move(clock)), capacity_(std::max<std::size_t>(capacity, 1)) {
    buckets_.reserve(capacity_);
}

double RateLimiter::steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double RateLimiter::attempts_at(const Bucket& bucket, double now) const {
    // With 60 per hour, a bucket left at 0 attempts 120 seconds ago now holds 120 * 60 / 3600 = 2.
    // One below zero has to earn its debt back first.
    return std::min(per_hour_, bucket.attempts + (now - bucket.at) * per_hour_ / 3600.0);
}

RateLimiter::Bucket& RateLimiter::refilled(std::string_view key, double now) {
    Digest digest = digest_of(key);
    auto found = buckets_.find(digest);
    if (found != buckets_.end()) {
        found->second = Bucket{attempts_at(found->second, now), now};
        return found->second;
    }
    // Room is made before the insertion, so the table never exceeds its capacity.
    if (buckets_.size() >= capacity_)
        forget_fullest(now);
    return buckets_.emplace(digest, Bucket{per_hour_, now}).first->second;
}

// Scans the whole table. It is never empty here, since the capacity is at least 1, so there is an
// element to erase.
void RateLimiter::forget_fullest(double now) {
    auto fullest = std::max_element(buckets_.begin(), buckets_.end(), [&](const auto& a, const auto& b) {
        return attempts_at(a.second, now) < attempts_at(b.second, now);
    });
    buckets_.erase(fullest);
}

bool RateLimiter::exhausted(std::string_view key) {
    std::lock_guard lock(mutex_);
    // A key that has spent nothing is not stored by asking.
    auto found = buckets_.find(digest_of(key));
    return found != buckets_.end() && attempts_at(found->second, clock_()) < 1.0;
}

void RateLimiter::spend(std::string_view key) {
    std::lock_guard lock(mutex_);
    refilled(key, clock_()).attempts -= 1.0;
}

bool RateLimiter::try_spend(std::string_view key) {
    std::lock_guard lock(mutex_);
    Bucket& bucket = refilled(key, clock_());
    if (bucket.attempts < 1.0)
        return false;
    bucket.attempts -= 1.0;
    return true;
}

std::size_t RateLimiter::keys() {
    std::lock_guard lock(mutex_);
    return buckets_.size();
}

} // namespace tarvela
