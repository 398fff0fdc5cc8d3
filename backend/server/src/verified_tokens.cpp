/*
 * Caches checked token identities under a shared mutex, so lookups run side by side and keep()
 * works alone. The shared_ptr from find() stays valid after its entry is dropped.
 */
#include "verified_tokens.hpp"

#include <mutex>

namespace tarvela {

std::shared_ptr<const TokenIdentity> VerifiedTokens::find(std::string_view token, std::int64_t now) const {
    std::shared_lock lock(mutex_);
    auto it = kept_.find(std::string(token));
    if (it == kept_.end() || static_cast<double>(now) >= it->second->expires)
        return nullptr;
    return it->second;
}

void VerifiedTokens::keep(std::string token, TokenIdentity identity, std::int64_t now) {
    auto kept = std::make_shared<const TokenIdentity>(std::move(identity));
    std::unique_lock lock(mutex_);
    if (kept_.size() >= capacity_) {
        // Expired entries go first; clearing everything is the fallback that keeps the map within
        // its capacity.
        std::erase_if(kept_,
                      [&](const auto& entry) { return static_cast<double>(now) >= entry.second->expires; });
        if (kept_.size() >= capacity_)
            kept_.clear();
    }
    kept_.insert_or_assign(std::move(token), std::move(kept));
}

} // namespace tarvela
