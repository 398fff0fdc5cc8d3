// Load test for a cluster of tarvela-servers (the load of server_load.cpp, without its attack, and
// with the failures below expected): clients doing what the app does (sign-in, full load, new customers
// and entries written as idempotent upserts, updates, voids, and writes sent again as a replay does)
// while slow and idle sockets are held open and one client keeps failing sign-ins. Reports
// requests per second, p50 and p99 latency and errors, then checks in the database that every
// write the server acknowledged is there exactly once. Exits 1 on any unexpected answer or any
// acknowledged write missing or doubled.
//
// usage: tarvela_server_load URL PUBLISHABLE_KEY ADMIN_CONNINFO [SECONDS] [CLIENTS]
//
// Under failures (TARVELA_LOAD_FAILURES=1: servers or database nodes killed during the run) an
// answer saying the service is unavailable (502, 503, 504) or no answer at all is expected: it is
// counted apart, the client waits as Retry-After says and goes on, and a write so answered is not
// acknowledged (an update whose outcome is unknown is not checked until it is acknowledged again).
// TARVELA_LOAD_STOP=FILE ends the run early once FILE exists (a test that drives failures ends it
// when they are over). TARVELA_LOAD_ACKS=FILE writes the wall-clock time (ms) of every acknowledged write,
// one a line.

#include "db.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

using namespace tarvela;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSlowSockets = 10;
constexpr int kIdleSockets = 10;

const char* kLedgerRead = "/rest/v1/customers?select=id,client_id,name,phone,debt_limit,debt,deleted_at,"
                          "transactions(id,client_id,type,amount,note,tx_date,voided)&deleted_at=is.null"
                          "&order=id.asc";

const bool kFailuresExpected = std::getenv("TARVELA_LOAD_FAILURES") != nullptr;

// Answers saying "not now" while a server or the primary is replaced (only under failures).
struct Unavailable {
    std::map<std::string, int> kinds; // "503", "no answer", ...
    double slowest_ms = 0;
    void add(const Unavailable& other) {
        for (const auto& [what, n] : other.kinds)
            kinds[what] += n;
        slowest_ms = std::max(slowest_ms, other.slowest_ms);
    }
};

// What every client saw, gathered at the end.
struct Tally {
    std::mutex mutex;
    std::map<std::string, std::vector<double>> latencies_ms; // by kind of request
    std::map<std::string, int> errors;                       // "what: status" → how often
    int waits = 0;                                           // 429 from a busy hash pool, retried
    Unavailable unavailable;
    std::vector<long long> ack_times_ms; // wall clock of each acknowledged write
    void add(const std::map<std::string, std::vector<double>>& mine,
             const std::map<std::string, int>& my_errors, int my_waits, const Unavailable& my_unavailable,
             const std::vector<long long>& my_acks) {
        std::lock_guard lock(mutex);
        for (const auto& [what, list] : mine)
            latencies_ms[what].insert(latencies_ms[what].end(), list.begin(), list.end());
        for (const auto& [what, n] : my_errors)
            errors[what] += n;
        waits += my_waits;
        unavailable.add(my_unavailable);
        ack_times_ms.insert(ack_times_ms.end(), my_acks.begin(), my_acks.end());
    }
};

std::atomic<bool> stop_requested{false};

// Whether the run goes on: its time is not up and no one asked it to stop.
bool going(Clock::time_point until) {
    return Clock::now() < until && !stop_requested;
}

long long wall_clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The writes one client had acknowledged: what must be in the database afterwards.
struct Acknowledged {
    std::vector<std::string> customers; // client ids
    std::vector<std::string> entries;
    std::vector<std::string> voided;
    std::map<long long, double> limits; // customer id → the last limit written
    std::size_t replays = 0;
    std::size_t updates = 0;
};

class Api {
  public:
    Api(const std::string& url, const std::string& key, Clock::time_point until)
        : http_(url), key_(key), until_(until) {
        http_.set_keep_alive(true);
        http_.set_tcp_nodelay(true);
        http_.set_read_timeout(60);
        http_.set_connection_timeout(10);
    }

