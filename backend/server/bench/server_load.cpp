// Load test for tarvela-server: clients doing what the app does (sign-in, full load, new customers
// and entries written as idempotent upserts, updates, voids, and writes sent again as a replay does)
// while slow and idle sockets are held open and one client keeps failing sign-ins; first quietly,
// then for as long again under attack: 200 sockets sending a body a byte at a time, 40 connections
// sending reads and never reading the answers, one account signed in over and over from another
// address, and 8 heavy reads of a large shop at once. Reports requests per second, p50 and p99
// latency and errors of both halves side by side and the server's peak memory, then checks in the
// database that every write the server acknowledged is there exactly once. Exits 1 on any
// unexpected answer or any acknowledged write missing or doubled; with TARVELA_LOAD_JUDGE_FIGURES
// set (the benchmark), also on a p99 under attack over 3 times the quiet one or memory over the
// bound.
//
// usage: tarvela_server_load URL PUBLISHABLE_KEY ADMIN_CONNINFO [SECONDS] [CLIENTS]
// The server's process id in TARVELA_LOAD_SERVER_PID lets it read the server's memory.

#include "db.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

using namespace tarvela;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Slow and idle sockets are held in both halves of the run; the slow bodies, non-reading
// connections and heavy reads below them belong to the attacked half only.
constexpr int kSlowSockets = 10;
constexpr int kIdleSockets = 10;
constexpr int kSlowBodies = 200;
constexpr int kNonReaders = 40;
constexpr int kHeavyReads = 8;
// Compared with the highest resident memory sampled over both halves. Passing it always prints a
// message, but changes the exit code only when the figures are judged.
constexpr double kMemoryBoundMiB = 512;
// With a quiet p99 of 20 ms, a p99 under attack of up to 60 ms still passes.
constexpr double kP99Factor = 3;

// The query names no owner: the bearer token is all in the request that tells one shop from
// another. The text is also pasted unescaped into raw request lines by head_of, so it must stay
// free of spaces.
const char* kLedgerRead = "/rest/v1/customers?select=id,client_id,name,phone,debt_limit,debt,deleted_at,"
                          "transactions(id,client_id,type,amount,note,tx_date,voided)&deleted_at=is.null"
                          "&order=id.asc";

// What every client saw, gathered at the end.
struct Tally {
    // Held only while a shopkeeper hands over its own figures at the end of its run, so taking it
    // does not disturb the latencies being measured.
    std::mutex mutex;
    std::map<std::string, std::vector<double>> latencies_ms; // by kind of request
    std::map<std::string, int> errors;                       // "what: status" → how often
    int waits = 0;                                           // 429 from a busy hash pool, retried
    // Merges by kind of request: lists are appended unsorted, counts are summed. The percentiles
    // need sorted lists, which Phase::summarize provides once the threads have been joined.
    void add(const std::map<std::string, std::vector<double>>& mine,
             const std::map<std::string, int>& my_errors, int my_waits) {
        std::lock_guard lock(mutex);
        for (const auto& [what, list] : mine)
            latencies_ms[what].insert(latencies_ms[what].end(), list.begin(), list.end());
        for (const auto& [what, n] : my_errors)
            errors[what] += n;
        waits += my_waits;
    }
};

// The writes one client had acknowledged: what must be in the database afterwards.
struct Acknowledged {
    // An id is added only after a 2xx answer, so a write whose answer was lost is not demanded of
    // the database later.
    std::vector<std::string> customers; // client ids
    std::vector<std::string> entries;
    // May hold the same id twice, since an entry already voided can be picked again. The database
    // check only asks whether any listed entry is not voided, so repeats do no harm.
    std::vector<std::string> voided;
    // Overwritten by each acknowledged update. This gives the right final value because a customer
    // is updated by the one shopkeeper that created it, one request after another.
    std::map<long long, double> limits; // customer id → the last limit written
    std::size_t replays = 0;
    std::size_t updates = 0;
};

// One client's view of the server: a kept-alive connection, the current token and its own figures.
// Nothing here is locked, so each thread makes its own object and merges the figures afterwards,
// if they are to count at all.
class Api {
  public:
    // `until` does not stop requests by itself; only send_password looks at it, to give up
    // retrying. The callers' loops must check the time themselves.
    Api(const std::string& url, const std::string& key, Clock::time_point until)
        : http_(url), key_(key), until_(until) {
        http_.set_keep_alive(true);
        http_.set_tcp_nodelay(true);
        // An answer that stalls for longer than this is recorded as "no answer" and so counts as
        // an error, while its waiting time still enters the latencies.
        http_.set_read_timeout(60);
        http_.set_connection_timeout(10);
    }

    struct Answer {
        int status = 0; // 0: no answer
        json body;
    };

