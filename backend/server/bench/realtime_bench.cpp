// Benchmark of the realtime sockets: many subscribed clients as the official client behaves
// (a join with one postgres_changes binding, a heartbeat every 25 s), on one Asio thread.
//
//   tarvela_realtime_bench idle URL KEY DATA_DIR SERVER_PID [SOCKETS] [SECONDS]
//     the server's memory and CPU per idle subscribed socket, beside the same server with none
//   tarvela_realtime_bench beside URL KEY DATA_DIR ADMIN_CONNINFO [SUBSCRIBERS] [SECONDS]
//     subscribers held open while each one's head moves once a second (run beside the load test)
//   tarvela_realtime_bench latency URL KEY DATA_DIR ADMIN_CONNINFO [CHANGES]
//     from an entry's write acknowledged to the push of its head received, p50 and p95, beside
//     one small read's round trip (the floor) in the same run
//
// Tokens are signed with the server's secret from DATA_DIR, for users made up here: the channel
// checks the token, not the account.

#include "jwt.hpp"

#include <httplib.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// One tally is shared by all the clients of a run. Its plain ints need no lock because handlers
// and waits both run on the thread that drives the io_context. A client counts once in joined,
// refused or failed when its attempt is settled, which is why the waits add those three up.
struct Tally {
    int joined = 0, refused = 0, pushes = 0, heartbeats = 0, closed = 0, failed = 0;
};

// The fixed 4 and 8 in the template give a version 4 UUID of the standard variant; just the x
// places are drawn. The same seed gives the same ids in the same order.
std::string random_uuid(std::mt19937_64& rng) {
    const char* hex = "0123456789abcdef";
    std::string out = "xxxxxxxx-xxxx-4xxx-8xxx-xxxxxxxxxxxx";
    for (auto& c : out) {
        // 16 divides the range of the 64-bit generator evenly, so the sixteen digits are equally
        // likely.
        if (c == 'x')
            c = hex[rng() % 16];
    }
    return out;
}

// One client: connect, upgrade, join, then read, with a heartbeat every 25 s.
class Client : public std::enable_shared_from_this<Client> {
  public:
    // The tally is held by reference and must outlive every handler that may still run.
    Client(net::io_context& io, Tally& tally, std::string target, std::string join,
           Clock::duration first_beat)
        : ws_(io), timer_(io), tally_(tally), target_(std::move(target)), join_(std::move(join)),
          first_beat_(first_beat) {}

