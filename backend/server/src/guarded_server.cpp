#include "guarded_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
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
#include <utility>

namespace tarvela {

using Clock = std::chrono::steady_clock;

struct Address {
    std::string ip;
    int port = 0;
};

struct GuardedServer::Connection {
    int fd = -1;
    std::string pending; // bytes read ahead: the start of the next request
    std::size_t served = 0;
    Clock::time_point deadline;
    bool request_started = false;         // its first byte is in `pending`
    bool watched = false;                 // in the waiting room's epoll set, armed or not
    std::optional<Address> remote, local; // looked up once, for the first request that asks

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
// every wait bounded by the request's deadline or the answer's. A small answer is gathered and
// sent whole by flush(), head and body in one packet.
class DeadlineStream : public httplib::Stream {
  public:
    DeadlineStream(GuardedServer::Connection& c, Clock::time_point request_deadline,
                   std::chrono::milliseconds answer_time)
        : c_(c), request_deadline_(request_deadline), answer_time_(answer_time) {}

    DeadlineStream(const DeadlineStream&) = delete;
    DeadlineStream& operator=(const DeadlineStream&) = delete;
    // What this request read of the bytes read ahead is dropped once, here: the library reads a
    // head a byte at a time.
    ~DeadlineStream() override { c_.pending.erase(0, taken_); }

    bool is_readable() const override {
        return taken_ < c_.pending.size() || wait(POLLIN, request_deadline_);
    }
    bool is_writable() const override { return wait(POLLOUT, answer_deadline()); }

    ssize_t read(char* ptr, size_t size) override {
        if (taken_ < c_.pending.size()) {
            size_t n = std::min(size, c_.pending.size() - taken_);
            std::copy_n(c_.pending.data() + taken_, n, ptr);
            taken_ += n;
            return static_cast<ssize_t>(n);
        }
        // Whatever was answered so far goes out before waiting on the client (an interim answer).
        if (!flush())
            return -1;
        for (;;) {
            ssize_t n = ::recv(c_.fd, ptr, size, MSG_DONTWAIT);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLIN, request_deadline_))
                return -1;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (gathered_.size() + size <= kGathered) {
            gathered_.append(ptr, size);
            return static_cast<ssize_t>(size);
        }
        if (!flush() || !send_all(ptr, size))
            return -1;
        return static_cast<ssize_t>(size);
    }

    // Sends what has been gathered.
    bool flush() {
        bool sent = send_all(gathered_.data(), gathered_.size());
        gathered_.clear();
        return sent;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        if (!c_.remote)
            c_.remote = address(::getpeername);
        ip = c_.remote->ip;
        port = c_.remote->port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        if (!c_.local)
            c_.local = address(::getsockname);
        ip = c_.local->ip;
        port = c_.local->port;
    }
    socket_t socket() const override { return c_.fd; }

  private:
    static constexpr std::size_t kGathered = 16 * 1024;

    bool send_all(const char* ptr, size_t size) {
        if (!answer_deadline_)
            answer_deadline_ = Clock::now() + answer_time_;
        size_t sent = 0;
        while (sent < size) {
            ssize_t n = ::send(c_.fd, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLOUT, *answer_deadline_))
                return false;
        }
        return true;
    }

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

    template <typename Lookup> Address address(Lookup lookup) const {
        sockaddr_storage addr{};
        socklen_t length = sizeof(addr);
        Address out;
        if (lookup(c_.fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            return out;
        char text[INET6_ADDRSTRLEN] = {};
        if (addr.ss_family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&addr);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
            out.port = ntohs(in->sin_port);
        } else if (addr.ss_family == AF_INET6) {
            auto* in = reinterpret_cast<sockaddr_in6*>(&addr);
            ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof(text));
            out.port = ntohs(in->sin6_port);
        }
        out.ip = text;
        return out;
    }

    GuardedServer::Connection& c_;
    Clock::time_point request_deadline_;
    std::chrono::milliseconds answer_time_;
    std::optional<Clock::time_point> answer_deadline_;
    std::string gathered_;
    std::size_t taken_ = 0; // bytes of `pending` this request has read
};

} // namespace

// Connections between requests, watched with epoll by the server's worker threads. A worker
// woken for a connection reads what has arrived; once the request head is complete it answers
// the request itself (no hand-off to another thread), otherwise the connection waits again. One
// that stays silent past its idle time, or trickles its head past the request time, is closed.
class GuardedServer::WaitingRoom {
  public:
    using Serve = std::function<void(std::unique_ptr<Connection>)>;

