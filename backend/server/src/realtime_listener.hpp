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

// The server's one database connection for realtime, on a thread of its own: it listens to the
// notifications of head changes and reads the heads of the users followed. After the connection
// is lost (a restart, a failover) it connects again, with growing pauses, and reads every
// followed head afresh, since notifications sent meanwhile reached nobody.
//
// Beside db.cpp, the only code that talks to libpq: a listening connection waits on its socket,
// which the request pool's connections never do.
class HeadListener {
  public:
    struct Handlers {
        std::function<void(const Head&)> notified;
        std::function<void(std::vector<Head>)> baseline; // heads of owners just followed
        std::function<void(std::vector<Head>)> reread;   // every followed head, read again
        std::function<void(bool)> listening;             // the connection came or went
    };

    HeadListener(std::string conninfo, std::chrono::milliseconds recheck, Handlers handlers);
    ~HeadListener();
    HeadListener(const HeadListener&) = delete;
    HeadListener& operator=(const HeadListener&) = delete;

    void start();
    void stop();

    // From any thread: owners to follow (their heads are read soon) and owners no one follows.
    void follow(const std::vector<std::string>& owners);
    void unfollow(const std::vector<std::string>& owners);

  private:
    struct Connection;

    void run();
    bool connect(Connection& connection);
    // Listens until the connection is lost or the listener stops.
    void listen(Connection& connection);
    void pause(std::chrono::milliseconds time);
    bool stopping();

    std::string conninfo_;
    std::chrono::milliseconds recheck_;
    Handlers handlers_;
    int wake_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::set<std::string> owners_;
    std::vector<std::string> to_read_;
    std::thread thread_;
};

} // namespace tarvela::realtime
