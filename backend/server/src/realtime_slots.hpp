#pragma once

#include "realtime_heads.hpp"
#include "realtime_limits.hpp"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvela::realtime {

// Who holds the realtime sockets. The publishable key is public, so a socket proves nothing until
// it joins a channel with a user's token: until then it is a stranger's, limited per client
// address and in all, and closed when it has not joined in time. Joined sockets share the rest.
// No I/O and no clock of its own: the server asks, and closes what it is told to.
class SocketSlots {
  public:
    using Clock = std::chrono::steady_clock;

    struct Admission {
        // Set when the socket is refused: its HTTP status and message.
        std::optional<int> refused_status;
        std::string message;
        // Sockets to close to make room for this one, oldest first.
        std::vector<PeerId> evicted;
    };

    explicit SocketSlots(const RealtimeLimits& limits) : limits_(limits) {}

    // A new socket from `address`, before its upgrade is answered.
    Admission admit(PeerId id, const std::string& address, Clock::time_point now);
    // The socket joined a channel with a user's token: it is a user's from now on.
    void joined(PeerId id);
    // The socket is closed (or was never admitted).
    void gone(PeerId id);
    // The sockets not joined within the join time, as of `now`.
    std::vector<PeerId> overdue(Clock::time_point now) const;

    std::size_t total() const { return slots_.size(); }
    std::size_t unjoined() const { return unjoined_; }
    std::size_t unjoined_from(const std::string& address) const;

  private:
    struct Slot {
        std::string address;
        Clock::time_point opened;
        bool joined = false;
    };

    void count_out(const Slot& slot);

    const RealtimeLimits& limits_;
    std::map<PeerId, Slot> slots_; // ids grow: the oldest first
    std::map<std::string, std::size_t> unjoined_by_address_;
    std::size_t unjoined_ = 0;
};

} // namespace tarvela::realtime
