#pragma once

#include "connection_limits.hpp"
#include "http_head.hpp"

#include <httplib.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvela {

// An answer given from a request head alone, before its body is read; the connection is closed
// after it.
struct EarlyAnswer {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// cpp-httplib's server with connections that cannot hold it up. The library gives each connection
// a worker thread for as long as it stays open, so a few sockets that send nothing, send a byte
// now and then, or never read their answers would take every worker. Here the server's workers
// watch every connection with epoll and only ever move the bytes that are there: a request is
// read whole into memory (its head checked strictly and by the HTTP side before any body is
// read), then answered into memory by the library, and the answer is written as the client takes
// it. A worker never waits on a peer; each request and each answer has a deadline and a minimum
// byte rate, and the bodies held at once have a memory budget.
class GuardedServer : public httplib::Server {
  public:
    // Decides from a head alone: an early answer, or nullopt to read the body and answer it.
    using HeadCheck = std::function<std::optional<EarlyAnswer>(const HttpHead&)>;
    // Takes over a connection for another protocol (a WebSocket): the socket and every byte read
    // from it, its head included. From then on the socket is the taker's to close.
    using HandOff = std::function<void(int fd, const HttpHead& head, std::string received)>;

    explicit GuardedServer(const ConnectionLimits& limits);
    ~GuardedServer() override;

    // Binds, then widens the listen queue beyond the library's fixed five.
    bool bind(const std::string& host, int port);
    void shut();

    // Set before listening.
    void set_head_check(HeadCheck check);
    void set_body_limit(std::size_t bytes);
    // Heads for which `wanted` is true are handed to `take` instead of being answered, once the
    // head check has passed them.
    void set_hand_off(std::function<bool(const HttpHead&)> wanted, HandOff take);

    class WaitingRoom;
    struct Connection;

  private:
    bool process_and_close_socket(socket_t sock) override;
    // Answers the complete request at the head of the connection into its answer buffer.
    void answer(Connection& connection);

    ConnectionLimits limits_;
    std::unique_ptr<WaitingRoom> room_;
};

} // namespace tarvela
