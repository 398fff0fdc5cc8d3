#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvela::realtime {

using PeerId = std::uint64_t;

struct Head {
    std::string owner_id;
    long long head;
};

// Which sockets follow which users' heads, and the last head known of each followed user, so that
// of the heads read every few hundred milliseconds (and again after the database connection was
// lost) only those that moved are pushed. A push only says "pull now": a needless one costs a
// pull, a missing one costs the fallback wait, so when in doubt it pushes.
class HeadBook {
  public:
    struct Change {
        std::vector<std::string> followed;   // owners nobody followed before: their heads are to be read
        std::vector<std::string> unfollowed; // owners nobody follows any more
    };

    // Sets what `peer` follows now (nothing when it is gone).
    Change set_following(PeerId peer, const std::set<std::string>& owners);
    std::vector<PeerId> followers(const std::string& owner_id) const;

    // The heads of `owners`, just followed, read once: what later reads compare with. An owner
    // without a head row has head 0 (its first write makes one). A head known already is never
    // lowered (a read that began before another one ended may return less).
    void baseline(const std::vector<std::string>& owners, const std::vector<Head>& heads);
    // Whether the head of `owner_id` has been read since it was followed.
    bool knows(const std::string& owner_id) const;
    // Heads read again (every interval, and first after a reconnection): those above the last
    // known, or never known, are the ones to push.
    std::vector<Head> reread(const std::vector<Head>& heads);

    std::size_t followed() const { return owners_.size(); }

  private:
    struct Owner {
        std::set<PeerId> peers;
        std::optional<long long> known;
    };

    std::map<std::string, Owner> owners_;
    std::map<PeerId, std::set<std::string>> following_;
};

} // namespace tarvela::realtime
