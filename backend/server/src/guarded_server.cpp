#include "guarded_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tarvela {

using Clock = std::chrono::steady_clock;

struct GuardedServer::Connection {
    int fd = -1;
    std::string pending; // bytes read ahead: the start of the next request
    std::size_t served = 0;
    Clock::time_point deadline;
    bool request_started = false; // its first byte is in `pending`

    ~Connection() {
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
    bool head_complete() const { return pending.find("\r\n\r\n") != std::string::npos; }
};

namespace {

// A connection as cpp-httplib reads and writes it: the bytes read ahead first, then the socket,
// every wait bounded by the request's deadline or the answer's.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(GuardedServer::Connection& c, Clock::time_point request_deadline,
                   std::chrono::milliseconds answer_time)
        : c_(c), request_deadline_(request_deadline), answer_time_(answer_time) {}

    bool is_readable() const override { return !c_.pending.empty() || wait(POLLIN, request_deadline_); }
    bool is_writable() const override { return wait(POLLOUT, answer_deadline()); }

    ssize_t read(char* ptr, size_t size) override {
        if (!c_.pending.empty()) {
            size_t n = std::min(size, c_.pending.size());
            std::copy_n(c_.pending.data(), n, ptr);
            c_.pending.erase(0, n);
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            if (!wait(POLLIN, request_deadline_))
                return -1;
            ssize_t n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return n;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!answer_deadline_)
            answer_deadline_ = Clock::now() + answer_time_;
        size_t sent = 0;
        while (sent < size) {
            if (!wait(POLLOUT, *answer_deadline_))
                return -1;
            ssize_t n = ::send(c_.fd, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n < 0)
                return -1;
            sent += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        address(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        address(::getsockname, ip, port);
    }
    socket_t socket() const override { return c_.fd; }

  private:
    Clock::time_point answer_deadline() const {
        return answer_deadline_.value_or(Clock::now() + answer_time_);
    }

    bool wait(short events, Clock::time_point deadline) const {
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{c_.fd, events, 0};
            int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    template <typename Lookup> void address(Lookup lookup, std::string& ip, int& port) const {
        sockaddr_storage addr{};
        socklen_t length = sizeof(addr);
        ip.clear();
        port = 0;
        if (lookup(c_.fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
            port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            auto* in = reinterpret_cast<sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof(text));
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }

    GuardedServer::Connection& c_;
    Clock::time_point request_deadline_;
    std::chrono::milliseconds answer_time_;
    std::optional<Clock::time_point> answer_deadline_;
};

} // namespace

// Connections between requests, watched by one thread with epoll. Bytes are read as they come; a
// connection whose request head is complete is handed to a worker, one that stays silent past its
// idle time or trickles its head past the request time is closed.
class GuardedServer::WaitingRoom {
  public:
    using Dispatch = std::function<void(std::unique_ptr<Connection>)>;

    WaitingRoom(const ConnectionLimits& limits, Dispatch dispatch)
        : limits_(limits), dispatch_(std::move(dispatch)), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        thread_ = std::thread([this] { watch(); });
    }

    ~WaitingRoom() {
        stop();
        ::close(epoll_);
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                return;
            stopped_ = true;
            waiting_.clear();
        }
        if (thread_.joinable())
            thread_.join();
    }

    // A new connection, or one whose answer has just been written.
    void admit(std::unique_ptr<Connection> c) {
        std::unique_lock lock(mutex_);
        if (stopped_)
            return;
        if (c->head_complete()) {
            c->deadline = Clock::now() + limits_.request_time;
            lock.unlock();
            dispatch_(std::move(c));
            return;
        }
        c->request_started = !c->pending.empty();
        c->deadline = Clock::now() + (c->request_started ? limits_.request_time : limits_.idle_time);
        if (waiting_.size() >= limits_.connections)
            evict_longest_idle();
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = c->fd;
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &event) != 0)
            return;
        waiting_[c->fd] = std::move(c);
    }

  private:
    void watch() {
        epoll_event events[64];
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopped_)
                    return;
            }
            int n = ::epoll_wait(epoll_, events, 64, 100);
            std::vector<std::unique_ptr<Connection>> ready;
            {
                std::lock_guard lock(mutex_);
                if (stopped_)
                    return;
                for (int i = 0; i < n; ++i) {
                    if (auto c = take_if_ready(events[i].data.fd))
                        ready.push_back(std::move(c));
                }
                close_overdue();
            }
            for (auto& c : ready)
                dispatch_(std::move(c));
        }
    }

    // Reads what has arrived; gives the connection back once its request head is complete.
    std::unique_ptr<Connection> take_if_ready(int fd) {
        auto it = waiting_.find(fd);
        if (it == waiting_.end())
            return nullptr;
        Connection& c = *it->second;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0) {
                if (!c.request_started) {
                    c.request_started = true;
                    c.deadline = Clock::now() + limits_.request_time;
                }
                c.pending.append(buffer, static_cast<size_t>(n));
                if (c.pending.size() > limits_.head_bytes)
                    break; // handed on: the library answers a head this long with an error
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            forget(it); // closed by the client, or failed
            return nullptr;
        }
        if (!c.head_complete() && c.pending.size() <= limits_.head_bytes)
            return nullptr;
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        auto taken = std::move(it->second);
        waiting_.erase(it);
        return taken;
    }

    void close_overdue() {
        auto now = Clock::now();
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (it->second->deadline <= now)
                it = forget(it);
            else
                ++it;
        }
    }

    void evict_longest_idle() {
        auto oldest = std::min_element(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) {
            return a.second->deadline < b.second->deadline;
        });
        if (oldest != waiting_.end())
            forget(oldest);
    }

    std::map<int, std::unique_ptr<Connection>>::iterator
    forget(std::map<int, std::unique_ptr<Connection>>::iterator it) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, it->first, nullptr);
        return waiting_.erase(it);
    }

    const ConnectionLimits& limits_;
    Dispatch dispatch_;
    int epoll_;
    std::mutex mutex_;
    bool stopped_ = false;
    std::map<int, std::unique_ptr<Connection>> waiting_;
    std::thread thread_;
};

GuardedServer::GuardedServer(const ConnectionLimits& limits) : limits_(limits) {
    new_task_queue = [this] {
        workers_ = new httplib::ThreadPool(limits_.workers);
        return workers_;
    };
    room_ = std::make_unique<WaitingRoom>(limits_, [this](std::unique_ptr<Connection> c) {
        // Passed as a plain pointer: the library's task queue takes only copyable work.
        workers_->enqueue([this, raw = c.release()] { serve(std::unique_ptr<Connection>(raw)); });
    });
}

GuardedServer::~GuardedServer() {
    shut();
}

bool GuardedServer::bind(const std::string& host, int port) {
    if (!bind_to_port(host, port))
        return false;
    return ::listen(svr_sock_, limits_.backlog) == 0;
}

void GuardedServer::shut() {
    room_->stop();
    stop();
}

// Called by the library on a worker for each accepted socket: the socket goes to the waiting room.
bool GuardedServer::process_and_close_socket(socket_t sock) {
    auto c = std::make_unique<Connection>();
    c->fd = sock;
    room_->admit(std::move(c));
    return true;
}

void GuardedServer::serve(std::unique_ptr<Connection> c) {
    DeadlineStream stream(*c, c->deadline, limits_.answer_time);
    bool last = ++c->served >= limits_.requests_per_connection;
    bool closed = false;
    bool ok = process_request(stream, last, closed, {});
    if (ok && !closed && !last)
        room_->admit(std::move(c));
}

} // namespace tarvela
