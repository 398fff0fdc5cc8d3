#include "share_gate.hpp"

#include <algorithm>

namespace tarvela {

ShareGate::ShareGate(std::size_t share, std::chrono::milliseconds wait)
    : share_(std::max<std::size_t>(share, 1)), wait_(wait) {}

std::optional<ShareGate::Ticket> ShareGate::enter(const std::string& key) {
    std::unique_lock lock(mutex_);
    auto has_room = [&] {
        auto found = held_.find(key);
        return found == held_.end() || found->second < share_;
    };
    if (!freed_.wait_for(lock, wait_, has_room))
        return std::nullopt;
    ++held_[key];
    return Ticket(*this, key);
}

std::size_t ShareGate::held(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = held_.find(key);
    return found == held_.end() ? 0 : found->second;
}

void ShareGate::leave(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        auto found = held_.find(key);
        if (found != held_.end() && --found->second == 0)
            held_.erase(found);
    }
    freed_.notify_all();
}

} // namespace tarvela
