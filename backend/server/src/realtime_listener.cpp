/*
 * Runs a thread that holds one PostgreSQL connection, listens for head changes and passes these
 * and the heads it reads to the handlers. run connects and stays in listen until the connection
 * fails or stop is called, then connects again or ends. Other threads reach it through owners_,
 * to_read_ and stopping_, guarded by the mutex, and the eventfd wake_ that interrupts its waits.
 * Handlers run on this thread with the mutex free, so they may call follow and unfollow.
 */
#include "realtime_listener.hpp"

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <optional>

namespace tarvela::realtime {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class Woke { Ready, Timeout, Stopped };

// The channel the database notifies on, with {"owner_id": …, "head": …} for every head change.
constexpr const char* kChannel = "shop_heads";

// The reads run as the service role: heads are readable only by their owners under row-level
// security, and the server reads them for every user it has checked the token of.
const char* kSetUp = "set role service_role; listen shop_heads";
const char* kReadHeads =
    "select owner_id::text, head from public.shop_heads where owner_id = any($1::uuid[])";

// Frees the result on every way out of a scope; PQclear accepts null.
struct Result {
    PGresult* result;
    ~Result() { PQclear(result); }
};

std::optional<Head> head_of(const char* payload) {
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // falls out at the next check.
    auto parsed = nlohmann::json::parse(payload, nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    auto owner = parsed.find("owner_id");
    auto head = parsed.find("head");
    if (owner == parsed.end() || !owner->is_string() || head == parsed.end() || !head->is_number_integer())
        return std::nullopt;
    return Head{owner->get<std::string>(), head->get<long long>()};
}

// Owners are user ids from checked tokens, which are UUIDs: an array literal of them needs no
// quoting. It still goes as a parameter.
std::string uuid_array(const std::vector<std::string>& owners) {
    std::string out = "{";
    for (const auto& owner : owners) {
        // Only the brace is there before the first owner, so no comma precedes it; no owners at
        // all gives "{}".
        if (out.size() > 1)
            out += ',';
        out += owner;
    }
    return out + "}";
}

} // namespace

// Closes the connection at the end of each round of run, also after a failed attempt, since libpq
// wants PQfinish even then.
struct HeadListener::Connection {
    PGconn* conn = nullptr;
    ~Connection() {
        if (conn)
            PQfinish(conn);
    }
    bool lost() const { return PQstatus(conn) != CONNECTION_OK; }
};

// The eventfd keeps its count until it is read, so a wake sent while the thread is not waiting is
// not lost.
HeadListener::HeadListener(std::string conninfo, milliseconds recheck, Handlers handlers)
    : conninfo_(std::move(conninfo)), recheck_(recheck), handlers_(std::move(handlers)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HeadListener::~HeadListener() {
    // The thread polls wake_, so it has to be joined before the descriptor is closed.
    stop();
    ::close(wake_);
}

void HeadListener::start() {
    thread_ = std::thread([this] { run(); });
}

// May be called again, as the thread is then no longer joinable. It must not be called from a
// handler: the thread would be joining itself.
void HeadListener::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof(one));
    if (thread_.joinable())
        thread_.join();
}

void HeadListener::follow(const std::vector<std::string>& owners) {
    if (owners.empty())
        return;
    {
        // The owners are stored before the wake is written, so the woken thread finds them.
        std::lock_guard lock(mutex_);
        for (const auto& owner : owners) {
            owners_.insert(owner);
            to_read_.push_back(owner);
        }
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof(one));
}

// Wakes nobody. An owner still waiting in to_read_ is read once more, so the baseline handler may
// get a head that no one follows now.
void HeadListener::unfollow(const std::vector<std::string>& owners) {
    std::lock_guard lock(mutex_);
    for (const auto& owner : owners)
        owners_.erase(owner);
}

