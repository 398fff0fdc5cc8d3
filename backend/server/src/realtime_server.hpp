#pragma once

#include "realtime_access.hpp"
#include "realtime_limits.hpp"

#include <memory>
#include <string>

namespace tarvela::realtime {

// GET /realtime/v1/websocket: the realtime channel's sockets, on one thread of their own
// (Boost.Asio with Boost.Beast's WebSocket framing), beside the HTTP workers. The HTTP side reads
// a request head and hands the socket over; from then on the socket is this server's alone, so
// an open socket never holds an HTTP worker nor counts among the HTTP connections.
class RealtimeServer {
  public:
    // `conninfo`: the database connection that reads the heads of the users followed.
    RealtimeServer(Keys keys, RealtimeLimits limits, std::string conninfo);
    ~RealtimeServer();
    RealtimeServer(const RealtimeServer&) = delete;
    RealtimeServer& operator=(const RealtimeServer&) = delete;

    void start();
    void stop();

    // Takes over the socket `fd` of a request for the realtime endpoint, with the bytes read from
    // it so far (at least the whole request head). Returns at once; from any thread.
    void adopt(int fd, std::string received);

    struct Impl; // its sockets reach it

  private:
    std::unique_ptr<Impl> impl_;
};

// Whether a request head asks for the realtime endpoint: the HTTP side hands those over.
bool is_realtime_request(std::string_view head);

} // namespace tarvela::realtime
