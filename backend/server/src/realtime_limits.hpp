#pragma once

#include <chrono>
#include <cstddef>

namespace tarvela::realtime {

// What one realtime socket, and all of them together, may take of the server.
struct RealtimeLimits {
    // The largest message a client may send; a join with its access token is about 1.5 KiB.
    std::size_t max_frame_bytes = std::size_t{16} * 1024;
    // Channels open at once on one socket; the page opens one.
    std::size_t channels_per_socket = 10;
    // Messages a client may send: a steady rate and a burst above it. The client sends a
    // heartbeat every 25 s, a join per channel and a token now and then.
    double frames_per_second = 10;
    double frame_burst = 50;
    // A socket that sends no heartbeat for this long is closed.
    std::chrono::milliseconds heartbeat_timeout{60'000};
    // Sockets held at once; past it an upgrade is answered 503.
    std::size_t max_sockets = 10'000;
    // What may wait to be written to one slow reader before its socket is dropped.
    std::size_t send_queue_bytes = std::size_t{256} * 1024;
    // How often the listening database connection reads the subscribed heads again: a check that
    // the connection still answers, and a net under notifications lost on the way.
    std::chrono::milliseconds head_recheck{30'000};
};

} // namespace tarvela::realtime
