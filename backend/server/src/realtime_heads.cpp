/*
 * Keeps two maps that mirror each other, from peer to owners and from owner to peers, with the
 * last known head beside the latter. set_following is the one place that changes who follows whom,
 * and an owner's entry lives just as long as it has a peer. Reads update the heads of owners still
 * followed and skip the rest. No lock is taken here, so calls must not overlap.
 */
#include "realtime_heads.hpp"

#include <algorithm>

namespace tarvela::realtime {

HeadBook::Change HeadBook::set_following(PeerId peer, const std::set<std::string>& owners) {
    Change change;
    auto& before = following_[peer];
    for (const auto& owner : before) {
        if (owners.contains(owner))
            continue;
        // Always found: an owner listed for this peer has an entry holding the peer.
        auto it = owners_.find(owner);
        it->second.peers.erase(peer);
        if (it->second.peers.empty()) {
            owners_.erase(it);
            change.unfollowed.push_back(owner);
        }
    }
    for (const auto& owner : owners) {
        if (before.contains(owner))
            continue;
        // A new entry has no known head, so an owner dropped and followed again starts afresh.
        auto [it, added] = owners_.try_emplace(owner);
        it->second.peers.insert(peer);
        if (added)
            change.followed.push_back(owner);
    }
    if (owners.empty())
        following_.erase(peer);
    else
        before = owners;
    return change;
}

std::vector<PeerId> HeadBook::followers(const std::string& owner_id) const {
    auto it = owners_.find(owner_id);
    if (it == owners_.end())
        return {};
    return {it->second.peers.begin(), it->second.peers.end()};
}

void HeadBook::baseline(const std::vector<std::string>& owners, const std::vector<Head>& heads) {
    for (const auto& head : heads) {
        auto it = owners_.find(head.owner_id);
        // A first read is taken as it is; later the larger wins, so known 7 stays 7 when 5 is
        // read.
        if (it != owners_.end())
            it->second.known = std::max(it->second.known.value_or(head.head), head.head);
    }
    // Runs after the heads are stored, so that 0 goes only to owners for whom none is known.
    for (const auto& owner : owners) {
        auto it = owners_.find(owner);
        if (it != owners_.end() && !it->second.known)
            it->second.known = 0;
    }
}

bool HeadBook::knows(const std::string& owner_id) const {
    auto it = owners_.find(owner_id);
    return it != owners_.end() && it->second.known.has_value();
}

std::vector<Head> HeadBook::reread(const std::vector<Head>& heads) {
    std::vector<Head> moved;
    for (const auto& head : heads) {
        auto it = owners_.find(head.owner_id);
        if (it == owners_.end())
            continue;
        auto& known = it->second.known;
        // With 7 known, 7 is dropped and 8 is returned and stored; a repeat of 8 in the same list
        // is then dropped too.
        if (!known || head.head > *known) {
            moved.push_back(head);
            known = head.head;
        }
    }
    return moved;
}

} // namespace tarvela::realtime