    // Times one request and files the latency under `what`, whether or not an answer came. A
    // transport failure is counted here and returned as status 0; a status outside 2xx is left for
    // ok() to count, because some callers expect one.
    Answer send(const std::string& what, const std::string& method, const std::string& path,
                const std::string& body = "", const std::string& prefer = "") {
        // Before a sign-up or sign-in has set the token, the publishable key doubles as the bearer
        // token.
        httplib::Headers headers = {{"apikey", key_},
                                    {"Authorization", "Bearer " + (token.empty() ? key_ : token)}};
        if (!prefer.empty())
            headers.emplace("Prefer", prefer);
        auto start = Clock::now();
        // Any method other than GET and PATCH goes out as a POST.
        httplib::Result res = method == "GET"     ? http_.Get(path, headers)
                              : method == "PATCH" ? http_.Patch(path, headers, body, "application/json")
                                                  : http_.Post(path, headers, body, "application/json");
        latencies[what].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        Answer answer;
        if (!res) {
            errors[what + ": no answer (" + httplib::to_string(res.error()) + ")"]++;
            return answer;
        }
        answer.status = res->status;
        // Parsing without exceptions turns an empty or non-JSON body into a discarded value
        // instead of throwing. Callers therefore look into the body only after ok() has accepted
        // the status.
        answer.body = json::parse(res->body, nullptr, false);
        return answer;
    }

    // An answer outside 2xx counts as an error unless the caller expected it.
    bool ok(const std::string& what, const Answer& answer) {
        if (answer.status >= 200 && answer.status < 300)
            return true;
        // Status 0 is skipped because send() has already counted the missing answer, or because
        // send_password gave up at the end of the run, which is no error. Counting it here would
        // report one failure twice.
        if (answer.status != 0)
            errors[what + ": " + std::to_string(answer.status)]++;
        return false;
    }

