#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvela {

// Password hashing on threads of its own. One hash takes a noticeable share of a core and tens
// of megabytes, on purpose: run on the request threads, a few sign-ins kept in flight would take
// every thread and every core, and reads would wait behind them. Here at most `threads` hashes
// run at once and at most `waiting` more wait their turn; past that a request is refused at once.
// One client (a network address) holds at most `per_client` of those places, running or waiting,
// so a client that keeps signing in cannot take the places every other client needs.
class HashPool {
  public:
    HashPool(std::size_t threads, std::size_t waiting, std::size_t per_client = SIZE_MAX);
    ~HashPool();
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // Runs `work` on one of the pool's threads and returns once it is done; false, without
    // running it, when the queue is already full.
    bool run(const std::function<void()>& work);
    // The same for `client`; also false when that client already holds its share of places.
    bool run(const std::string& client, const std::function<void()>& work);

    // Work waiting for a thread.
    std::size_t waiting();

  private:
    struct Task;
    void work_loop();

    std::size_t waiting_limit_;
    std::size_t per_client_;
    std::map<std::string, std::size_t> held_; // places per client, only clients holding any
    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Task*> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace tarvela
