#pragma once

#include "realtime_access.hpp"
#include "realtime_limits.hpp"
#include "realtime_protocol.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvela::realtime {

// How the server ends a socket (WebSocket close codes).
struct Close {
    std::uint16_t code;
    std::string reason;
};

inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseUnsupported = 1003;
inline constexpr std::uint16_t kCloseInvalid = 1007;
inline constexpr std::uint16_t kClosePolicy = 1008;

// What a step of a session sends: text frames in order, then perhaps the close.
struct Output {
    std::vector<std::string> frames;
    std::optional<Close> close;
};

// One socket's side of the protocol: its channels, heartbeat and limits, with no I/O and no
// clock of its own, so that every rule can be driven step by step.
class Session {
  public:
    using Clock = std::chrono::steady_clock;

    Session(const Keys& keys, const RealtimeLimits& limits, Clock::time_point now);

    // A text frame from the client. `unix_now` in seconds, for token expiry.
    void on_text(std::string_view text, Clock::time_point now, std::int64_t unix_now, Output& out);
    // A binary frame: the client sends those only for broadcasts, which are not offered.
    void on_binary(Output& out);
    // The passing of time: the heartbeat's deadline and the channels' token expiry.
    void on_tick(Clock::time_point now, std::int64_t unix_now, Output& out);
    // The head of `owner_id` moved: the change for every channel of this socket on that row.
    void on_head(const std::string& owner_id, long long head, const std::string& commit_timestamp,
                 Output& out) const;

    // The users whose heads this socket is subscribed to.
    std::set<std::string> owners() const;
    std::size_t channels() const { return channels_.size(); }
    bool closed() const { return closed_; }

  private:
    struct Channel {
        std::string join_ref;
        std::string token; // the access token in force, as sent
        UserToken user;
        std::vector<long long> ids; // the bindings' ids, in the client's order
    };

    bool within_rate(Clock::time_point now);
    void join(const Message& push, std::int64_t unix_now, Output& out);
    void update_token(const std::string& topic, const Message& push, std::int64_t unix_now, Output& out);
    // Ends a channel on the server's side: a system error with `message`, then phx_close.
    void shut_channel(const std::string& topic, const std::string& message, Output& out);
    void close(std::uint16_t code, std::string reason, Output& out);

    const Keys& keys_;
    const RealtimeLimits& limits_;
    Clock::time_point last_heartbeat_;
    Clock::time_point last_frame_;
    double allowance_;
    bool closed_ = false;
    std::map<std::string, Channel> channels_; // by topic
};

} // namespace tarvela::realtime