    // Sends a password request again while the server says its hashing is busy (429), as a person
    // trying again would; those answers are counted apart.
    Answer send_password(const std::string& what, const std::string& path, const std::string& body) {
        // Each attempt goes through send(), so a refused one adds its own latency to the list.
        // Only the final answer reaches the caller, and with it the error count.
        for (;;) {
            auto answer = send(what, "POST", path, body);
            if (answer.status != 429)
                return answer;
            if (Clock::now() >= until_)
                return {}; // the run is over: not an answer to count

            waits++;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::string token;
    std::map<std::string, std::vector<double>> latencies;
    std::map<std::string, int> errors;
    int waits = 0;

  private:
    httplib::Client http_;
    std::string key_;
    Clock::time_point until_;
};

// Sixteen hex digits, padded with zeros, plus the terminating null fill the 17 bytes. The fixed
// width lets callers cut pieces out of it, and the absence of commas and quotes lets array_literal
// join ids unescaped.
std::string random_hex(std::mt19937_64& random) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

// On failure the old token stays in place, so the caller can carry on with the session it had.
bool sign_in(Api& api, const std::string& email, const std::string& password) {
    auto answer = api.send_password("sign-in", "/auth/v1/token?grant_type=password",
                                    json{{"email", email}, {"password", password}}.dump());
    if (!api.ok("sign-in", answer))
        return false;
    api.token = answer.body.value("access_token", "");
    return true;
}

struct Shop {
    std::string email;
    std::string password;
    std::string uid;
    std::string token;
};

// An account with its shop, made before the clock starts: sign-ups hash a password each, on
// purpose slowly, and fifty at once would only measure the hashing queue.
std::optional<Shop> open_shop(const std::string& url, const std::string& key, int index) {
    // Seeded with the index alone, so an index gives the same email and password on each run. Two
    // shops of one run must therefore have different indexes.
    std::mt19937_64 random(index);
    // The deadline only bounds the retries while hashing is busy; ten minutes leaves room for many
    // sign-ups queued at once. The figures this object gathers are dropped with it, so set-up
    // stays out of the results.
    Api api(url, key, Clock::now() + std::chrono::minutes(10));
    Shop shop{"load-" + std::to_string(index) + "-" + random_hex(random) + "@tarvela.test",
              "pw-" + random_hex(random), "", ""};
    auto made = api.send_password("sign-up", "/auth/v1/signup",
                                  json{{"email", shop.email}, {"password", shop.password}}.dump());
    if (!api.ok("sign-up", made))
        return std::nullopt;
    // The token is set before the shop row is sent, as that request has to go out as the new
    // account and no longer with the bare key.
    shop.token = api.token = made.body.value("access_token", "");
    shop.uid = made.body["user"].value("id", "");
    auto row = api.send("shop", "POST", "/rest/v1/shops",
                        json{{"id", shop.uid},
                             {"shop_name", "Yük " + std::to_string(index)},
                             {"email", shop.email},
                             {"full_name", ""}}
                            .dump());
    if (!api.ok("shop", row))
        return std::nullopt;
    return shop;
}

// One simulated shopkeeper until `until`: the app's calls in a seeded mix, and one sign-in with the
// password at a moment of its own.
// `seed` differs between runs of one client, so each run makes new client ids.
void shopkeeper(const std::string& url, const std::string& key, unsigned seed, const Shop& shop,
                Clock::time_point until, Tally& tally, Acknowledged& acked) {
    std::mt19937_64 random(seed);
    Api api(url, key, until);
    api.token = shop.token;
    const std::string& uid = shop.uid;
    auto run = until - Clock::now();
    // A random point in thousandths of the run spreads the shopkeepers' password hashing over
    // time. In a run of 60 s, a draw of 250 gives a sign-in 15 s after the start.
    auto sign_in_at = Clock::now() + run * static_cast<double>(random() % 1000) / 1000;
    bool signed_in = false;

    // Starts empty in each run, so a shopkeeper works only on customers it created in this half.
    // That keeps the customer ids in `limits` distinct between shopkeepers and between halves.
    std::vector<long long> customer_ids;
    std::vector<std::pair<std::string, std::string>> sent; // (path, body) of acknowledged inserts
    const std::string upsert_customers = "/rest/v1/customers?on_conflict=owner_id,client_id&select=id";
    const std::string upsert_entries = "/rest/v1/transactions?on_conflict=owner_id,client_id";
    const std::string ignore = "resolution=ignore-duplicates,return=representation";
    while (Clock::now() < until) {
        if (!signed_in && Clock::now() >= sign_in_at) {
            // The result is not needed: a refusal is counted in the errors by ok(), and the setup
            // token still serves the requests that follow.
            sign_in(api, shop.email, shop.password);
            signed_in = true;
        }
        // Out of 100 rolls: 10 new customers, 35 entries, 15 updates, 8 voids, 12 replays and 20
        // full loads. Without a customer each roll makes one first; a void roll with no entry yet
        // falls through to the replay branch.
        int roll = static_cast<int>(random() % 100);
        if (roll < 10 || customer_ids.empty()) {
            std::string client_id = "c-" + random_hex(random);
            json body = json::array({{{"owner_id", uid},
                                      {"client_id", client_id},
                                      {"name", "Müştəri " + client_id.substr(2, 4)},
                                      {"phone", "050"},
                                      {"debt_limit", 100},
                                      {"debt", 0}}});
            auto answer = api.send("new customer", "POST", upsert_customers, body.dump(), ignore);
            // The id is needed for later entries and updates, so a single returned row is required
            // as well as a good status. Id, client id and replay copy are stored together, hence
            // `sent` is never empty once there is a customer.
            if (api.ok("new customer", answer) && answer.body.size() == 1) {
                customer_ids.push_back(answer.body[0].value("id", 0LL));
                acked.customers.push_back(client_id);
                sent.emplace_back(upsert_customers, body.dump());
            }
        } else if (roll < 45) {
            std::string client_id = "t-" + random_hex(random);
            long long customer = customer_ids[random() % customer_ids.size()];
            // The amount lies between 1.00 and 50.99: a draw of 1250 gives 1 + 12.50 = 13.50.
            // About two entries in three are "borc", which the debt check adds; the others are
            // subtracted.
            json body = json::array({{{"customer_id", customer},
                                      {"owner_id", uid},
                                      {"client_id", client_id},
                                      {"type", random() % 3 ? "borc" : "odenis"},
                                      {"amount", 1 + static_cast<double>(random() % 5000) / 100},
                                      {"note", "Ərzaq"},
                                      {"tx_date", "2026-07-01"},
                                      {"voided", false}}});
            // Entries are later found by client_id, so no returned row is needed, unlike for
            // customers. The id is kept only after the acknowledgement.
            if (api.ok("new entry", api.send("new entry", "POST", upsert_entries, body.dump(),
                                             "resolution=ignore-duplicates,return=minimal"))) {
                acked.entries.push_back(client_id);
                sent.emplace_back(upsert_entries, body.dump());
            }
        } else if (roll < 60) {
            long long customer = customer_ids[random() % customer_ids.size()];
            // The page sends the debt it computed as well; the database keeps the entries' sum.
            double value = static_cast<double>(random() % 100000) / 100;
            // The same number goes out as limit and as debt. Only the limit is remembered for
            // checking; the debt column is compared with the entries' sum at the end, which would
            // expose a sent debt that had been stored.
            if (api.ok("update",
                       api.send("update", "PATCH", "/rest/v1/customers?id=eq." + std::to_string(customer),
                                json{{"debt_limit", value}, {"debt", value}}.dump()))) {
                acked.limits[customer] = value;
                acked.updates++;
            }
        } else if (roll < 68 && !acked.entries.empty()) {
            // Picked from acknowledged entries only, so the row must exist by the time it is
            // voided.
            std::string client_id = acked.entries[random() % acked.entries.size()];
            if (api.ok("void", api.send("void", "PATCH", "/rest/v1/transactions?client_id=eq." + client_id,
                                        R"({"voided":true})")))
                acked.voided.push_back(client_id);
        } else if (roll < 80 && !sent.empty()) {
            // A write sent again, as a replay after a lost answer does: nothing may be doubled.
            const auto& [path, body] = sent[random() % sent.size()];
            // The Prefer header has to match the first sending, or the repeated request would not
            // be the same one. A replay adds no id to the acknowledged lists: if it made a second
            // row, the row count would exceed the id count.
            std::string prefer =
                path == upsert_customers ? ignore : "resolution=ignore-duplicates,return=minimal";
            if (api.ok("replay", api.send("replay", "POST", path, body, prefer)))
                acked.replays++;
        } else {
            // A full load is two requests, each timed on its own under the same name, so it adds
            // two to the request count.
            api.ok("full load", api.send("full load", "GET", kLedgerRead));
            api.ok("full load", api.send("full load", "GET", "/rest/v1/shops?select=*&id=eq." + uid));
        }
    }
    tally.add(api.latencies, api.errors, api.waits);
}

// A client that keeps guessing one account's password: answered 400, then 429 once limited.
struct Guesses {
    std::map<int, int> statuses;
};

// Uses send() and not send_password, because the 429 that others wait out is the very answer
// looked for here. The figures in this Api are not added to the tally, so refused guesses count
// neither as errors nor as latencies; only the statuses are kept.
void guesser(const std::string& url, const std::string& key, Clock::time_point until, Guesses& out) {
    Api api(url, key, until);
    // The process id is the same in both halves, so both guess at one account. The sign-up's
    // answer is not examined, since in the second half the address has already been signed up.
    std::string email = "victim-" + std::to_string(::getpid()) + "@tarvela.test";
    api.send("victim", "POST", "/auth/v1/signup",
             json{{"email", email}, {"password", "the-right-one"}}.dump());
    for (int i = 0; Clock::now() < until; ++i) {
        auto answer = api.send("guess", "POST", "/auth/v1/token?grant_type=password",
                               json{{"email", email}, {"password", "guess-" + std::to_string(i)}}.dump());
        out.statuses[answer.status]++;
        // The pause caps the guessing at about ten attempts a second, less the time each answer
        // takes.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Sockets that send part of a request a byte at a time, and sockets that send nothing; each is
// opened again as soon as the server closes it.
struct SocketFigures {
    // Plain integers suffice, as only the thread in hold_sockets writes them and they are read
    // after it has been joined.
    int opened = 0;
    int closed_by_server = 0;
};

// Connects to the loopback address whatever host the URL names; only the port is taken from the
// URL. The server must therefore listen on this machine.
int open_socket(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void hold_sockets(int port, Clock::time_point until, SocketFigures& out) {
    // The first kSlowSockets places are the slow ones, the rest idle; an index keeps its role when
    // its socket is replaced. A place holding -1 is opened on the next pass.
    std::vector<int> fds(kSlowSockets + kIdleSockets, -1);
    auto next_byte = Clock::now();
    while (Clock::now() < until) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i] >= 0)
                continue;
            fds[i] = open_socket(port);
            if (fds[i] < 0)
                continue;
            out.opened++;
            if (static_cast<int>(i) < kSlowSockets) {
                // The header line is left open and the blank line that would end the request is
                // not sent, so each later "a" only lengthens the X-Slow value.
                std::string start = "GET /rest/v1/customers HTTP/1.1\r\nHost: x\r\nX-Slow: ";
                ::send(fds[i], start.data(), start.size(), MSG_NOSIGNAL);
            }
        }
        // Passes run about every 100 ms to notice closed sockets soon, but a byte goes out only
        // every three seconds. The decision is made once per pass so that the slow sockets all get
        // their byte in the same one.
        bool trickle = Clock::now() >= next_byte;
        if (trickle)
            next_byte = Clock::now() + std::chrono::seconds(3);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i] < 0)
                continue;
            pollfd p{fds[i], POLLIN, 0};
            char buffer[512];
            // A poll with no timeout keeps one quiet socket from holding up the others. Readable
            // with 0 or fewer bytes received means closed or broken; if the server sent an answer
            // before closing, that is read first and the close is seen on a later pass.
            bool gone = ::poll(&p, 1, 0) > 0 && ::recv(fds[i], buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
            if (!gone && trickle && static_cast<int>(i) < kSlowSockets)
                gone = ::send(fds[i], "a", 1, MSG_NOSIGNAL) < 0;
            if (gone) {
                ::close(fds[i]);
                fds[i] = -1;
                out.closed_by_server++;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

// ---- the attack -------------------------------------------------------------------------------

// A socket from `from` (any address of 127.0.0.0/8) to the server; -1 when it could not connect.
int open_socket_from(int port, const char* from) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Shared by the attack threads of the second half. The atomics are counted directly; the maps must
// be changed through count(), since eight heavy readers write to one of them at once. Reading them
// without the lock is fine after the threads have been joined.
struct AttackFigures {
    std::atomic<int> slow_bodies_closed{0};
    std::atomic<int> non_readers_opened{0};
    std::map<int, int> sign_in_loop; // status → how often
    std::map<int, int> heavy_reads;
    std::mutex mutex;
    void count(std::map<int, int>& into, int status) {
        std::lock_guard lock(mutex);
        into[status]++;
    }
};

// Stops after the Content-Length line without the blank line, so that a caller can add headers
// such as Connection: close. The caller must then append the closing "\r\n", and `length` must
// equal the body's size in bytes for the request to be complete.
std::string head_of(const std::string& method, const std::string& path, int port, const std::string& key,
                    const std::string& token, std::size_t length) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\napikey: " + key + "\r\nAuthorization: Bearer " + (token.empty() ? key : token) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) + "\r\n";
}

// Sockets that send a body a byte a tenth of a second, opened again as soon as the server closes one.
void slow_bodies(int port, const std::string& key, const std::string& token, Clock::time_point until,
                 AttackFigures& out) {
    std::vector<int> fds(kSlowBodies, -1);
    // At one byte per pass of about 100 ms, the announced 100,000 bytes would take some 10,000 s,
    // so the body stays unfinished for any ordinary length of run.
    std::string head = head_of("POST", "/rest/v1/customers", port, key, token, 100000) + "\r\n";
    while (Clock::now() < until) {
        for (int& fd : fds) {
            // A free place is refilled and gets the complete head at once; from then on only body
            // bytes follow. If connecting fails, the place stays at -1 and is tried again on the
            // next pass.
            if (fd < 0 && (fd = open_socket_from(port, "127.0.0.4")) >= 0)
                ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            if (fd < 0)
                continue;
            pollfd p{fd, POLLIN, 0};
            char buffer[512];
            // Looks for a close first and sends the next body byte only if none was seen.
            // MSG_DONTWAIT on both calls keeps a single socket from stalling the other 199.
            bool gone = (::poll(&p, 1, 0) > 0 && ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) ||
                        ::send(fd, "{", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0;
            if (gone) {
                ::close(fd);
                fd = -1;
                out.slow_bodies_closed++;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Connections that send fifty ledger reads back to back and never read; each is replaced every
// five seconds.
void non_readers(int port, const std::string& key, const std::string& token, Clock::time_point until,
                 AttackFigures& out) {
    std::string reads;
    // Joined into one buffer, so the requests reach the server pipelined and their answers pile up
    // on a connection that nobody reads.
    for (int i = 0; i < 50; ++i)
        reads += head_of("GET", kLedgerRead, port, key, token, 0) + "\r\n";
    std::vector<int> fds(kNonReaders, -1);
    while (Clock::now() < until) {
        for (int& fd : fds) {
            if (fd >= 0)
                ::close(fd);
            // The send must not block: with the answers unread, the server may stop taking
            // requests, and a waiting send would hang this thread. Whatever part fits into the
            // socket buffer is enough.
            if ((fd = open_socket_from(port, "127.0.0.5")) >= 0) {
                ::send(fd, reads.data(), reads.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                // Counts replacements too. In a half of 60 s there are about 12 rounds of 40
                // connections, so roughly 480 when each one connects.
                out.non_readers_opened++;
            }
        }
        auto next = Clock::now() + std::chrono::seconds(5);
        // Sleeping in short steps lets the thread end soon after `until` instead of finishing its
        // five seconds, which would lengthen the measured half.
        while (Clock::now() < std::min(next, until))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

// One request on a connection of its own from `from`; the answer's status, 0 for none.
int exchange_from(int port, const char* from, const std::string& request) {
    // Reads until the server closes the connection, so the request must carry Connection: close;
    // otherwise the call lasts until the receive timeout.
    int fd = open_socket_from(port, from);
    if (fd < 0)
        return 0;
    // The 30 s apply to each single recv, not to the whole answer: a slow reply that keeps
    // arriving is still read to its end.
    timeval wait{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[64 * 1024];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // "HTTP/1.1 " is nine characters long, so the number starts at offset 9: "HTTP/1.1 200 OK"
    // gives 200. A reply cut off after its status line still yields its status.
    return reply.starts_with("HTTP/1.1 ") ? std::atoi(reply.c_str() + 9) : 0;
}

// One account signed in with its right password, over and over, from an address of its own.
void sign_in_loop(int port, const std::string& key, const Shop& shop, Clock::time_point until,
                  AttackFigures& out) {
    std::string body = json{{"email", shop.email}, {"password", shop.password}}.dump();
    // The request is the same each time and is built once. The empty token makes head_of use the
    // key as bearer, as a client not yet signed in does.
    std::string request = head_of("POST", "/auth/v1/token?grant_type=password", port, key, "", body.size()) +
                          "Connection: close\r\n\r\n" + body;
    while (Clock::now() < until)
        out.count(out.sign_in_loop, exchange_from(port, "127.0.0.2", request));
}

// The largest read the app makes, of a large shop, over and over.
void heavy_read(int port, const std::string& key, const std::string& token, Clock::time_point until,
                AttackFigures& out) {
    // Eight threads run this loop, each with one request open at a time, so at most eight of these
    // reads are under way together.
    std::string request = head_of("GET", kLedgerRead, port, key, token, 0) + "Connection: close\r\n\r\n";
    while (Clock::now() < until)
        out.count(out.heavy_reads, exchange_from(port, "127.0.0.3", request));
}

// A shop of 1,000 customers with 20 entries each, for the heavy reads.
bool fill_large_shop(const std::string& url, const std::string& key, const Shop& shop) {
    Api api(url, key, Clock::now() + std::chrono::minutes(10));
    api.token = shop.token;
    json customers = json::array();
    for (int i = 0; i < 1000; ++i) {
        customers.push_back({{"owner_id", shop.uid},
                             {"client_id", "big-" + std::to_string(i)},
                             {"name", "Böyük " + std::to_string(i)},
                             {"phone", "050"},
                             {"debt_limit", 100},
                             {"debt", 0}});
    }
    // Asks for the new rows back, because the entries need the ids the database gave the
    // customers.
    auto made = api.send("large shop", "POST", "/rest/v1/customers?select=id", customers.dump(),
                         "return=representation");
    if (!api.ok("large shop", made))
        return false;
    // One request per round, with one entry for each customer, gives 20 requests of 1,000 entries
    // instead of a single body of 20,000. Round and customer id together keep the client ids
    // apart, as in "big-3-17".
    for (int round = 0; round < 20; ++round) {
        json entries = json::array();
        for (const auto& customer : made.body) {
            entries.push_back({{"customer_id", customer.value("id", 0LL)},
                               {"owner_id", shop.uid},
                               {"client_id", "big-" + std::to_string(round) + "-" +
                                                 std::to_string(customer.value("id", 0LL))},
                               {"type", "borc"},
                               {"amount", 12.5},
                               {"note", "Ərzaq"},
                               {"tx_date", "2026-07-01"},
                               {"voided", false}});
        }
        if (!api.ok("large shop", api.send("large shop", "POST", "/rest/v1/transactions", entries.dump())))
            return false;
    }
    return true;
}

// The server's resident memory in MiB, 0 when unknown.
double server_mib(int pid) {
    if (pid <= 0)
        return 0;
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        // The blank in the format matches any run of white space, so the tab and padding in the
        // status file do no harm. Lines with another label convert nothing and are passed over.
        if (std::sscanf(line, "VmRSS: %lf kB", &kib) == 1)
            break;
    }
    std::fclose(status);
    // The kernel gives the figure in kB of 1,024 bytes, hence the division to reach MiB.
    return kib / 1024;
}

// Writes a PostgreSQL array, such as {c-01,c-02}, or {} for an empty list. Values are not quoted
// or escaped, so only ids without commas, braces, quotes or blanks may be passed.
std::string array_literal(const std::vector<std::string>& values) {
    std::string out = "{";
    for (const auto& v : values)
        out += (out.size() > 1 ? "," : "") + v;
    return out + "}";
}

// Whether each acknowledged write is in the database exactly once; prints what is not.
bool check_database(const std::string& conninfo, const std::vector<Acknowledged>& all) {
    Connection db(conninfo);
    std::vector<std::string> customers, entries, voided;
    std::map<long long, double> limits;
    for (const auto& a : all) {
        customers.insert(customers.end(), a.customers.begin(), a.customers.end());
        entries.insert(entries.end(), a.entries.begin(), a.entries.end());
        voided.insert(voided.end(), a.voided.begin(), a.voided.end());
        // insert() would keep the first value for a repeated id, but none repeats, as each
        // shopkeeper run updates only customers it made itself.
        limits.insert(a.limits.begin(), a.limits.end());
    }
    bool ok = true;
    // Both counts are needed. For three acknowledged ids, one missing gives 2 distinct and 2 rows,
    // while one doubled gives 3 distinct and 4 rows. The search spans all shops, so client ids
    // must be unique across them, which the different seeds provide.
    auto exactly_once = [&](const char* table, const std::vector<std::string>& ids) {
        auto rows = db.exec(std::string("select count(distinct client_id), count(*) from public.") + table +
                                " where client_id = any($1::text[])",
                            {array_literal(ids)});
        auto distinct = std::stoull(rows.rows[0][0].value()), total = std::stoull(rows.rows[0][1].value());
        if (distinct != ids.size() || total != ids.size()) {
            std::printf("  %s: %zu acknowledged, %llu found, %llu rows\n", table, ids.size(),
                        static_cast<unsigned long long>(distinct), static_cast<unsigned long long>(total));
            ok = false;
        }
    };
    exactly_once("customers", customers);
    exactly_once("transactions", entries);
    // "is not true" also catches a null, which a plain comparison with false would leave out.
    auto not_voided =
        db.exec("select count(*) from public.transactions where client_id = any($1::text[]) and "
                "voided is not true",
                {array_literal(voided)});
    if (not_voided.rows[0][0] != "0") {
        std::printf("  voids: %s acknowledged but not voided\n", not_voided.rows[0][0]->c_str());
        ok = false;
    }
    std::size_t wrong_limits = 0;
    for (const auto& [id, limit] : limits) {
        auto row =
            db.exec("select debt_limit::float8 from public.customers where id = $1", {std::to_string(id)});
        // The values sent are whole hundredths, so a tolerance of 0.001 absorbs rounding in the
        // conversions and still tells neighbouring limits apart.
        if (row.rows.empty() || std::abs(std::stod(row.rows[0][0].value_or("nan")) - limit) > 0.001)
            wrong_limits++;
    }
    if (wrong_limits > 0) {
        std::printf("  updates: %zu customers without their last acknowledged limit\n", wrong_limits);
        ok = false;
    }
    // Looks at the whole customers table, not just the acknowledged rows. Voided entries count as
    // 0, and coalesce gives a customer without entries a sum of 0, where sum() alone would yield
    // null.
    auto wrong_debts =
        db.exec("select count(*) from public.customers c where c.debt <> coalesce((select sum(case when "
                "t.voided then 0 "
                "when t.type = 'borc' then t.amount else -t.amount end) from public.transactions t "
                "where t.customer_id = c.id), 0)");
    if (wrong_debts.rows[0][0] != "0") {
        std::printf("  debts: %s customers whose debt is not their entries' sum\n",
                    wrong_debts.rows[0][0]->c_str());
        ok = false;
    }
    return ok;
}

// Needs an ascending list. Takes the element at size × p, rounded down: of 200 values, p99 is the
// one at index 198. The cap at the last index makes p = 1.0 return the maximum; an empty list
// gives 0.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1,
                           static_cast<std::size_t>(static_cast<double>(sorted.size()) * p))];
}

// One half of the run: what the shopkeepers saw, the failing client and the held sockets.
struct Phase {
    Tally tally;
    Guesses guesses;
    SocketFigures sockets;
    double elapsed = 0;
    // Latencies of the different kinds merged into one sorted list; empty until summarize() has
    // run, which the rate and the overall percentiles depend on.
    std::vector<double> all;
    int errors = 0;

    // Call once, after the phase's threads have been joined: it appends to `all` and adds to
    // `errors`, so a second call would double both. It also sorts the list of each kind in place,
    // which the figures by kind rely on.
    void summarize() {
        for (auto& [what, list] : tally.latencies_ms) {
            std::sort(list.begin(), list.end());
            all.insert(all.end(), list.begin(), list.end());
        }
        std::sort(all.begin(), all.end());
        for (const auto& [what, n] : tally.errors)
            errors += n;
    }
    // Counts requests without an answer as well, as they have a latency too. `elapsed` must be set
    // before.
    double rate() const { return static_cast<double>(all.size()) / elapsed; }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: tarvela_server_load URL PUBLISHABLE_KEY ADMIN_CONNINFO [SECONDS] [CLIENTS]\n");
        return 2;
    }
    std::string url = argv[1], key = argv[2], admin = argv[3];
    double seconds = argc > 4 ? std::stod(argv[4]) : 120;
    int clients = argc > 5 ? std::stoi(argv[5]) : 50;
    int port = std::stoi(url.substr(url.rfind(':') + 1));

    std::printf("server load: %d clients for %.0f s, %d slow and %d idle sockets held, one client "
                "failing sign-ins; the second half under attack (%d slow bodies, %d non-reading connections, "
                "a sign-in loop, %d heavy reads)\n",
                clients, seconds, kSlowSockets, kIdleSockets, kSlowBodies, kNonReaders, kHeavyReads);
    std::fflush(stdout);
    // Sized before the threads start, so each can write its own element without a lock. An element
    // left empty marks a shop that could not be opened.
    std::vector<std::optional<Shop>> shops(clients);
    {
        auto setup_start = Clock::now();
        std::vector<std::thread> openers;
        for (int i = 0; i < clients; ++i)
            openers.emplace_back([&, i] { shops[i] = open_shop(url, key, i); });
        for (auto& t : openers)
            t.join();
        auto ready = std::count_if(shops.begin(), shops.end(), [](const auto& s) { return s.has_value(); });
        std::printf("set up:          %ld of %d shops in %.0f s\n", static_cast<long>(ready), clients,
                    std::chrono::duration<double>(Clock::now() - setup_start).count());
        std::fflush(stdout);
        // The phases dereference each shop without asking, so a single missing one has to end the
        // run here.
        if (ready != clients)
            return 1;
    }

    // Continues the numbering after the shopkeepers' shops: with 50 clients these are indexes 50
    // and 51, so their emails cannot collide. The attack uses separate accounts and leaves the
    // shopkeepers' data alone.
    std::optional<Shop> looped = open_shop(url, key, clients), large = open_shop(url, key, clients + 1);
    if (!looped || !large || !fill_large_shop(url, key, *large)) {
        std::printf("the attack's accounts could not be set up\n");
        return 1;
    }
    // Without the variable the pid is 0 and server_mib reports 0, so the memory line shows 0 and
    // the bound counts as kept.
    int pid = std::getenv("TARVELA_LOAD_SERVER_PID") ? std::atoi(std::getenv("TARVELA_LOAD_SERVER_PID")) : 0;
    std::atomic<bool> measuring{true};
    std::atomic<double> peak_mib{0};
    // The sampler is the only writer of the peak, so reading, comparing and storing need not be
    // one atomic step. It starts after the last early return, because leaving main with an
    // unjoined thread would terminate the program.
    std::thread sampler([&] {
        while (measuring) {
            peak_mib = std::max(peak_mib.load(), server_mib(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    std::vector<Acknowledged> acked;
    AttackFigures attack;
    // Runs one half. Its threads share one deadline and refer to local variables here, so they
    // must be joined before it returns. The held sockets and the failing client run in both
    // halves, so the attack is the planned difference between them.
    auto phase = [&](bool attacked, Phase& out) {
        auto start = Clock::now();
        // The two halves split SECONDS evenly: the default of 120 gives 60 s each. The cast is
        // needed because fractional seconds do not convert to the clock's whole ticks by
        // themselves.
        auto until =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds / 2));
        // One element for each shopkeeper, so the acknowledged writes are collected without a lock
        // and joined to `acked` once the threads are done.
        std::vector<Acknowledged> mine(clients);
        std::vector<std::thread> threads;
        threads.emplace_back([&] { hold_sockets(port, until, out.sockets); });
        threads.emplace_back([&] { guesser(url, key, until, out.guesses); });
        if (attacked) {
            threads.emplace_back([&] { slow_bodies(port, key, large->token, until, attack); });
            threads.emplace_back([&] { non_readers(port, key, large->token, until, attack); });
            threads.emplace_back([&] { sign_in_loop(port, key, *looped, until, attack); });
            for (int i = 0; i < kHeavyReads; ++i)
                threads.emplace_back([&] { heavy_read(port, key, large->token, until, attack); });
        }
        for (int i = 0; i < clients; ++i)
            threads.emplace_back([&, i] {
                // The offset keeps the halves' random sequences apart: client 7 uses seed 1007
                // when quiet and 101007 under attack. With equal seeds the second half would
                // repeat client ids that the database already holds.
                unsigned seed = 1000 + i + (attacked ? 100'000 : 0);
                shopkeeper(url, key, seed, *shops[i], until, out.tally, mine[i]);
            });
        for (auto& t : threads)
            t.join();
        // Measured after the joins, so it includes requests still under way at the deadline, whose
        // latencies are counted as well.
        out.elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        acked.insert(acked.end(), mine.begin(), mine.end());
    };
    Phase quiet, attacked;
    phase(false, quiet);
    // The peak only ever rises, so it must be read between the halves. The figure shown for the
    // attack is the highest of the whole run, not of the second half alone.
    double quiet_peak_mib = peak_mib.load();
    phase(true, attacked);
    // Stopped and joined before the report, so the peak can no longer change between printing it
    // and judging it.
    measuring = false;
    sampler.join();

    quiet.summarize();
    attacked.summarize();
    std::printf("                   quiet            under attack\n");
    std::printf("requests/s:      %8.0f           %8.0f\n", quiet.rate(), attacked.rate());
    std::printf("p50:             %8.1f ms        %8.1f ms\n", percentile(quiet.all, 0.5),
                percentile(attacked.all, 0.5));
    std::printf("p99:             %8.1f ms        %8.1f ms\n", percentile(quiet.all, 0.99),
                percentile(attacked.all, 0.99));
    std::printf("max:             %8.1f ms        %8.1f ms\n", percentile(quiet.all, 1.0),
                percentile(attacked.all, 1.0));
    std::printf("errors:          %8d           %8d\n", quiet.errors, attacked.errors);
    std::printf("told to wait:    %8d           %8d   (429 while hashing was busy, sent again)\n",
                quiet.tally.waits, attacked.tally.waits);
    std::printf("server memory:   %8.0f MiB       %8.0f MiB  (peak; bound %.0f MiB)\n", quiet_peak_mib,
                peak_mib.load(), kMemoryBoundMiB);
    for (const auto* p : {&quiet, &attacked}) {
        std::printf("%s by kind:\n", p == &quiet ? "quiet" : "under attack");
        for (const auto& [what, list] : p->tally.latencies_ms) {
            std::printf("  %-14s %6zu   p50 %7.1f ms   p99 %7.1f ms\n", what.c_str(), list.size(),
                        percentile(list, 0.5), percentile(list, 0.99));
        }
        for (const auto& [what, n] : p->tally.errors)
            std::printf("  error %s ×%d\n", what.c_str(), n);
        std::printf("  failing client: ");
        for (const auto& [status, n] : p->guesses.statuses)
            std::printf("%d ×%d  ", status, n);
        std::printf("\n  held sockets: %d opened, %d closed by the server\n", p->sockets.opened,
                    p->sockets.closed_by_server);
    }
    std::printf("attack:          slow bodies closed by the server %d, non-reading connections %d\n",
                attack.slow_bodies_closed.load(), attack.non_readers_opened.load());
    std::printf("  sign-in loop: ");
    for (const auto& [status, n] : attack.sign_in_loop)
        std::printf("%d ×%d  ", status, n);
    std::printf("\n  heavy reads:  ");
    for (const auto& [status, n] : attack.heavy_reads)
        std::printf("%d ×%d  ", status, n);
    std::size_t customers = 0, entries = 0, updates = 0, voids = 0, replays = 0;
    for (const auto& a : acked) {
        customers += a.customers.size();
        entries += a.entries.size();
        // Updates and voids count acknowledged requests, so a customer updated three times adds
        // three; customers and entries count distinct new rows.
        updates += a.updates;
        voids += a.voided.size();
        replays += a.replays;
    }
    std::printf("\nacknowledged:    %zu customers, %zu entries, %zu updates, %zu voids, %zu replays\n",
                customers, entries, updates, voids, replays);
    std::fflush(stdout);
    // Made up of the shopkeepers' errors only. The statuses seen by the failing client and the
    // attack are printed but do not count here.
    int errors = quiet.errors + attacked.errors;
    // Runs after both phases have been joined, so no client of this test is still writing while
    // the rows are counted.
    bool stored = check_database(admin, acked);
    std::printf("in the database: %s\n",
                stored ? "every acknowledged write, exactly once" : "NOT as acknowledged");
    // A 429 in either half is enough, as both halves guess at the same account.
    bool limited = quiet.guesses.statuses.contains(429) || attacked.guesses.statuses.contains(429);
    if (!limited)
        std::printf("the failing client was never limited (no 429)\n");
    // Figures are judged only where asked (the benchmark): a timed test on a busy machine is not.
    bool judged = std::getenv("TARVELA_LOAD_JUDGE_FIGURES") != nullptr;
    bool fair = percentile(attacked.all, 0.99) <= kP99Factor * percentile(quiet.all, 0.99);
    if (!fair)
        std::printf("p99 under attack is more than %.0f times the quiet p99\n", kP99Factor);
    bool bounded = peak_mib.load() <= kMemoryBoundMiB;
    if (!bounded)
        std::printf("the server's memory passed its bound\n");
    // The conditional binds loosest, so the whole chain before the question mark decides. Errors,
    // storage and limiting count on each run; the p99 ratio and the memory bound only when judging
    // was asked for.
    return errors == 0 && stored && limited && (!judged || (fair && bounded)) ? 0 : 1;
}