bool HeadListener::stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void HeadListener::run() {
    milliseconds backoff{100};
    while (!stopping()) {
        Connection connection;
        if (!connect(connection)) {
            pause(backoff);
            // The pauses go 100, 200, 400 and so on to 3200 ms, then stay at 5000; a successful
            // connection resets them.
            backoff = std::min(backoff * 2, milliseconds(5'000));
            continue;
        }
        backoff = milliseconds(100);
        handlers_.listening(true);
        listen(connection);
        handlers_.listening(false);
    }
}

bool HeadListener::connect(Connection& c) {
    // Connects without blocking, so that stop can interrupt the wait through wake_.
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
        // The socket is asked for in each round because libpq may change it while connecting, for
        // example when it tries another address.
        pollfd fds[2] = {{PQsocket(c.conn), events, 0}, {wake_, POLLIN, 0}};
        if (left.count() <= 0 || stopping())
            return false;
        ::poll(fds, 2, static_cast<int>(left.count()));
    }
    // Listening starts before listen reads any head, so a change committed after that read still
    // arrives as a notification. PQexec runs both statements in one transaction and stops at the
    // first error, so one status covers both.
    Result set_up{PQexec(c.conn, kSetUp)};
    if (PQresultStatus(set_up.result) != PGRES_COMMAND_OK) {
        std::clog << "tarvela-server: realtime: cannot listen: " << PQerrorMessage(c.conn);
        return false;
    }
    return true;
}

void HeadListener::listen(Connection& c) {
    // The heads of everyone followed, with the owners already waiting to be read among them.
    std::vector<std::string> owners;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock that copies owners_: those waiting are covered by the full
        // read, and anyone followed later is queued again.
        to_read_.clear();
        owners.assign(owners_.begin(), owners_.end());
    }
    // Reads the heads of `owners`; nothing when the connection is lost. A read that fails for
    // another reason (the table not there yet) gives no heads: notifications still come.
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
            std::clog << "tarvela-server: realtime: cannot read heads: " << PQerrorMessage(c.conn);
            return heads;
        }
        for (int i = 0; i < PQntuples(result.result); ++i)
            heads.push_back({PQgetvalue(result.result, i, 0), std::stoll(PQgetvalue(result.result, i, 1))});
        return heads;
    };
    auto notifications = [&] {
        // Returns only what libpq has already taken in, whether through PQconsumeInput or during a
        // query.
        while (PGnotify* notice = PQnotifies(c.conn)) {
            if (std::string(notice->relname) == kChannel) {
                if (auto head = head_of(notice->extra))
                    handlers_.notified(*head);
            }
            PQfreemem(notice);
        }
    };

    auto heads = read(owners);
    if (!heads)
        return;
    handlers_.reread(std::move(*heads));
    auto next_check = Clock::now() + recheck_;
    for (;;) {
        // Has to come before the wait: notifications that came in with a query's answer are no
        // longer on the socket and would not wake poll.
        notifications();
        std::vector<std::string> fresh;
        {
            std::lock_guard lock(mutex_);
            // Takes the whole list at once, so the query runs without the mutex and follow never
            // waits for the database.
            fresh.swap(to_read_);
        }
        if (!fresh.empty()) {
            auto first = read(fresh);
            if (!first)
                return;
            handlers_.baseline(std::move(*first));
            continue; // the read may have brought notifications
        }
        // Held at zero or above, because a negative timeout makes poll wait without end.
        auto left =
            std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(next_check - Clock::now()));
        pollfd fds[2] = {{PQsocket(c.conn), POLLIN, 0}, {wake_, POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (stopping())
            return;
        // An interrupted wait goes on: revents are still zero, so the blocks below do nothing and
        // the loop starts another round.
        if (ready < 0 && errno != EINTR)
            return;
        // One read resets the count however many wakes were written; left alone, it would make
        // every poll return at once. It comes before the next swap of to_read_, so an owner queued
        // after that swap wakes the loop again.
        if (fds[1].revents) {
            std::uint64_t count;
            [[maybe_unused]] auto taken = ::read(wake_, &count, sizeof(count));
        }
        // Zero means trouble with the connection; returning lets run open a new one.
        if (fds[0].revents && PQconsumeInput(c.conn) == 0)
            return;
        // Everyone is read again only when a wait runs out. Other wakes leave next_check as it is,
        // so the next wait covers just the time that remains.
        if (ready == 0) {
            {
                std::lock_guard lock(mutex_);
                owners.assign(owners_.begin(), owners_.end());
            }
            auto again = read(owners);
            if (!again)
                return;
            handlers_.reread(std::move(*again));
            next_check = Clock::now() + recheck_;
        }
    }
}

// Waits on wake_, so stop ends the pause early, and so does follow. The count is then taken, or
// the next pause would end at once; the followed owner is not lost, since a new connection begins
// by reading all of owners_.
void HeadListener::pause(milliseconds time) {
    pollfd wake{wake_, POLLIN, 0};
    ::poll(&wake, 1, static_cast<int>(time.count()));
    if (!stopping()) {
        std::uint64_t count;
        [[maybe_unused]] auto taken = ::read(wake_, &count, sizeof(count));
    }
}

} // namespace tarvela::realtime
