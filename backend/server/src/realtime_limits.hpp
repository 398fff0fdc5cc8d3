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
    // The publishable key opens a socket, a user's token joins a channel on it. A socket that has
    // not joined one within this time is closed: the client joins as soon as it is open.
    std::chrono::milliseconds join_time{5'000};
    // Sockets not joined yet, from one client address (past it an upgrade from there is answered
    // 429) and from all together (past it the oldest of the address holding the most is closed),
    // so that strangers never hold the room kept for joined users. One address may start a
    // thousand devices at once: a proxy in front makes every client one address.
    std::size_t unjoined_per_address = 1'000;
    std::size_t max_unjoined = 2'500;
    // What may wait to be written to one slow reader before its socket is dropped.
    std::size_t send_queue_bytes = std::size_t{256} * 1024;
    // How often the server reads the heads of all the users subscribed to it (one query), and so
    // the most a push waits after the commit that moved a head.
    std::chrono::milliseconds head_poll{250};
    // How long a join's answer waits for its user's head to be read (the database out of reach):
    // then it goes, and the head read later is pushed whatever it is.
    std::chrono::milliseconds join_hold{2'000};
};

} // namespace tarvela::realtime
