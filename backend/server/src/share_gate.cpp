/*
 * Limits how many places each key holds at once, with one mutex over all counts. enter() takes a
 * place or waits for one, and the Ticket it returns gives the place back through leave(). With a
 * share of 2, two hold, two wait and a fifth is Crowded.
 */
#include "share_gate.hpp"

#include <algorithm>

namespace tarvela {

// A share of 0 would refuse every request as Crowded, so the least is 1.
ShareGate::ShareGate(std::size_t share, std::chrono::milliseconds wait)
    : share_(std::max<std::size_t>(share, 1)), wait_(wait) {}

std::variant<ShareGate::Ticket, ShareGate::Refused> ShareGate::enter(const std::string& key) {
    std::unique_lock lock(mutex_);
    Count& count = keys_[key];
    if (count.holding >= share_) {
        if (count.waiting >= share_)
            return Refused::Crowded;
        // Being counted as waiting keeps leave() from erasing the entry that `count` refers to.
        ++count.waiting;
        // The map's nodes stay put while other keys come and go.
        bool free = freed_.wait_for(lock, wait_, [&] { return count.holding < share_; });
        --count.waiting;
        if (!free) {
            if (count.holding == 0 && count.waiting == 0)
                keys_.erase(key);
            return Refused::TimedOut;
        }
    }
    ++count.holding;
    return std::variant<Ticket, Refused>(std::in_place_type<Ticket>, *this, key);
}

std::size_t ShareGate::held(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = keys_.find(key);
    return found == keys_.end() ? 0 : found->second.holding;
}

std::size_t ShareGate::waiting(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto found = keys_.find(key);
    return found == keys_.end() ? 0 : found->second.waiting;
}

void ShareGate::leave(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        auto found = keys_.find(key);
        if (found != keys_.end() && --found->second.holding == 0 && found->second.waiting == 0)
            keys_.erase(found);
    }
    // All keys share one condition variable, so waking a single waiter could pick one of another
    // key.
    freed_.notify_all();
}

} // namespace tarvela