    // Each pending operation captures a shared_ptr to the client, so the object lives as long as
    // something is outstanding. The client must therefore already be owned by a shared_ptr, or
    // shared_from_this throws.
    void start(const tcp::endpoint& at) {
        ws_.next_layer().async_connect(at, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return self->fail();
            self->ws_.async_handshake("127.0.0.1", self->target_,
                                      [self](beast::error_code ec) { ec ? self->fail() : self->joined(); });
        });
    }

    // Ends the client without a WebSocket close frame. Cancelling the timer makes the handler in
    // beat() return without arming again, and closing the socket ends the pending read with an
    // error. That error adds to tally_.closed, so callers must judge the tally before stopping,
    // and must run the io_context afterwards for the handlers to finish.
    void stop() {
        timer_.cancel();
        beast::error_code ignored;
        ws_.next_layer().close(ignored);
    }

  private:
    void joined() {
        // The join goes into the queue first, so it leaves ahead of any heartbeat, even when the
        // first delay is 0 ms.
        send(join_);
        read();
        beat(first_beat_);
    }

    // Arms the timer for one heartbeat; the handler sends it and arms the next, whether or not the
    // last one was answered. With a first delay of 7 s the beats fall at about 7, 32 and 57 s.
    void beat(Clock::duration after) {
        timer_.expires_after(after);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            // The first beat reads [null,"hb1","phoenix","heartbeat",{}]: no join reference, an
            // own reference, then topic, event and an empty payload.
            self->send(R"([null,"hb)" + std::to_string(++self->beats_) + R"(","phoenix","heartbeat",{}])");
            self->beat(25s);
        });
    }

    // Beast allows one write at a time on a stream, so texts wait in outbox_. The text being
    // written stays at the front until it is done, so a size of 1 after the push means that
    // nothing is in flight. A heartbeat queued behind the join makes the size 2, and the join's
    // handler sends it.
    void send(std::string text) {
        outbox_.push_back(std::move(text));
        if (outbox_.size() == 1)
            write();
    }

    void write() {
        ws_.text(true);
        // The buffer points into the front string and does not copy it, so the string may be
        // erased only in the completion handler.
        ws_.async_write(net::buffer(outbox_.front()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            // After a failed write the text stays at the front, so later sends
                            // queue up without starting another write. The broken connection is
                            // counted by the read loop.
                            if (ec)
                                return;
                            self->outbox_.erase(self->outbox_.begin());
                            if (!self->outbox_.empty())
                                self->write();
                        });
    }

    // Keeps one read outstanding by starting the next from the handler. The loop ends at the first
    // error, whoever caused it, and counts that as one closed socket.
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                ++self->tally_.closed;
                return;
            }
            // With exceptions turned off, malformed text gives a discarded value, which is not an
            // array and is passed over below.
            auto frame =
                nlohmann::json::parse(beast::buffers_to_string(self->buffer_.data()), nullptr, false);
            // The flat_buffer appends, so without this the next message would be read onto the end
            // of this one and fail to parse.
            self->buffer_.consume(self->buffer_.size());
            // A frame is [join reference, reference, topic, event, payload]; other shapes are
            // ignored.
            if (frame.is_array() && frame.size() == 5) {
                auto event = frame[3].get<std::string>();
                if (event == "postgres_changes")
                    ++self->tally_.pushes;
                else if (event == "phx_reply" && frame[2] == "phoenix")
                    ++self->tally_.heartbeats;
                else if (event == "phx_reply")
                    ++(frame[4]["status"] == "ok" ? self->tally_.joined : self->tally_.refused);
            }
            self->read();
        });
    }

    // Reached from a failed connect or handshake. There is no retry, and since reading never
    // began, the client does not count as closed too.
    void fail() { ++tally_.failed; }

    websocket::stream<tcp::socket> ws_;
    net::steady_timer timer_;
    Tally& tally_;
    std::string target_;
    std::string join_;
    // Differs between clients, so that their heartbeats do not come in one burst.
    Clock::duration first_beat_;
    beast::flat_buffer buffer_;
    // Texts not yet fully written, oldest first; a non-empty queue means the front one is being
    // written or has failed.
    std::vector<std::string> outbox_;
    int beats_ = 0;
};

struct Server {
    tcp::endpoint endpoint;
    std::string key;
    std::string secret;
};

Server server_of(const std::string& url, const std::string& key, const std::string& data_dir) {
    auto port = std::stoi(url.substr(url.rfind(':') + 1));
    std::ifstream secrets(data_dir + "/secrets.json");
    // A missing or malformed secrets.json throws here, and a missing jwt_secret throws at the
    // lookup below, so no benchmark starts without the secret.
    auto json = nlohmann::json::parse(secrets);
    return {tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), key,
            json.at("jwt_secret").get<std::string>()};
}

// Builds the text of the join frame, with a token signed for this user. The token expires after
// 7200 s, two hours, and nothing here renews it, so a run should stay well within that.
std::string join_for(const Server& server, const std::string& user) {
    auto now = tarvela::unix_now();
    auto token = tarvela::jwt_sign({{"sub", user},
                                    {"role", "authenticated"},
                                    {"aud", "authenticated"},
                                    {"iat", now},
                                    {"exp", now + 7200}},
                                   server.secret);
    // The one binding asks for updates of the row whose owner_id is this user, so each subscriber
    // awaits its own head and pushes can be counted per subscriber.
    nlohmann::json payload = {{"config",
                               {{"broadcast", {{"ack", false}, {"self", false}}},
                                {"presence", {{"key", ""}, {"enabled", false}}},
                                {"postgres_changes",
                                 {{{"event", "UPDATE"},
                                   {"schema", "public"},
                                   {"table", "shop_heads"},
                                   {"filter", "owner_id=eq." + user}}}},
                                {"private", false}}},
                              {"access_token", token}};
    // The same five-part layout that the clients read back. The payload carries the access token
    // beside the config.
    return nlohmann::json::array({"1", "1", "realtime:heads", "phx_join", payload}).dump();
}