    WaitingRoom(const ConnectionLimits& limits, Serve serve)
        : limits_(limits), serve_(std::move(serve)), epoll_(::epoll_create1(EPOLL_CLOEXEC)),
          stop_event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        // Never read: once written it wakes every worker, in turn.
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = stop_event_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_event_, &event);
        for (std::size_t i = 0; i < std::max<std::size_t>(limits_.workers, 1); ++i)
            threads_.emplace_back([this, i] { watch(i == 0); });
    }

    ~WaitingRoom() {
        stop();
        ::close(epoll_);
        ::close(stop_event_);
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                return;
            stopped_ = true;
            waiting_.clear();
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stop_event_, &one, sizeof(one));
        for (auto& t : threads_)
            t.join();
    }

    // Out of the epoll set, for a connection that leaves the server's care.
    void release(Connection& c) {
        if (c.watched)
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        c.watched = false;
    }

    // A new connection, or one whose answer has just been written.
    void admit(std::unique_ptr<Connection> c) {
        c->request_started = !c->pending.empty();
        c->deadline = Clock::now() + (c->request_started ? limits_.request_time : limits_.idle_time);
        wait_again(std::move(c));
    }

  private:
    enum class Head { Complete, Partial, Gone };

    // One worker also wakes now and then to close the connections that are overdue.
    void watch(bool sweeper) {
        for (;;) {
            epoll_event event{};
            int n = ::epoll_wait(epoll_, &event, 1, sweeper ? 100 : -1);
            std::unique_ptr<Connection> c;
            {
                std::lock_guard lock(mutex_);
                if (stopped_)
                    return;
                if (n == 1 && event.data.fd != stop_event_)
                    c = take(event.data.fd);
                close_overdue();
            }
            // Read outside the lock: the connection is this worker's alone until it waits again.
            if (!c)
                continue;
            switch (read_head(*c)) {
            case Head::Complete:
                serve_(std::move(c));
                break;
            case Head::Partial:
                wait_again(std::move(c));
                break;
            case Head::Gone:
                break;
            }
        }
    }

    // Back among the waiting, its deadline unchanged; armed for one worker at a time (the event
    // is disarmed once it is delivered).
    void wait_again(std::unique_ptr<Connection> c) {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        if (waiting_.size() >= limits_.connections)
            evict_longest_idle();
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        event.data.fd = c->fd;
        if (::epoll_ctl(epoll_, c->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c->fd, &event) != 0)
            return;
        c->watched = true;
        waiting_[c->fd] = std::move(c);
    }

    // The waiting connection of `fd`, taken out; it stays in the epoll set, disarmed.
    std::unique_ptr<Connection> take(int fd) {
        auto it = waiting_.find(fd);
        if (it == waiting_.end())
            return nullptr; // closed meanwhile
        auto taken = std::move(it->second);
        waiting_.erase(it);
        return taken;
    }

    // Reads what has arrived, up to a complete request head.
    Head read_head(Connection& c) const {
        char buffer[4096];
        // Past head_bytes it is handed on: the library answers a head that long with an error.
        while (!c.head_complete() && c.pending.size() <= limits_.head_bytes) {
            ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0) {
                if (!c.request_started) {
                    c.request_started = true;
                    c.deadline = Clock::now() + limits_.request_time;
                }
                c.pending.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return Head::Partial;
            return Head::Gone; // closed by the client, or failed
        }
        return Head::Complete;
    }

    // At most every tenth of a second, whichever worker comes by.
    void close_overdue() {
        auto now = Clock::now();
        if (now < next_sweep_)
            return;
        next_sweep_ = now + std::chrono::milliseconds(100);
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
    Serve serve_;
    int epoll_;
    int stop_event_;
    std::mutex mutex_;
    bool stopped_ = false;
    Clock::time_point next_sweep_;
    std::map<int, std::unique_ptr<Connection>> waiting_;
    std::vector<std::thread> threads_;
};

GuardedServer::GuardedServer(const ConnectionLimits& limits) : limits_(limits) {
    // The library's own threads only take in new connections; the waiting room's answer them.
    new_task_queue = [] { return new httplib::ThreadPool(2); };
    room_ = std::make_unique<WaitingRoom>(limits_,
                                          [this](std::unique_ptr<Connection> c) { serve(std::move(c)); });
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

bool GuardedServer::answer(Connection& c) {
    DeadlineStream stream(c, c.deadline, limits_.answer_time);
    bool last = ++c.served >= limits_.requests_per_connection;
    bool closed = false;
    bool ok = process_request(stream, last, closed, {});
    return stream.flush() && ok && !closed && !last;
}

void GuardedServer::hand_over(std::function<bool(std::string_view)> takes, Handover handover) {
    takes_ = std::move(takes);
    handover_ = std::move(handover);
}

void GuardedServer::serve(std::unique_ptr<Connection> c) {
    if (handover_ && takes_(c->pending)) {
        room_->release(*c);
        handover_(std::exchange(c->fd, -1), std::move(c->pending));
        return;
    }
    while (answer(*c)) {
        if (!c->head_complete()) {
            room_->admit(std::move(c));
            return;
        }
        // A request that came with this one is answered next, on this thread.
        c->deadline = Clock::now() + limits_.request_time;
    }
}

} // namespace tarvela