    struct Answer {
        int status = 0; // 0: no answer
        json body;
        bool unavailable = false; // the service said "not now" (or nothing): the outcome is unknown
    };

    Answer send(const std::string& what, const std::string& method, const std::string& path,
                const std::string& body = "", const std::string& prefer = "") {
        httplib::Headers headers = {{"apikey", key_},
                                    {"Authorization", "Bearer " + (token.empty() ? key_ : token)}};
        if (!prefer.empty())
            headers.emplace("Prefer", prefer);
        auto start = Clock::now();
        httplib::Result res = method == "GET"     ? http_.Get(path, headers)
                              : method == "PATCH" ? http_.Patch(path, headers, body, "application/json")
                                                  : http_.Post(path, headers, body, "application/json");
        double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        latencies[what].push_back(took);
        Answer answer;
        bool not_now = !res || res->status == 502 || res->status == 503 || res->status == 504;
        if (kFailuresExpected && not_now) {
            answer.unavailable = true;
            unavailable.kinds[res ? std::to_string(res->status) : "no answer"]++;
            unavailable.slowest_ms = std::max(unavailable.slowest_ms, took);
            int wait_ms = 250;
            if (res && res->has_header("Retry-After"))
                wait_ms = 1000 * std::atoi(res->get_header_value("Retry-After").c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(wait_ms, 100, 5000)));
            return answer;
        }
        if (!res) {
            errors[what + ": no answer (" + httplib::to_string(res.error()) + ")"]++;
            return answer;
        }
        answer.status = res->status;
        answer.body = json::parse(res->body, nullptr, false);
        return answer;
    }

    // An answer outside 2xx counts as an error unless the caller expected it.
    bool ok(const std::string& what, const Answer& answer) {
        if (answer.status >= 200 && answer.status < 300)
            return true;
        if (answer.status != 0)
            errors[what + ": " + std::to_string(answer.status)]++;
        return false;
    }

    // Sends a password request again while the server says its hashing is busy (429), as a person
    // trying again would; those answers are counted apart.
    Answer send_password(const std::string& what, const std::string& path, const std::string& body) {
        for (;;) {
            auto answer = send(what, "POST", path, body);
            if (answer.status != 429)
                return answer;
            if (!going(until_))
                return {}; // the run is over: not an answer to count

            waits++;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::string token;
    std::map<std::string, std::vector<double>> latencies;
    std::map<std::string, int> errors;
    int waits = 0;
    Unavailable unavailable;
    std::vector<long long> acks;
    void acknowledged() { acks.push_back(wall_clock_ms()); }

  private:
    httplib::Client http_;
    std::string key_;
    Clock::time_point until_;
};

// Told apart from an earlier run's on the same database: the ids the check looks up are this run's.
const std::string& run_tag() {
    static const std::string tag = std::to_string(::getpid()) + "-";
    return tag;
}

std::string random_hex(std::mt19937_64& random) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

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
    std::mt19937_64 random(index);
    Api api(url, key, Clock::now() + std::chrono::minutes(10));
    // The run's own addresses, so that a second run on the same database makes new accounts.
    Shop shop{"load-" + std::to_string(::getpid()) + "-" + std::to_string(index) + "-" + random_hex(random) +
                  "@tarvela.test",
              "pw-" + random_hex(random), "", ""};
    std::string credentials = json{{"email", shop.email}, {"password", shop.password}}.dump();
    auto made = api.send_password("sign-up", "/auth/v1/signup", credentials);
    // Under failures a sign-up's answer may be lost after the account was made: signing in tells,
    // and signing up again when it was not.
    for (int attempt = 0; made.unavailable && attempt < 10; ++attempt) {
        made = api.send_password("sign-in", "/auth/v1/token?grant_type=password", credentials);
        if (made.status != 200 && !made.unavailable)
            made = api.send_password("sign-up", "/auth/v1/signup", credentials);
    }
    if (!api.ok("sign-up", made)) {
        std::printf("shop %d: sign-up answered %d\n", index, made.status);
        return std::nullopt;
    }
    shop.token = api.token = made.body.value("access_token", "");
    shop.uid = made.body["user"].value("id", "");
    std::string row = json{
        {"id", shop.uid},
        {"shop_name", "Yük " + std::to_string(index)},
        {"email", shop.email},
        {"full_name", ""}}.dump();
    Api::Answer made_row;
    for (int attempt = 0; attempt < 10; ++attempt) {
        made_row = api.send("shop", "POST", "/rest/v1/shops?on_conflict=id", row,
                            "resolution=ignore-duplicates,return=minimal");
        if (!made_row.unavailable)
            break;
    }
    if (!api.ok("shop", made_row)) {
        std::printf("shop %d: its row answered %d\n", index, made_row.status);
        return std::nullopt;
    }
    return shop;
}