// Opens one subscribed client per user, a few at a time, and waits until all have answered.
std::vector<std::shared_ptr<Client>> open_clients(net::io_context& io, Tally& tally, const Server& server,
                                                  const std::vector<std::string>& users,
                                                  std::mt19937_64& rng) {
    // Nothing moves on the network until the caller runs io; the callers wait for the answers with
    // run_until. The vector keeps the clients reachable for stop().
    std::vector<std::shared_ptr<Client>> clients;
    std::string target = "/realtime/v1/websocket?apikey=" + server.key + "&vsn=2.0.0";
    for (const auto& user : users) {
        // A first delay of 0 to 24,999 ms spreads the heartbeats over their period: 1,000 clients
        // give about 40 a second instead of 1,000 at once.
        auto first_beat = std::chrono::milliseconds(rng() % 25'000);
        clients.push_back(std::make_shared<Client>(io, tally, target, join_for(server, user), first_beat));
        clients.back()->start(server.endpoint);
    }
    return clients;
}

struct Usage {
    double cpu_seconds; // user and system time of the process so far
    double rss_kib;
};

// Reads the counters from /proc. If the process is gone the text is empty, rfind gives npos, npos
// + 2 wraps to 1, and substr throws out_of_range, so a wrong pid stops the run.
Usage usage_of(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The process name stands in parentheses and may hold spaces, so splitting begins after the
    // last one. The first field is then the state, field 3 of the line, which puts user time (14)
    // and system time (15) at indexes 11 and 12.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
    double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    // The times are in clock ticks: 250 + 50 ticks at 100 a second are 3 s of CPU.
    double cpu = (std::stod(f.at(11)) + std::stod(f.at(12))) / ticks;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    double rss = 0;
    for (std::string line; std::getline(status, line);) {
        // stod skips the padding and stops at the unit, leaving the number of KiB.
        if (line.starts_with("VmRSS:"))
            rss = std::stod(line.substr(6));
    }
    return {cpu, rss};
}

// Runs the I/O on a thread of its own until `done` holds or `limit` passes.
template <typename Done> bool run_until(net::io_context& io, Done done, Clock::duration limit) {
    // The handlers run on the calling thread, in slices of up to 50 ms, and `done` is tested
    // between slices. So it may read the tally without a lock, and the wait may overrun by about
    // one slice.
    auto deadline = Clock::now() + limit;
    while (!done() && Clock::now() < deadline)
        io.run_for(50ms);
    // Tested once more, so that a condition met in the last slice still counts.
    return done();
}

// Measures the server with no sockets, opens them, then measures again while they idle. Returns 0
// only if every client joined and no socket was closed.
int idle(const Server& server, int pid, int sockets, int seconds) {
    std::mt19937_64 rng(7);
    net::io_context io;
    Tally tally;
    std::printf("realtime idle sockets: %d subscribed clients, a heartbeat each every 25 s, %d s measured\n",
                sockets, seconds);
    auto before = usage_of(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    auto quiet = usage_of(pid);
    // A share of one core: 0.3 CPU seconds over 30 s is 0.01, printed as 1.00 %.
    double baseline = (quiet.cpu_seconds - before.cpu_seconds) / seconds;

    std::vector<std::string> users;
    for (int i = 0; i < sockets; ++i)
        users.push_back(random_uuid(rng));
    auto opened = Clock::now();
    auto clients = open_clients(io, tally, server, users, rng);
    // If some clients do not answer within 120 s the run goes on and the report says so; the
    // result is then 1.
    bool all = run_until(
        io, [&] { return tally.joined + tally.refused + tally.failed >= sockets; }, 120s);
    std::chrono::duration<double> took = Clock::now() - opened;
    // Taken after the joins, so their CPU cost stays out of the idle figure. The memory per socket
    // comes from this sample too: 20,000 KiB growing to 60,000 with 1,000 sockets is 40 KiB each.
    auto subscribed = usage_of(pid);
    // A condition that never holds makes this run for the full time, which keeps heartbeats going
    // and replies read.
    run_until(
        io, [] { return false; }, std::chrono::seconds(seconds));
    auto after = usage_of(pid);
    double busy = (after.cpu_seconds - subscribed.cpu_seconds) / seconds;

    std::printf("joined:          %d of %d in %.1f s (%d refused, %d failed)%s\n", tally.joined, sockets,
                took.count(), tally.refused, tally.failed, all ? "" : " — not all answered");
    std::printf("heartbeats:      %d answered, %d sockets closed by the server\n", tally.heartbeats,
                tally.closed);
    std::printf("memory:          %.0f KiB resident with none, %.0f KiB with %d: %.1f KiB per socket\n",
                quiet.rss_kib, subscribed.rss_kib, sockets, (subscribed.rss_kib - quiet.rss_kib) / sockets);
    std::printf(
        "cpu:             %.2f %% of a core with none, %.2f %% with %d: %.1f µs per socket per second\n",
        baseline * 100, busy * 100, sockets, (busy - baseline) / sockets * 1e6);
    // Must be settled before the stops below, which themselves add to tally.closed.
    bool held = tally.joined == sockets && tally.closed == 0;
    for (auto& c : clients)
        c->stop();
    // Lets the cancelled timers and reads deliver their errors and release their clients.
    io.run_for(1s);
    return held ? 0 : 1;
}

int beside(const Server& server, const std::string& admin, int subscribers, int seconds) {
    std::mt19937_64 rng(11);
    net::io_context io;
    Tally tally;
    std::vector<std::string> users;
    for (int i = 0; i < subscribers; ++i)
        users.push_back(random_uuid(rng));
    // Builds a PostgreSQL array literal such as {id1,id2}. The size is 1 just before the first id,
    // so that one gets no comma; UUIDs need no quoting.
    std::string array = "{";
    for (const auto& u : users)
        array += (array.size() > 1 ? "," : "") + u;
    array += "}";
    PGconn* db = PQconnectdb(admin.c_str());
    // Points into `array`, which must not change from here on.
    const char* values[] = {array.c_str()};
    // Each statement takes the whole id array as its $1, and the same text is passed each time.
    // Success means PGRES_COMMAND_OK, so a statement that returns rows would count as failed.
    auto exec = [&](const char* sql) {
        PGresult* r = PQexecParams(db, sql, 1, nullptr, values, nullptr, nullptr, 0);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        return ok;
    };
    // The heads are inserted only if the users were, and start at 0.
    if (!exec("insert into auth.users (id, email) select id, 'realtime-bench-' || id || '@example.com' "
              "from unnest($1::uuid[]) id") ||
        !exec("insert into public.shop_heads (owner_id, head) select unnest($1::uuid[]), 0")) {
        std::fprintf(stderr, "realtime beside: cannot make the heads: %s", PQerrorMessage(db));
        return 1;
    }
    auto clients = open_clients(io, tally, server, users, rng);
    run_until(
        io, [&] { return tally.joined + tally.refused + tally.failed >= subscribers; }, 60s);
    // Counts only the updates that succeeded, because the number of pushes expected is worked out
    // from it.
    int bumps = 0;
    auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        // One statement moves every subscriber's head by one. The call blocks this thread, so
        // pushes that arrive meanwhile are read in the run_for below, which also paces the rounds.
        if (exec("update public.shop_heads set head = head + 1 where owner_id = any($1::uuid[])"))
            ++bumps;
        io.run_for(1s);
    }
    // Gives the last pushes up to 10 s to arrive. 60 moves with 200 subscribers should bring
    // 12,000.
    run_until(
        io, [&] { return tally.pushes >= bumps * subscribers; }, 10s);
    std::printf("beside the load: %d subscribers joined of %d; %d head moves each; %d of %d pushes arrived; "
                "%d heartbeats answered; %d closed by the server\n",
                tally.joined, subscribers, bumps, tally.pushes, bumps * subscribers, tally.heartbeats,
                tally.closed);
    // The count must match exactly: a push too many fails the run as a lost one does.
    bool held = tally.joined == subscribers && tally.pushes == bumps * subscribers && tally.closed == 0;
    exec("delete from auth.users where id = any($1::uuid[])");
    PQfinish(db);
    for (auto& c : clients)
        c->stop();
    io.run_for(1s);
    return held ? 0 : 1;
}

// Signs the same claims that join_for puts in its token, so the REST calls act as the very user
// whose head is subscribed.
std::string token_for(const Server& server, const std::string& user) {
    auto now = tarvela::unix_now();
    return tarvela::jwt_sign({{"sub", user},
                              {"role", "authenticated"},
                              {"aud", "authenticated"},
                              {"iat", now},
                              {"exp", now + 7200}},
                             server.secret);
}

// Takes a copy to sort, so the caller's order is kept, and rounds to the nearest rank. For 50
// values p95 gives 0.95 × 49 + 0.5 = 47.05, so index 47; p = 1 gives the last. The list must not
// be empty.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.at(static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
}

