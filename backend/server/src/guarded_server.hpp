#pragma once

#include "connection_limits.hpp"

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarvela {

// cpp-httplib's server with connections that cannot hold it up. The library gives each connection a
// worker thread for as long as it stays open, so a few sockets that send nothing, or a byte now and
// then, would take every worker. Here a connection waits in a waiting room, watched by the workers
// with epoll, until a whole request head has arrived; only then does the worker that saw it read
// the body and answer, all within a deadline; then it goes back to wait for its next request or
// is closed.
class GuardedServer : public httplib::Server {
  public:
    explicit GuardedServer(const ConnectionLimits& limits);
    ~GuardedServer() override;

    // Binds, then widens the listen queue beyond the library's fixed five.
    bool bind(const std::string& host, int port);
    void shut();

    // Requests whose head `takes` are not answered here: their socket and the bytes read from it
    // go to `handover` (a WebSocket upgrade), and the worker is free again at once.
    using Handover = std::function<void(int fd, std::string received)>;
    void hand_over(std::function<bool(std::string_view head)> takes, Handover handover);

    class WaitingRoom;
    struct Connection;

  private:
    bool process_and_close_socket(socket_t sock) override;
    void serve(std::unique_ptr<Connection> connection);
    // Answers the request at the head of the connection; whether the connection stays open.
    bool answer(Connection& connection);

    ConnectionLimits limits_;
    std::unique_ptr<WaitingRoom> room_;
    std::function<bool(std::string_view)> takes_;
    Handover handover_;
};

} // namespace tarvela
