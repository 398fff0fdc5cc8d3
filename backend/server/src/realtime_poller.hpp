#pragma once

#include "realtime_heads.hpp"

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarvela::realtime {

// The server's one database connection for realtime, on a thread of its own: every `interval` it
// reads the heads of all the users followed, in one query, and hands them on to be compared with
// the heads pushed before. The writers are told nothing: a notification from inside each writing
// transaction would hold a lock of the whole database until that commit is on disk, putting the
// writers of every shop in one row.
//
// After the connection is lost (a restart, a failover) it connects again, with growing pauses;
// its first read on the new connection finds the heads that moved meanwhile.
//
// Beside db.cpp, the only code that talks to libpq: a connection of its own, so that a busy
// request pool never delays the pushes, and the reads never take a request's connection.
class HeadPoller {
  public:
    struct Handlers {
        // The owners just followed and those of their heads that exist.
        std::function<void(std::vector<std::string>, std::vector<Head>)> baseline;
        std::function<void(std::vector<Head>)> read; // every followed head, read again
        std::function<void(bool)> connected;         // the connection came or went
    };

    HeadPoller(std::string conninfo, std::chrono::milliseconds interval, Handlers handlers);
    ~HeadPoller();
    HeadPoller(const HeadPoller&) = delete;
    HeadPoller& operator=(const HeadPoller&) = delete;

    void start();
    void stop();

    // From any thread: owners to follow (their heads are read at once) and owners no one follows.
    void follow(const std::vector<std::string>& owners);
    void unfollow(const std::vector<std::string>& owners);

  private:
    struct Connection;

    void run();
    bool connect(Connection& connection);
    // Reads the heads every interval until the connection is lost or the poller stops.
    void poll(Connection& connection);
    // Waits up to `time` for a wake-up (a follow, or the stop).
    void pause(std::chrono::milliseconds time);
    bool stopping();

    std::string conninfo_;
    std::chrono::milliseconds interval_;
    Handlers handlers_;
    int wake_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::set<std::string> owners_;
    std::vector<std::string> to_read_;
    std::thread thread_;
};

} // namespace tarvela::realtime