// One shop's device subscribed to its head while another of its devices writes entries through the
// REST API, one at a time at random moments: from each write's acknowledgement to the push of its
// head. Beside it, the same connection's small read (the shop's head), the floor of any pull.
int latency(const Server& server, const std::string& url, const std::string& admin, int changes) {
    // Seeded afresh, unlike the other modes, so each run has its own user and its own write
    // moments.
    std::mt19937_64 rng(std::random_device{}());
    std::string user = random_uuid(rng);
    PGconn* db = PQconnectdb(admin.c_str());
    const char* values[] = {user.c_str()};
    std::string customer;
    for (const char* sql :
         {"insert into auth.users (id, email) values ($1::uuid, 'realtime-latency-' || $1 || '@example.com')",
          "insert into public.shops (id, shop_name) values ($1, 'Dükan')",
          "insert into public.customers (owner_id, client_id, name) values ($1, 'c1', 'Müştəri') returning "
          "id"}) {
        PGresult* r = PQexecParams(db, sql, 1, nullptr, values, nullptr, nullptr, 0);
        bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        // Only the customer insert returns a row; its id is kept as text and made a number for
        // each entry.
        if (ok && PQntuples(r) == 1)
            customer = PQgetvalue(r, 0, 0);
        PQclear(r);
        if (!ok) {
            std::fprintf(stderr, "realtime latency: cannot make the shop: %s", PQerrorMessage(db));
            return 1;
        }
    }

    net::io_context io;
    websocket::stream<tcp::socket> ws(io);
    ws.next_layer().connect(server.endpoint);
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.handshake("127.0.0.1", "/realtime/v1/websocket?apikey=" + server.key + "&vsn=2.0.0");
    // Sent before the reader thread starts; after this the socket is only read, and no heartbeat
    // is sent on it.
    ws.write(net::buffer(join_for(server, user)));
    std::mutex mutex;
    std::condition_variable arrived;
    bool joined = false;
    std::vector<std::pair<long long, Clock::time_point>> pushes;
    // Blocks in read on a thread of its own, so that a push is timed when it arrives even while
    // the main thread waits on an HTTP call. It ends at the first socket error.
    std::thread reader([&] {
        for (;;) {
            beast::flat_buffer buffer;
            beast::error_code ec;
            ws.read(buffer, ec);
            if (ec)
                return;
            // Taken before parsing and locking, so neither adds to the latency.
            auto at = Clock::now();
            auto frame = nlohmann::json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
            if (!frame.is_array() || frame.size() != 5)
                continue;
            // Guards joined and pushes, which the main thread reads under the same mutex.
            std::lock_guard lock(mutex);
            if (frame[3] == "phx_reply" && frame[4]["status"] == "ok")
                joined = true;
            else if (frame[3] == "postgres_changes")
                pushes.emplace_back(frame[4]["data"]["record"]["head"].get<long long>(), at);
            arrived.notify_all();
        }
    });

    httplib::Client http(url);
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    httplib::Headers headers = {{"apikey", server.key},
                                {"Authorization", "Bearer " + token_for(server, user)}};
    httplib::Headers write_headers = headers;
    // Makes the insert answer with the new row, from which change_no is read below.
    write_headers.emplace("Prefer", "return=representation");
    std::vector<double> acked, sent, floor;
    bool all = true;
    {
        std::unique_lock lock(mutex);
        // Without a join within 10 s the loop is skipped, the clean-up still runs, and the result
        // is 1.
        all = arrived.wait_for(lock, 10s, [&] { return joined; });
    }
    for (int i = 0; i < changes && all; ++i) {
        // Writes at random moments, so that they fall anywhere in the server's read interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 400));
        // Timed on the same kept-alive connection as the write, so it shows what one round trip
        // costs here.
        auto read_start = Clock::now();
        auto read = http.Get("/rest/v1/shop_heads?select=head&owner_id=eq." + user, headers);
        floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - read_start).count());
        nlohmann::json entry = {{"customer_id", std::stoll(customer)},
                                {"owner_id", user},
                                {"client_id", "e" + std::to_string(i)},
                                {"type", "borc"},
                                {"amount", 1},
                                {"tx_date", "2026-07-02"}};
        auto start = Clock::now();
        auto res = http.Post("/rest/v1/transactions?select=change_no", write_headers, entry.dump(),
                             "application/json");
        auto ack = Clock::now();
        if (!read || read->status != 200 || !res || res->status != 201) {
            std::fprintf(stderr, "realtime latency: a request failed\n");
            all = false;
            break;
        }
        long long head = nlohmann::json::parse(res->body)[0]["change_no"].get<long long>();
        std::unique_lock lock(mutex);
        auto pushed = [&]() -> std::optional<Clock::time_point> {
            // Takes the first push, in order of arrival, that covers this entry; it need not match
            // exactly. For change_no 12 with pushes of 11 and 13, the time is that of 13.
            for (const auto& [h, at] : pushes)
                if (h >= head)
                    return at;
            return std::nullopt;
        };
        // The condition is tested before sleeping, so a push that came ahead of the write's answer
        // is found at once.
        if (!arrived.wait_for(lock, 5s, [&] { return pushed().has_value(); })) {
            std::fprintf(stderr, "realtime latency: no push of head %lld within 5 s\n", head);
            all = false;
            break;
        }
        auto at = *pushed();
        // The push can arrive before the HTTP answer has been read. A difference of -3 ms then
        // counts as 0, meaning no wait after the acknowledgement.
        acked.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(at - ack).count()));
        sent.push_back(std::chrono::duration<double, std::milli>(at - start).count());
    }
    beast::error_code ignored;
    // Makes the reader's blocked read return with an error; without it the join below would wait
    // for the server to close.
    ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    reader.join();
    PGresult* r =
        PQexecParams(db, "delete from auth.users where id = $1", 1, nullptr, values, nullptr, nullptr, 0);
    PQclear(r);
    PQfinish(db);
    // Checked after the clean-up, so a failed run removes its user too. It also keeps empty lists
    // away from percentile().
    if (!all || acked.empty())
        return 1;
    std::printf("live latency over %zu changes (one entry written, then its push awaited):\n", acked.size());
    std::printf("  write acknowledged → push received: p50 %.0f ms, p95 %.0f ms, max %.0f ms\n",
                percentile(acked, 0.5), percentile(acked, 0.95), percentile(acked, 1.0));
    std::printf("  write sent → push received:         p50 %.0f ms, p95 %.0f ms\n", percentile(sent, 0.5),
                percentile(sent, 0.95));
    std::printf("  baseline, one small read (the floor): p50 %.1f ms, p95 %.1f ms\n", percentile(floor, 0.5),
                percentile(floor, 0.95));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // All three modes need five arguments; the fifth is a pid for idle and a connection string for
    // the others.
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: tarvela_realtime_bench idle URL KEY DATA_DIR SERVER_PID [SOCKETS] [SECONDS]\n"
                     "       tarvela_realtime_bench beside URL KEY DATA_DIR ADMIN_CONNINFO [SUBSCRIBERS] "
                     "[SECONDS]\n"
                     "       tarvela_realtime_bench latency URL KEY DATA_DIR ADMIN_CONNINFO [CHANGES]\n");
        return 2;
    }
    std::string mode = argv[1];
    auto server = server_of(argv[2], argv[3], argv[4]);
    if (mode == "latency")
        return latency(server, argv[2], argv[5], argc > 6 ? std::stoi(argv[6]) : 50);
    if (mode == "idle")
        return idle(server, std::stoi(argv[5]), argc > 6 ? std::stoi(argv[6]) : 1000,
                    argc > 7 ? std::stoi(argv[7]) : 30);
    // Any mode other than the two above runs as beside.
    return beside(server, argv[5], argc > 6 ? std::stoi(argv[6]) : 200, argc > 7 ? std::stoi(argv[7]) : 60);
}
