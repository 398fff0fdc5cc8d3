#include "guarded_server.hpp"

#include "http_date.hpp"

#include <nlohmann/json.hpp>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tarvela {

using Clock = std::chrono::steady_clock;

namespace {

struct Address {
    std::string ip;
    int port = 0;
};

template <typename Lookup> Address address_of(int fd, Lookup lookup) {
    sockaddr_storage addr{};
    socklen_t length = sizeof(addr);
    Address out;
    if (lookup(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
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

const char* reason_phrase(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Error";
    }
}

std::string early_bytes(const EarlyAnswer& answer) {
    std::string out = "HTTP/1.1 ";
    out.append(std::to_string(answer.status)).append(" ").append(reason_phrase(answer.status)).append("\r\n");
    for (const auto& [name, value] : answer.headers)
        out.append(name).append(": ").append(value).append("\r\n");
    out.append("Date: ").append(http_date()).append("\r\n");
    out.append("Content-Length: ").append(std::to_string(answer.body.size()));
    out.append("\r\nConnection: close\r\n\r\n").append(answer.body);
    return out;
}

EarlyAnswer plain_error(int status, const std::string& message) {
    nlohmann::json body = {
        {"code", "PGRST000"}, {"details", nullptr}, {"hint", nullptr}, {"message", message}};
    return {status, body.dump(), {{"Content-Type", "application/json; charset=utf-8"}}};
}

const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

constexpr std::chrono::milliseconds kLingerTime{5'000};

} // namespace

struct GuardedServer::Connection {
    enum class Phase { Idle, Request, Answer, Linger };

    int fd = -1;
    std::atomic<std::size_t>* budget = nullptr;
    Phase phase = Phase::Idle;
    Clock::time_point started;    // of the phase
    Clock::time_point deadline;   // of the phase
    std::size_t moved = 0;        // bytes read or written in the phase
    std::string pending;          // bytes read and not yet answered
    std::optional<HttpHead> head; // of the request at the start of `pending`, once checked
    std::size_t reserved = 0;     // bytes of the budget this request's body holds
    bool continue_sent = false;
    bool eof = false; // the client sends no more
    std::string out;  // the answer being written
    std::size_t sent = 0;
    bool close_after = false;
    bool linger = false; // after an early answer, until the client has sent what it meant to
    std::size_t served = 0;
    bool watched = false; // in the waiting room's epoll set
    std::optional<Address> remote, local;

    ~Connection() {
        release();
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
    void release() {
        if (budget && reserved)
            budget->fetch_sub(reserved);
        reserved = 0;
    }
    void enter(Phase next, std::chrono::milliseconds time) {
        phase = next;
        started = Clock::now();
        deadline = started + time;
        moved = 0;
    }
    std::size_t request_bytes() const { return head ? head->head_bytes + head->content_length : 0; }
    bool request_complete() const { return head && pending.size() >= request_bytes(); }
};

namespace {

// One request as the library reads it, from memory, and its answer as the library writes it, into
// memory: the library never waits on the socket.
class MemoryStream : public httplib::Stream {
  public:
    MemoryStream(GuardedServer::Connection& c, std::string_view request) : c_(c), request_(request) {}

    bool is_readable() const override { return taken_ < request_.size(); }
    bool is_writable() const override { return true; }

    ssize_t read(char* ptr, size_t size) override {
        size_t n = std::min(size, request_.size() - taken_);
        std::copy_n(request_.data() + taken_, n, ptr);
        taken_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        // The waiting room already told the client to go on with its body.
        if (c_.continue_sent && c_.out.empty() && std::string_view(ptr, size) == kContinue)
            return static_cast<ssize_t>(size);
        c_.out.append(ptr, size);
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        if (!c_.remote)
            c_.remote = address_of(c_.fd, ::getpeername);
        ip = c_.remote->ip;
        port = c_.remote->port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        if (!c_.local)
            c_.local = address_of(c_.fd, ::getsockname);
        ip = c_.local->ip;
        port = c_.local->port;
    }
    socket_t socket() const override { return c_.fd; }

  private:
    GuardedServer::Connection& c_;
    std::string_view request_;
    std::size_t taken_ = 0;
};

} // namespace

// Every open connection, watched with epoll by the server's worker threads. A worker woken for a
// connection moves what it can without waiting (reads what has arrived, writes what the socket
// takes), answers a request once it is whole, and puts the connection back to wait. One past its
// deadline, or slower than the minimum byte rate, is closed.
class GuardedServer::WaitingRoom {
  public:
    using Answer = std::function<void(Connection&)>;

    WaitingRoom(const ConnectionLimits& limits, Answer answer)
        : limits_(limits), answer_(std::move(answer)), epoll_(::epoll_create1(EPOLL_CLOEXEC)),
          stop_event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        // Never read: once written it wakes every worker, in turn.
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = stop_event_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, stop_event_, &event);
    }

    ~WaitingRoom() {
        stop();
        ::close(epoll_);
        ::close(stop_event_);
    }

    void start() {
        for (std::size_t i = 0; i < std::max<std::size_t>(limits_.workers, 1); ++i)
            threads_.emplace_back([this] { watch(); });
        // Overdue connections are closed on time even while every worker waits on the database.
        threads_.emplace_back([this] { sweep(); });
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                return;
            stopped_ = true;
            waiting_.clear();
        }
        stop_sweep_.notify_all();
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(stop_event_, &one, sizeof(one));
        for (auto& t : threads_)
            t.join();
    }

    // A new connection.
    void admit(std::unique_ptr<Connection> c) {
        c->budget = &buffered_;
        c->enter(Connection::Phase::Idle, limits_.idle_time);
        wait_again(std::move(c));
    }

    HeadCheck head_check;
    std::function<bool(const HttpHead&)> hand_off_wanted;
    HandOff hand_off;
    std::size_t body_limit = std::size_t{8} * 1024 * 1024;

  private:
    enum class Progress { Wait, Gone };

    void watch() {
        for (;;) {
            epoll_event event{};
            int n = ::epoll_wait(epoll_, &event, 1, -1);
            std::unique_ptr<Connection> c;
            {
                std::lock_guard lock(mutex_);
                if (stopped_)
                    return;
                if (n == 1 && event.data.fd != stop_event_)
                    c = take(event.data.fd);
            }
            // Outside the lock: the connection is this worker's alone until it waits again.
            if (c)
                step(std::move(c));
        }
    }

    // Moves the connection on as far as it goes without waiting.
    void step(std::unique_ptr<Connection> c) {
        if (c->phase == Connection::Phase::Linger) {
            if (drained(*c))
                wait_again(std::move(c), EPOLLIN);
            return;
        }
        for (;;) {
            if (c->phase == Connection::Phase::Answer) {
                if (!write_some(*c))
                    return;
                if (c->sent < c->out.size()) {
                    wait_again(std::move(c), EPOLLOUT);
                    return;
                }
                if (c->close_after && c->linger && !c->eof) {
                    // A client still sending a body reads an answer only once its send is done:
                    // closing now would lose the answer. What it sends meanwhile is thrown away.
                    ::shutdown(c->fd, SHUT_WR);
                    c->enter(Connection::Phase::Linger, kLingerTime);
                    c->pending.clear();
                    c->pending.shrink_to_fit();
                    wait_again(std::move(c), EPOLLIN);
                    return;
                }
                if (c->close_after)
                    return;
                c->out.clear();
                c->sent = 0;
                if (c->pending.empty())
                    c->enter(Connection::Phase::Idle, limits_.idle_time);
                else
                    c->enter(Connection::Phase::Request, limits_.request_time);
            }
            if (!read_some(*c))
                return;
            if (!next_request(c)) {
                if (!c) // handed off
                    return;
                if (c->eof && c->phase != Connection::Phase::Answer)
                    return;
                if (c->phase != Connection::Phase::Answer) {
                    wait_again(std::move(c), EPOLLIN);
                    return;
                }
                continue; // an early answer to write
            }
            answer_(*c);
            c->release();
            c->close_after = c->close_after || c->eof || ++c->served >= limits_.requests_per_connection;
            c->enter(Connection::Phase::Answer, limits_.answer_time);
        }
    }

    // Reads and drops what has arrived; false once the client is done, failed, or sent too much.
    bool drained(Connection& c) const {
        char buffer[16 * 1024];
        for (;;) {
            ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n > 0) {
                c.moved += static_cast<size_t>(n);
                if (c.moved > body_limit + limits_.head_bytes)
                    return false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    // Reads what has arrived, but no further than the request at hand needs; false when the
    // connection failed.
    bool read_some(Connection& c) {
        char buffer[16 * 1024];
        while (!c.eof && c.pending.size() < wanted_bytes(c)) {
            std::size_t room = std::min(sizeof(buffer), wanted_bytes(c) - c.pending.size());
            ssize_t n = ::recv(c.fd, buffer, room, MSG_DONTWAIT);
            if (n > 0) {
                if (c.phase == Connection::Phase::Idle)
                    c.enter(Connection::Phase::Request, limits_.request_time);
                c.pending.append(buffer, static_cast<size_t>(n));
                c.moved += static_cast<size_t>(n);
                continue;
            }
            if (n == 0) {
                c.eof = true;
                break;
            }
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        return true;
    }

    // The bytes the connection may hold now: a head (one byte past the most allowed, to tell),
    // or the request whose head has been checked.
    std::size_t wanted_bytes(const Connection& c) const {
        return c.head ? c.request_bytes() : limits_.head_bytes + 1;
    }

    // Whether a whole request is at the start of `pending`, its head checked; otherwise the
    // connection waits for more, has an early answer to write (phase Answer), or was handed off
    // (`c` then empty).
    bool next_request(std::unique_ptr<Connection>& c) {
        if (!c->head) {
            // Empty lines before a request are allowed and ignored.
            auto text = c->pending.find_first_not_of("\r\n");
            c->pending.erase(0, text == std::string::npos ? c->pending.size() : text);
            if (c->pending.find("\r\n\r\n") == std::string::npos) {
                if (c->pending.size() > limits_.head_bytes)
                    refuse(*c, plain_error(431, "the request head is too long"));
                return false;
            }
            if (!checked_head(c))
                return false;
        }
        if (c->request_complete())
            return true;
        if (c->head->header("Expect") == "100-continue" && !c->continue_sent) {
            c->continue_sent = true;
            ::send(c->fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        return false;
    }

    bool checked_head(std::unique_ptr<Connection>& c) {
        auto parsed = parse_head(c->pending);
        if (auto* refused = std::get_if<HeadRefusal>(&parsed)) {
            refuse(*c, plain_error(refused->status, refused->reason));
            return false;
        }
        auto& head = std::get<HttpHead>(parsed);
        if (head_check) {
            if (auto early = head_check(head)) {
                refuse(*c, *early);
                return false;
            }
        }
        if (hand_off_wanted && hand_off_wanted(head)) {
            std::string received = std::move(c->pending);
            int fd = std::exchange(c->fd, -1);
            forget_fd(fd);
            c.reset();
            hand_off(fd, head, std::move(received));
            return false;
        }
        if (head.content_length > body_limit) {
            refuse(*c, plain_error(413, "the request body is larger than " + std::to_string(body_limit) +
                                            " bytes"));
            return false;
        }
        if (buffered_.fetch_add(head.content_length) + head.content_length > limits_.buffered_bytes) {
            buffered_.fetch_sub(head.content_length);
            auto busy = plain_error(503, "the server holds too many request bodies; try again shortly");
            busy.headers.emplace_back("Retry-After", "1");
            refuse(*c, busy);
            return false;
        }
        c->reserved = head.content_length;
        c->continue_sent = false;
        c->head = std::move(head);
        return true;
    }

    // An answer from the head alone; the rest of what the client sends is not read.
    void refuse(Connection& c, const EarlyAnswer& answer) {
        c.out = early_bytes(answer);
        c.sent = 0;
        c.close_after = true;
        c.linger = true;
        c.enter(Connection::Phase::Answer, limits_.answer_time);
    }

    // Writes what the socket takes now; false when the connection failed.
    bool write_some(Connection& c) {
        while (c.sent < c.out.size()) {
            ssize_t n =
                ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                c.sent += static_cast<size_t>(n);
                c.moved += static_cast<size_t>(n);
                continue;
            }
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        return true;
    }

    // Back among the waiting, armed for one worker at a time (the event is disarmed once it is
    // delivered).
    void wait_again(std::unique_ptr<Connection> c, std::uint32_t events = EPOLLIN) {
        std::lock_guard lock(mutex_);
        if (stopped_)
            return;
        if (waiting_.size() >= limits_.connections)
            evict_longest_idle();
        epoll_event event{};
        event.events = events | EPOLLRDHUP | EPOLLONESHOT;
        event.data.fd = c->fd;
        if (::epoll_ctl(epoll_, c->watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c->fd, &event) != 0)
            return;
        c->watched = true;
        waiting_[c->fd] = std::move(c);
    }

    std::unique_ptr<Connection> take(int fd) {
        auto it = waiting_.find(fd);
        if (it == waiting_.end())
            return nullptr; // closed meanwhile
        auto taken = std::move(it->second);
        waiting_.erase(it);
        return taken;
    }

    void forget_fd(int fd) {
        std::lock_guard lock(mutex_);
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    }

    bool too_slow(const Connection& c, Clock::time_point now) const {
        if (c.phase == Connection::Phase::Idle || c.phase == Connection::Phase::Linger)
            return false;
        auto elapsed = now - c.started;
        if (elapsed < limits_.rate_grace)
            return false;
        double seconds = std::chrono::duration<double>(elapsed).count();
        // Waiting for an answer's last bytes to be taken is the client's side only when some are left.
        if (c.phase == Connection::Phase::Answer && c.sent >= c.out.size())
            return false;
        return static_cast<double>(c.moved) < seconds * static_cast<double>(limits_.min_bytes_per_second);
    }

    // Every tenth of a second, on a thread of its own.
    void sweep() {
        std::unique_lock lock(mutex_);
        while (!stop_sweep_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopped_; })) {
            auto now = Clock::now();
            for (auto it = waiting_.begin(); it != waiting_.end();) {
                if (overdue(*it->second, now) || too_slow(*it->second, now))
                    it = forget(it);
                else
                    ++it;
            }
        }
    }

    // Past its deadline; an idle connection whose next request has arrived but waits for a worker
    // is not.
    static bool overdue(const Connection& c, Clock::time_point now) {
        if (c.deadline > now)
            return false;
        char byte = 0;
        return c.phase != Connection::Phase::Idle || ::recv(c.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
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
    Answer answer_;
    int epoll_;
    int stop_event_;
    std::mutex mutex_;
    bool stopped_ = false;
    std::condition_variable stop_sweep_;
    std::atomic<std::size_t> buffered_{0};
    std::map<int, std::unique_ptr<Connection>> waiting_;
    std::vector<std::thread> threads_;
};

GuardedServer::GuardedServer(const ConnectionLimits& limits) : limits_(limits) {
    // The library's own threads only take in new connections; the waiting room's answer them.
    new_task_queue = [] { return new httplib::ThreadPool(2); };
    room_ = std::make_unique<WaitingRoom>(limits_, [this](Connection& c) { answer(c); });
}

GuardedServer::~GuardedServer() {
    shut();
}

void GuardedServer::set_head_check(HeadCheck check) {
    room_->head_check = std::move(check);
}

void GuardedServer::set_body_limit(std::size_t bytes) {
    room_->body_limit = bytes;
    set_payload_max_length(bytes);
}

void GuardedServer::set_hand_off(std::function<bool(const HttpHead&)> wanted, HandOff take) {
    room_->hand_off_wanted = std::move(wanted);
    room_->hand_off = std::move(take);
}

bool GuardedServer::bind(const std::string& host, int port) {
    if (!bind_to_port(host, port))
        return false;
    room_->start();
    return ::listen(svr_sock_, limits_.backlog) == 0;
}

void GuardedServer::shut() {
    room_->stop();
    stop();
}

// Called by the library on one of its threads for each accepted socket: it goes to the room.
bool GuardedServer::process_and_close_socket(socket_t sock) {
    auto c = std::make_unique<Connection>();
    c->fd = sock;
    room_->admit(std::move(c));
    return true;
}

void GuardedServer::answer(Connection& c) {
    std::size_t length = c.request_bytes();
    bool last = c.served + 1 >= limits_.requests_per_connection || c.eof;
    bool closed = false;
    bool ok = false;
    {
        std::string_view request = std::string_view(c.pending).substr(0, length);
        auto whole = without_range(request, *c.head);
        MemoryStream stream(c, whole ? std::string_view(*whole) : request);
        ok = process_request(stream, last, closed, {});
    }
    c.pending.erase(0, length);
    c.head.reset();
    c.continue_sent = false;
    c.sent = 0;
    c.close_after = !ok || closed || last;
}

} // namespace tarvela