// One simulated shopkeeper until `until`: the app's calls in a seeded mix, and one sign-in with the
// password at a moment of its own.
void shopkeeper(const std::string& url, const std::string& key, int index, const Shop& shop,
                Clock::time_point until, Tally& tally, Acknowledged& acked) {
    std::mt19937_64 random(1000 + index);
    Api api(url, key, until);
    api.token = shop.token;
    const std::string& uid = shop.uid;
    auto run = until - Clock::now();
    auto sign_in_at = Clock::now() + run * static_cast<double>(random() % 1000) / 1000;
    bool signed_in = false;

    std::vector<long long> customer_ids;
    std::vector<std::pair<std::string, std::string>> sent; // (path, body) of acknowledged inserts
    const std::string upsert_customers = "/rest/v1/customers?on_conflict=owner_id,client_id&select=id";
    const std::string upsert_entries = "/rest/v1/transactions?on_conflict=owner_id,client_id";
    const std::string ignore = "resolution=ignore-duplicates,return=representation";
    while (going(until)) {
        if (!signed_in && Clock::now() >= sign_in_at) {
            sign_in(api, shop.email, shop.password);
            signed_in = true;
        }
        int roll = static_cast<int>(random() % 100);
        if (roll < 10 || customer_ids.empty()) {
            std::string client_id = "c-" + run_tag() + random_hex(random);
            json body = json::array({{{"owner_id", uid},
                                      {"client_id", client_id},
                                      {"name", "Müştəri " + client_id.substr(client_id.size() - 4)},
                                      {"phone", "050"},
                                      {"debt_limit", 100},
                                      {"debt", 0}}});
            auto answer = api.send("new customer", "POST", upsert_customers, body.dump(), ignore);
            if (api.ok("new customer", answer) && answer.body.size() == 1) {
                customer_ids.push_back(answer.body[0].value("id", 0LL));
                acked.customers.push_back(client_id);
                api.acknowledged();
                sent.emplace_back(upsert_customers, body.dump());
            }
        } else if (roll < 45) {
            std::string client_id = "t-" + run_tag() + random_hex(random);
            long long customer = customer_ids[random() % customer_ids.size()];
            json body = json::array({{{"customer_id", customer},
                                      {"owner_id", uid},
                                      {"client_id", client_id},
                                      {"type", random() % 3 ? "borc" : "odenis"},
                                      {"amount", 1 + static_cast<double>(random() % 5000) / 100},
                                      {"note", "Ərzaq"},
                                      {"tx_date", "2026-07-01"},
                                      {"voided", false}}});
            if (api.ok("new entry", api.send("new entry", "POST", upsert_entries, body.dump(),
                                             "resolution=ignore-duplicates,return=minimal"))) {
                acked.entries.push_back(client_id);
                sent.emplace_back(upsert_entries, body.dump());
                api.acknowledged();
            }
        } else if (roll < 60) {
            long long customer = customer_ids[random() % customer_ids.size()];
            // The page sends the debt it computed as well; the database keeps the entries' sum.
            double value = static_cast<double>(random() % 100000) / 100;
            auto answer = api.send("update", "PATCH", "/rest/v1/customers?id=eq." + std::to_string(customer),
                                   json{{"debt_limit", value}, {"debt", value}}.dump());
            if (api.ok("update", answer)) {
                acked.limits[customer] = value;
                acked.updates++;
                api.acknowledged();
            } else if (answer.unavailable) {
                acked.limits.erase(customer); // it may or may not have been written
            }
        } else if (roll < 68 && !acked.entries.empty()) {
            std::string client_id = acked.entries[random() % acked.entries.size()];
            if (api.ok("void", api.send("void", "PATCH", "/rest/v1/transactions?client_id=eq." + client_id,
                                        R"({"voided":true})"))) {
                acked.voided.push_back(client_id);
                api.acknowledged();
            }
        } else if (roll < 80 && !sent.empty()) {
            // A write sent again, as a replay after a lost answer does: nothing may be doubled.
            const auto& [path, body] = sent[random() % sent.size()];
            std::string prefer =
                path == upsert_customers ? ignore : "resolution=ignore-duplicates,return=minimal";
            if (api.ok("replay", api.send("replay", "POST", path, body, prefer))) {
                acked.replays++;
                api.acknowledged();
            }
        } else {
            api.ok("full load", api.send("full load", "GET", kLedgerRead));
            api.ok("full load", api.send("full load", "GET", "/rest/v1/shops?select=*&id=eq." + uid));
        }
    }
    tally.add(api.latencies, api.errors, api.waits, api.unavailable, api.acks);
}

