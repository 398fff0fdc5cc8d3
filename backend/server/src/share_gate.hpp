#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tarvela {

// A fair share of something scarce (the database pool): at most `share` holders per key (a user)
// at once; as many more of the same key wait their turn, up to `wait`, while other keys pass;
// past that a key is refused at once, so that one user's crowd never holds the threads that wait.
class ShareGate {
  public:
    ShareGate(std::size_t share, std::chrono::milliseconds wait);

    class Ticket {
      public:
        Ticket(ShareGate& gate, std::string key) : gate_(&gate), key_(std::move(key)) {}
        Ticket(Ticket&& other) noexcept
            : gate_(std::exchange(other.gate_, nullptr)), key_(std::move(other.key_)) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket() {
            if (gate_)
                gate_->leave(key_);
        }

      private:
        ShareGate* gate_;
        std::string key_;
    };

    enum class Refused { Crowded, TimedOut };
    // A place for `key`, or why there is none: too many of the key already wait (refused at once),
    // or none came free in time.
    std::variant<Ticket, Refused> enter(const std::string& key);
    // Places held by `key` now.
    std::size_t held(const std::string& key);
    // Requests of `key` waiting for a place now.
    std::size_t waiting(const std::string& key);

  private:
    void leave(const std::string& key);

    std::size_t share_;
    std::chrono::milliseconds wait_;
    std::mutex mutex_;
    std::condition_variable freed_;
    struct Count {
        std::size_t holding = 0;
        std::size_t waiting = 0;
    };
    std::map<std::string, Count> keys_; // only keys holding or waiting
};

} // namespace tarvela
