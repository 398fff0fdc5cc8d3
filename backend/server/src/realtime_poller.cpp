#include "realtime_poller.hpp"

#include <libpq-fe.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <optional>

namespace tarvela::realtime {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The reads run as the service role: heads are readable only by their owners under row-level
// security, and the server reads them for every user it has checked the token of.
const char* kSetUp = "set role service_role";
const char* kReadHeads =
    "select owner_id::text, head from public.shop_heads where owner_id = any($1::uuid[])";

struct Result {
    PGresult* result;
    ~Result() { PQclear(result); }
};

// Owners are user ids from checked tokens, which are UUIDs: an array literal of them needs no
// quoting. It still goes as a parameter.
std::string uuid_array(const std::vector<std::string>& owners) {
    std::string out = "{";
    for (const auto& owner : owners) {
        if (out.size() > 1)
            out += ',';
        out += owner;
    }
    return out + "}";
}

} // namespace

struct HeadPoller::Connection {
    PGconn* conn = nullptr;
    ~Connection() {
        if (conn)
            PQfinish(conn);
    }
    bool lost() const { return PQstatus(conn) != CONNECTION_OK; }
};

HeadPoller::HeadPoller(std::string conninfo, milliseconds interval, Handlers handlers)
    : conninfo_(std::move(conninfo)), interval_(interval), handlers_(std::move(handlers)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HeadPoller::~HeadPoller() {
    stop();
    ::close(wake_);
}

void HeadPoller::start() {
    thread_ = std::thread([this] { run(); });
}

void HeadPoller::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof(one));
    if (thread_.joinable())
        thread_.join();
}

void HeadPoller::follow(const std::vector<std::string>& owners) {
    if (owners.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        for (const auto& owner : owners) {
            owners_.insert(owner);
            to_read_.push_back(owner);
        }
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof(one));
}

void HeadPoller::unfollow(const std::vector<std::string>& owners) {
    std::lock_guard lock(mutex_);
    for (const auto& owner : owners)
        owners_.erase(owner);
}

bool HeadPoller::stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void HeadPoller::run() {
    milliseconds backoff{100};
    while (!stopping()) {
        Connection connection;
        if (!connect(connection)) {
            pause(backoff);
            backoff = std::min(backoff * 2, milliseconds(5'000));
            continue;
        }
        backoff = milliseconds(100);
        handlers_.connected(true);
        poll(connection);
        handlers_.connected(false);
    }
}

bool HeadPoller::connect(Connection& c) {
    c.conn = PQconnectStart(conninfo_.c_str());
    if (!c.conn || PQstatus(c.conn) == CONNECTION_BAD)
        return false;
    auto deadline = Clock::now() + milliseconds(10'000);
    for (;;) {
        auto state = PQconnectPoll(c.conn);
        if (state == PGRES_POLLING_OK)
            break;
        if (state == PGRES_POLLING_FAILED)
            return false;
        short events = state == PGRES_POLLING_WRITING ? POLLOUT : POLLIN;
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        pollfd fds[2] = {{PQsocket(c.conn), events, 0}, {wake_, POLLIN, 0}};
        if (left.count() <= 0 || stopping())
            return false;
        ::poll(fds, 2, static_cast<int>(left.count()));
    }
    Result set_up{PQexec(c.conn, kSetUp)};
    if (PQresultStatus(set_up.result) != PGRES_COMMAND_OK) {
        std::clog << "tarvela-server: realtime: cannot read heads: " << PQerrorMessage(c.conn);
        return false;
    }
    return true;
}

void HeadPoller::poll(Connection& c) {
    // A read that fails for another reason than the connection (the table not there yet) gives
    // no heads, and is told once per connection.
    bool told = false;
    // Reads the heads of `of`; nothing when the connection is lost.
    auto read = [&](const std::vector<std::string>& of) -> std::optional<std::vector<Head>> {
        std::vector<Head> heads;
        if (of.empty())
            return heads;
        std::string array = uuid_array(of);
        const char* values[] = {array.c_str()};
        Result result{PQexecParams(c.conn, kReadHeads, 1, nullptr, values, nullptr, nullptr, 0)};
        if (PQresultStatus(result.result) != PGRES_TUPLES_OK) {
            if (c.lost())
                return std::nullopt;
            if (!told)
                std::clog << "tarvela-server: realtime: cannot read heads: " << PQerrorMessage(c.conn);
            told = true;
            return heads;
        }
        for (int i = 0; i < PQntuples(result.result); ++i)
            heads.push_back({PQgetvalue(result.result, i, 0), std::stoll(PQgetvalue(result.result, i, 1))});
        return heads;
    };

    // The first read on a connection is of everyone followed, the owners waiting for their first
    // read among them: after a reconnection it finds what moved while the connection was gone.
    {
        std::lock_guard lock(mutex_);
        to_read_.clear();
    }
    auto next = Clock::now();
    while (!stopping()) {
        std::vector<std::string> owners;
        {
            std::lock_guard lock(mutex_);
            owners.swap(to_read_);
        }
        if (!owners.empty()) {
            auto first = read(owners);
            if (!first)
                return;
            handlers_.baseline(std::move(owners), std::move(*first));
            continue;
        }
        auto now = Clock::now();
        if (now < next) {
            pause(std::chrono::duration_cast<milliseconds>(next - now) + milliseconds(1));
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            owners.assign(owners_.begin(), owners_.end());
        }
        auto heads = read(owners);
        if (!heads)
            return;
        handlers_.read(std::move(*heads));
        next = std::max(next + interval_, Clock::now());
    }
}

void HeadPoller::pause(milliseconds time) {
    pollfd wake{wake_, POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(time.count()));
    if (!stopping()) {
        std::uint64_t count;
        [[maybe_unused]] auto taken = ::read(wake_, &count, sizeof(count));
    }
}

} // namespace tarvela::realtime