// A client that keeps guessing one account's password: answered 400, then 429 once limited.
struct Guesses {
    std::map<int, int> statuses;
};

void guesser(const std::string& url, const std::string& key, Clock::time_point until, Guesses& out) {
    Api api(url, key, until);
    std::string email = "victim-" + std::to_string(::getpid()) + "@tarvela.test";
    api.send("victim", "POST", "/auth/v1/signup",
             json{{"email", email}, {"password", "the-right-one"}}.dump());
    for (int i = 0; going(until); ++i) {
        auto answer = api.send("guess", "POST", "/auth/v1/token?grant_type=password",
                               json{{"email", email}, {"password", "guess-" + std::to_string(i)}}.dump());
        out.statuses[answer.status]++;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Sockets that send part of a request a byte at a time, and sockets that send nothing; each is
// opened again as soon as the server closes it.
struct SocketFigures {
    int opened = 0;
    int closed_by_server = 0;
};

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
    std::vector<int> fds(kSlowSockets + kIdleSockets, -1);
    auto next_byte = Clock::now();
    while (going(until)) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i] >= 0)
                continue;
            fds[i] = open_socket(port);
            if (fds[i] < 0)
                continue;
            out.opened++;
            if (static_cast<int>(i) < kSlowSockets) {
                std::string start = "GET /rest/v1/customers HTTP/1.1\r\nHost: x\r\nX-Slow: ";
                ::send(fds[i], start.data(), start.size(), MSG_NOSIGNAL);
            }
        }
        bool trickle = Clock::now() >= next_byte;
        if (trickle)
            next_byte = Clock::now() + std::chrono::seconds(3);
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i] < 0)
                continue;
            pollfd p{fds[i], POLLIN, 0};
            char buffer[512];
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

std::string array_literal(const std::vector<std::string>& values) {
    std::string out = "{";
    for (const auto& v : values)
        out += (out.size() > 1 ? "," : "") + v;
    return out + "}";
}

