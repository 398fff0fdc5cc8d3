/*
 * Keeps count of open sockets and decides which may enter, which must make room and which waited
 * too long to join. The slot map, the per-address counts and the unjoined total must agree: admit
 * raises the counts, and count_out lowers them once per socket, on joining or on leaving unjoined.
 */
#include "realtime_slots.hpp"

#include <algorithm>

namespace tarvela::realtime {

// The id must be new and larger than earlier ones, since age is read from the map's order. A
// refusal changes no state.
SocketSlots::Admission SocketSlots::admit(PeerId id, const std::string& address, Clock::time_point now) {
    Admission out;
    if (slots_.size() >= limits_.max_sockets) {
        out.refused_status = 503;
        out.message = "Too many realtime connections";
        return out;
    }
    if (unjoined_from(address) >= limits_.unjoined_per_address) {
        out.refused_status = 429;
        out.message = "Too many realtime connections from one address";
        return out;
    }
    // Full of strangers: the newcomer may be the shopkeeper, who joins within moments; the one to
    // go is the oldest socket of whoever holds the most.
    while (unjoined_ >= limits_.max_unjoined && unjoined_ > 0) {
        // With counts of 3 and 5 the address holding 5 loses a socket; on a tie the first address
        // in map order does.
        auto most = std::max_element(unjoined_by_address_.begin(), unjoined_by_address_.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
        // The slots are in id order, so the first match is the oldest, and a nonzero count means
        // there is one.
        auto oldest = std::find_if(slots_.begin(), slots_.end(), [&](const auto& entry) {
            return !entry.second.joined && entry.second.address == most->first;
        });
        out.evicted.push_back(oldest->first);
        gone(oldest->first);
    }
    slots_.emplace(id, Slot{address, now, false});
    ++unjoined_by_address_[address];
    ++unjoined_;
    return out;
}

void SocketSlots::joined(PeerId id) {
    auto slot = slots_.find(id);
    // A second call must not lower the counts again.
    if (slot == slots_.end() || slot->second.joined)
        return;
    count_out(slot->second);
    slot->second.joined = true;
}

void SocketSlots::gone(PeerId id) {
    auto slot = slots_.find(id);
    if (slot == slots_.end())
        return;
    if (!slot->second.joined)
        count_out(slot->second);
    slots_.erase(slot);
}

std::vector<PeerId> SocketSlots::overdue(Clock::time_point now) const {
    std::vector<PeerId> out;
    for (const auto& [id, slot] : slots_) {
        if (now - slot.opened < limits_.join_time)
            break; // ids grow with the time they were opened: the rest are younger
        if (!slot.joined)
            out.push_back(id);
    }
    return out;
}

std::size_t SocketSlots::unjoined_from(const std::string& address) const {
    auto found = unjoined_by_address_.find(address);
    return found == unjoined_by_address_.end() ? 0 : found->second;
}

void SocketSlots::count_out(const Slot& slot) {
    auto count = unjoined_by_address_.find(slot.address);
    // Addresses at zero are dropped, so the map holds only those with unjoined sockets.
    if (--count->second == 0)
        unjoined_by_address_.erase(count);
    --unjoined_;
}

} // namespace tarvela::realtime