// The database to check; under failures the primary may still be changing: tried for a minute.
Connection connect_for_check(const std::string& conninfo) {
    auto until = Clock::now() + std::chrono::minutes(kFailuresExpected ? 1 : 0);
    for (;;) {
        try {
            return Connection(conninfo);
        } catch (const PgError&) {
            if (Clock::now() >= until)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
}

// Whether each acknowledged write is in the database exactly once; prints what is not.
bool check_database(const std::string& conninfo, const std::vector<Acknowledged>& all) {
    Connection db = connect_for_check(conninfo);
    std::vector<std::string> customers, entries, voided;
    std::map<long long, double> limits;
    for (const auto& a : all) {
        customers.insert(customers.end(), a.customers.begin(), a.customers.end());
        entries.insert(entries.end(), a.entries.begin(), a.entries.end());
        voided.insert(voided.end(), a.voided.begin(), a.voided.end());
        limits.insert(a.limits.begin(), a.limits.end());
    }
    bool ok = true;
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
        if (row.rows.empty() || std::abs(std::stod(row.rows[0][0].value_or("nan")) - limit) > 0.001)
            wrong_limits++;
    }
    if (wrong_limits > 0) {
        std::printf("  updates: %zu customers without their last acknowledged limit\n", wrong_limits);
        ok = false;
    }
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

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1,
                           static_cast<std::size_t>(static_cast<double>(sorted.size()) * p))];
}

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
                "failing sign-ins\n",
                clients, seconds, kSlowSockets, kIdleSockets);
    std::fflush(stdout);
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
        if (ready != clients)
            return 1;
    }

    auto start = Clock::now();
    auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Tally tally;
    Guesses guesses;
    SocketFigures sockets;
    std::vector<Acknowledged> acked(clients);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { hold_sockets(port, until, sockets); });
    if (const char* stop_file = std::getenv("TARVELA_LOAD_STOP")) {
        std::string path = stop_file;
        threads.emplace_back([path, until] {
            while (going(until)) {
                if (::access(path.c_str(), F_OK) == 0)
                    stop_requested = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    threads.emplace_back([&] { guesser(url, key, until, guesses); });
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] { shopkeeper(url, key, i, *shops[i], until, tally, acked[i]); });
    for (auto& t : threads)
        t.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    std::vector<double> all;
    for (auto& [what, list] : tally.latencies_ms) {
        std::sort(list.begin(), list.end());
        all.insert(all.end(), list.begin(), list.end());
    }
    std::sort(all.begin(), all.end());
    int errors = 0;
    for (const auto& [what, n] : tally.errors)
        errors += n;
    std::size_t customers = 0, entries = 0, updates = 0, voids = 0, replays = 0;
    for (const auto& a : acked) {
        customers += a.customers.size();
        entries += a.entries.size();
        updates += a.updates;
        voids += a.voided.size();
        replays += a.replays;
    }
    std::printf("requests:        %zu in %.0f s, %.0f/s\n", all.size(), elapsed,
                static_cast<double>(all.size()) / elapsed);
    std::printf("latency:         p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", percentile(all, 0.5),
                percentile(all, 0.99), percentile(all, 1.0));
    for (const auto& [what, list] : tally.latencies_ms) {
        std::printf("  %-14s %6zu   p50 %7.1f ms   p99 %7.1f ms\n", what.c_str(), list.size(),
                    percentile(list, 0.5), percentile(list, 0.99));
    }
    std::printf("told to wait:    %d (429 while hashing was busy, sent again)\n", tally.waits);
    if (kFailuresExpected) {
        int total = 0;
        for (const auto& [what, n] : tally.unavailable.kinds)
            total += n;
        std::printf("unavailable:     %d answers, the slowest after %.0f ms:", total,
                    tally.unavailable.slowest_ms);
        for (const auto& [what, n] : tally.unavailable.kinds)
            std::printf("  %s ×%d", what.c_str(), n);
        std::printf("\n");
    }
    if (const char* path = std::getenv("TARVELA_LOAD_ACKS")) {
        std::sort(tally.ack_times_ms.begin(), tally.ack_times_ms.end());
        if (FILE* out = std::fopen(path, "w")) {
            for (long long t : tally.ack_times_ms)
                std::fprintf(out, "%lld\n", t);
            std::fclose(out);
        }
    }
    std::printf("errors:          %d\n", errors);
    for (const auto& [what, n] : tally.errors)
        std::printf("  %s ×%d\n", what.c_str(), n);
    std::printf("failing client:  ");
    for (const auto& [status, n] : guesses.statuses)
        std::printf("%d ×%d  ", status, n);
    std::printf("\nheld sockets:    %d opened, %d closed by the server\n", sockets.opened,
                sockets.closed_by_server);
    std::printf("acknowledged:    %zu customers, %zu entries, %zu updates, %zu voids, %zu replays\n",
                customers, entries, updates, voids, replays);
    std::fflush(stdout);

    bool stored = check_database(admin, acked);
    std::printf("in the database: %s\n",
                stored ? "every acknowledged write, exactly once" : "NOT as acknowledged");
    bool limited = guesses.statuses.contains(429);
    if (!limited)
        std::printf("the failing client was never limited (no 429)\n");
    return errors == 0 && stored && limited ? 0 : 1;
}
