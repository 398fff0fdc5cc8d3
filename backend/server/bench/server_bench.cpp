// Load benchmark for tarvela-server: requests per second and p99 latency over several keep-alive
// connections, and beside each the same SQL the server runs, sent straight to PostgreSQL over
// libpq with as many connections (in one round trip, as the caller's role with the caller's
// claims), to show what the HTTP, auth and JSON layers add. Then the parts of a small read.
//
// usage: tarvela_server_bench URL PUBLISHABLE_KEY AUTHENTICATOR_CONNINFO [SECONDS] [CONNECTIONS]

#include "base64url.hpp"
#include "db.hpp"
#include "jwt.hpp"
#include "rest_plan.hpp"
#include "verified_tokens.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace tarvela;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The result of one load: finished requests divided by the time asked for, and the latency that
// about 99 % of them stayed within.
struct Figures {
    double per_second;
    double p99_ms;
};

// Runs `one` on `connections` threads for `seconds`; each thread gets its own state from `open`.
template <typename State>
Figures load(int connections, double seconds, const std::function<State()>& open,
             const std::function<bool(State&)>& one) {
    // One list per thread, and the outer vector is not resized while they run, so the threads need
    // no lock to record.
    std::vector<std::vector<double>> latencies(connections);
    std::atomic<bool> failed{false};
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, i] {
            // Opened on the thread that uses it, after the deadline was set, so the time to
            // connect comes out of the measured period.
            State state = open();
            while (Clock::now() < until) {
                auto start = Clock::now();
                // A failed call does not stop the thread; it is timed like the others, and the
                // whole figure is rejected after the join.
                if (!one(state))
                    failed = true;
                latencies[i].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Thrown only once all threads have ended, because destroying a joinable thread would
    // terminate the program.
    if (failed)
        throw std::runtime_error("a request failed during the benchmark");
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    // For 200 samples the index is 198, the second slowest. The min keeps the index within the
    // list.
    double p99 = all.empty() ? 0 : all[std::min(all.size() - 1, static_cast<std::size_t>(all.size() * 0.99))];
    return {all.size() / seconds, p99};
}

// CPU seconds (user + system) used so far by a process, or by every child of it: the server, and
// the database's backends (the children of its postmaster).
double cpu_seconds_of(const std::string& stat_path) {
    // An unreadable file counts as 0 instead of throwing, because a database process may end
    // between the listing of /proc and this read.
    std::ifstream in(stat_path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
    // After the name: state ppid ... utime (14th field of the line) and stime (15th).
    if (f.size() < 13)
        return 0;
    // Ticks to seconds: 1,500 + 500 ticks at 100 a second are 20 s.
    return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Returns 0 when the file cannot be read or has no name in parentheses.
int parent_of(const std::string& stat_path) {
    std::ifstream in(stat_path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    auto end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string state;
    int ppid = 0;
    // The state letter comes first after the name and has to be read past to reach the parent's
    // pid.
    fields >> state >> ppid;
    return ppid;
}

// The CPU the server and the database used, from TARVELA_BENCH_CPU_PIDS="SERVER_PID POSTMASTER_PID".
struct CpuUse {
    // Both are totals since the processes started, so only the difference of two samples means
    // anything.
    double server = 0;
    double database = 0;
};

// Without the variable there is no sample, and the benchmark then leaves out its CPU lines.
std::optional<CpuUse> cpu_use() {
    const char* pids = std::getenv("TARVELA_BENCH_CPU_PIDS");
    if (!pids)
        return std::nullopt;
    int server = 0, postmaster = 0;
    std::istringstream(pids) >> server >> postmaster;
    CpuUse use;
    use.server = cpu_seconds_of("/proc/" + std::to_string(server) + "/stat");
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        // Only the entries of /proc named by a number are processes.
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        auto stat = entry.path().string() + "/stat";
        // Adds the direct children of the postmaster; the postmaster's own time is not included.
        if (parent_of(stat) == postmaster)
            use.database += cpu_seconds_of(stat);
    }
    return use;
}

// One request, written once and used both ways: sent over HTTP as it stands, and turned into SQL
// by direct_batch. The path includes the query string.
struct Call {
    std::string name;
    std::string method;
    std::string path;
    std::string body;
};

// Splits a call into the form the planner takes, without going through HTTP. Values are not
// percent-decoded, so the paths must be written in plain characters.
RawRequest raw_of(const Call& call) {
    RawRequest raw;
    raw.method = call.method;
    auto query = call.path.find('?');
    // Takes what lies between the prefix and the '?': "/rest/v1/customers?id=eq.5" gives
    // customers. Without a query the length is still huge, and substr takes the rest.
    raw.table = call.path.substr(std::string("/rest/v1/").size(), query - std::string("/rest/v1/").size());
    std::string q = query == std::string::npos ? "" : call.path.substr(query + 1);
    for (std::size_t start = 0; start < q.size();) {
        auto end = q.find('&', start);
        std::string pair = q.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Splits at the first '=', so "id=eq.5" becomes id and "eq.5".
        auto eq = pair.find('=');
        raw.params.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        // After the last pair the start moves to the end of the text, which ends the loop.
        start = end == std::string::npos ? q.size() : end + 1;
    }
    raw.body = call.body;
    return raw;
}

using ClientPtr = std::unique_ptr<httplib::Client>;

// `one` over `connections` keep-alive connections to the server.
Figures load_http(const std::string& url, int connections, double seconds,
                  const std::function<bool(httplib::Client&)>& one) {
    return load<ClientPtr>(
        connections, seconds,
        [&] {
            // One client per thread, so each thread measures its own connection.
            auto client = std::make_unique<httplib::Client>(url);
            client->set_keep_alive(true);
            client->set_tcp_nodelay(true);
            client->set_read_timeout(60);
            return client;
        },
        [&](ClientPtr& client) { return one(*client); });
}

// The statements the server runs for `call`, as a direct client sends them: in one round trip,
// the transaction, the caller's role and claims, the work and the commit.
std::vector<Statement> direct_batch(const Call& call, const std::string& claims) {
    // Uses the parser and planner included from the project, so the direct figure runs planned SQL
    // and not a hand-written copy. A call that does not parse makes std::get throw before anything
    // is measured.
    auto parsed = parse_rest_request(raw_of(call), ledger_schema());
    Plan plan = plan_request(std::get<RestRequest>(parsed), ledger_schema(), PlanLimits{1000});
    // The order matters: the settings are local to the transaction (the `true` arguments), so they
    // must follow begin, and the role and claims must be in place before the main statement for it
    // to run as that user.
    std::vector<Statement> batch = {
        {plan.read_only ? "begin isolation level read committed read only" : "begin", {}},
        {"select set_config('search_path', 'public', true), set_config('role', $1, true), "
         "set_config('request.jwt.claims', $2, true), set_config('request.method', $3, true), "
         "set_config('request.path', $4, true)",
         {"authenticated", claims, call.method, "/" + raw_of(call).table}},
        {plan.main.text, plan.main.params},
        {"commit", {}},
    };
    return batch;
}

Figures load_direct(const std::string& conninfo, int connections, double seconds,
                    const std::vector<Statement>& batch) {
    return load<std::unique_ptr<Connection>>(
        connections, seconds, [&] { return std::make_unique<Connection>(conninfo); },
        [&](std::unique_ptr<Connection>& conn) {
            // Reuses the thread's connection for every batch; the rows are not looked at, since
            // only the time matters.
            conn->pipeline(batch);
            return true;
        });
}

// The same batch as a plain client sends it, each statement parsed and planned afresh each time:
// what the server did before it kept its statements, shown for comparison.
Figures load_unprepared(const std::string& conninfo, int connections, double seconds,
                        const std::vector<Statement>& batch) {
    // Lets unique_ptr close the connection when a thread's state ends.
    struct Finish {
        void operator()(PGconn* c) const { PQfinish(c); }
    };
    using Conn = std::unique_ptr<PGconn, Finish>;
    return load<Conn>(
        connections, seconds,
        [&] {
            Conn conn(PQconnectdb(conninfo.c_str()));
            // Pipeline mode is entered once per connection, while it is idle, and stays on; it is
            // what lets the whole batch be sent before any result is read.
            if (PQstatus(conn.get()) != CONNECTION_OK || PQenterPipelineMode(conn.get()) != 1)
                throw std::runtime_error("cannot connect to the database");
            return conn;
        },
        [&](Conn& conn) {
            for (const auto& statement : batch) {
                // Holds pointers into the statement's own strings, which outlive the send.
                std::vector<const char*> values;
                for (const auto& p : statement.params)
                    values.push_back(p.c_str());
                // Sends an unnamed statement, so nothing prepared is reused by the next round.
                PQsendQueryParams(conn.get(), statement.sql.c_str(), static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0);
            }
            // Closes the batch; the server answers it with a sync result after those of the
            // statements.
            PQpipelineSync(conn.get());
            bool ok = true;
            for (;;) {
                PGresult* result = PQgetResult(conn.get());
                // In pipeline mode a null marks the end of one statement's results, not of the
                // batch, so reading goes on.
                if (!result)
                    continue;
                auto status = PQresultStatus(result);
                PQclear(result);
                // Reading up to the sync result, even after an error, leaves no old results for
                // the next batch on this connection.
                if (status == PGRES_PIPELINE_SYNC)
                    return ok;
                // After one statement fails, the rest of the pipeline comes back as aborted, which
                // is neither status, so ok stays false.
                ok = ok && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK);
            }
        });
}

// Takes the middle of the token's three parts: in "aaa.bbb.ccc" the dots are at 3 and 7, so 3
// characters from 4. The signature is not checked, as only the claims are wanted.
std::string claims_of(const std::string& token) {
    auto first = token.find('.');
    auto second = token.find('.', first + 1);
    auto payload = base64url_decode(std::string_view(token).substr(first + 1, second - first - 1));
    if (!payload)
        throw std::runtime_error("the access token cannot be read");
    return json::parse(*payload).dump();
}

// Microseconds per call of `work`, on this thread alone.
double micros_each(int times, const std::function<void()>& work) {
    auto start = Clock::now();
    for (int i = 0; i < times; ++i)
        work();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / times;
}

// Where a small read's time goes: the HTTP exchange alone (a request refused before the database
// for its key), and the work the server does on its own thread for each request.
void print_breakdown(const std::string& url, const std::string& key, const std::string& token,
                     const Call& read, int connections, double seconds) {
    // One more character makes the key wrong. Here 401 is the answer wanted; any other status
    // counts as a failure and makes load() throw.
    httplib::Headers wrong_key = {{"apikey", key + "x"}, {"Authorization", "Bearer " + token}};
    auto exchange = load_http(url, connections, seconds, [&](httplib::Client& client) {
        auto res = client.Get(read.path, wrong_key);
        return res && res->status == 401;
    });
    // The program is not given the server's secret, so the same claims are signed again with a
    // made-up one to have a token that can be checked here.
    std::string secret = random_token(32);
    std::string signed_token = jwt_sign(json::parse(claims_of(token)), secret);
    double verify = micros_each(20000, [&] { jwt_verify(signed_token, secret, unix_now()); });
    VerifiedTokens kept;
    // Stored once before timing, so the loop below measures finding a token that is already kept.
    kept.keep(signed_token, {"authenticated", claims_of(token), 4e9}, unix_now());
    double found = micros_each(20000, [&] { kept.find(signed_token, unix_now()); });
    RawRequest raw = raw_of(read);
    // The request is split beforehand, so this times just the parse and the plan; both results are
    // dropped.
    double plan = micros_each(20000, [&] {
        auto parsed = parse_rest_request(raw, ledger_schema());
        plan_request(std::get<RestRequest>(parsed), ledger_schema(), PlanLimits{1000});
    });
    std::printf("small read, parts: HTTP exchange alone %.0f/s (p99 %.2f ms); token checked %.1f µs, "
                "then found kept %.1f µs; query parse and plan %.1f µs\n",
                exchange.per_second, exchange.p99_ms, verify, found, plan);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: tarvela_server_bench URL PUBLISHABLE_KEY AUTHENTICATOR_CONNINFO [SECONDS] "
                     "[CONNECTIONS]\n";
        return 2;
    }
    std::string url = argv[1], key = argv[2], conninfo = argv[3];
    double seconds = argc > 4 ? std::stod(argv[4]) : 5;
    int connections = argc > 5 ? std::stoi(argv[5]) : 8;

    // A user with 1,000 customers of 20 entries each.
    httplib::Client setup(url);
    setup.set_read_timeout(120);
    httplib::Headers key_only = {{"apikey", key}};
    // The time in the address gives each run an account of its own, so earlier runs' data is not
    // in its reads.
    auto signup = setup.Post("/auth/v1/signup", key_only,
                             json{{"email", "bench" + std::to_string(std::time(nullptr)) + "@example.com"},
                                  {"password", "bench-password"}}
                                 .dump(),
                             "application/json");
    // The answer must already hold a session, since the token and user id are read from it next.
    if (!signup || signup->status != 200)
        throw std::runtime_error("sign-up failed");
    auto session = json::parse(signup->body);
    std::string token = session["access_token"], uid = session["user"]["id"];
    httplib::Headers auth = {{"apikey", key}, {"Authorization", "Bearer " + token}};
    json customers = json::array();
    for (int i = 0; i < 1000; ++i) {
        customers.push_back({{"owner_id", uid},
                             {"name", "Müştəri " + std::to_string(i)},
                             {"phone", "0501234567"},
                             {"debt_limit", 200},
                             {"debt", 0}});
    }
    httplib::Headers represent = auth;
    // Asks for the new rows back; their ids are needed to attach the entries.
    represent.emplace("Prefer", "return=representation");
    auto made = setup.Post("/rest/v1/customers?select=id", represent, customers.dump(), "application/json");
    if (!made || made->status != 201)
        throw std::runtime_error("seeding customers failed");
    std::vector<long long> ids;
    for (const auto& row : json::parse(made->body))
        ids.push_back(row["id"]);
    // Sends 100 customers' entries at a time, so 1,000 customers take ten requests of 2,000
    // entries each.
    for (std::size_t chunk = 0; chunk < ids.size(); chunk += 100) {
        json txs = json::array();
        for (std::size_t c = chunk; c < std::min(ids.size(), chunk + 100); ++c) {
            // Of each customer's 20 entries, the 7 with j divisible by 3 are "odenis" and the
            // other 13 "borc", with amounts from 5 to 24.
            for (int j = 0; j < 20; ++j) {
                txs.push_back({{"customer_id", ids[c]},
                               {"owner_id", uid},
                               {"type", j % 3 ? "borc" : "odenis"},
                               {"amount", 5 + j},
                               {"note", "Ərzaq"},
                               {"tx_date", "2026-07-01"}});
            }
        }
        auto res = setup.Post("/rest/v1/transactions", auth, txs.dump(), "application/json");
        if (!res || res->status != 201)
            throw std::runtime_error("seeding entries failed");
    }
    std::string cid = std::to_string(ids.front());
    // A database that has run for a while has statistics; a freshly seeded one gets them now.
    if (const char* admin = std::getenv("TARVELA_BENCH_ADMIN_CONNINFO"))
        Connection(admin).exec("analyze");

    // The small read must stay first, as print_breakdown takes calls.front(). The calls run in
    // this order on the same data, so the inserted entries are there for the later ones. The
    // update changes one row from all connections, which therefore wait for each other's row lock,
    // over HTTP and directly alike.
    std::vector<Call> calls = {
        {"small read (one customer)", "GET", "/rest/v1/customers?id=eq." + cid + "&select=*", ""},
        {"single insert", "POST", "/rest/v1/transactions",
         json{{"customer_id", ids.front()},
              {"owner_id", uid},
              {"type", "borc"},
              {"amount", 1.5},
              {"note", ""},
              {"tx_date", "2026-07-02"}}
             .dump()},
        {"update", "PATCH", "/rest/v1/customers?id=eq." + cid, R"({"debt":12.5})"},
        {"ledger read (1,000 × 20)", "GET",
         "/rest/v1/customers?select=*,transactions(*)&owner_id=eq." + uid +
             "&deleted_at=is.null&order=id.asc",
         ""},
    };
    // The claims exactly as the server sets them: the token's own, as JSON text.
    std::string claims = claims_of(token);

    std::printf("\nserver benchmark: %d connections, %.0f s per figure\n", connections, seconds);
    std::printf("%-26s %10s %8s   %10s %8s   %s   %s\n", "", "server /s", "p99 ms", "direct /s", "p99 ms",
                "direct ÷ server", "planned each time /s");
    // Each row takes three loads to fill, so the heading is pushed out before the wait.
    std::fflush(stdout);
    std::vector<std::string> cpu_lines;
    for (const auto& call : calls) {
        // Sampled right before and after the HTTP load, so the direct loads below do not enter the
        // CPU figures.
        auto cpu_before = cpu_use();
        auto server = load_http(url, connections, seconds, [&](httplib::Client& client) {
            httplib::Result res = call.method == "GET" ? client.Get(call.path, auth)
                                  : call.method == "POST"
                                      ? client.Post(call.path, auth, call.body, "application/json")
                                      : client.Patch(call.path, auth, call.body, "application/json");
            return res && res->status < 300;
        });
        if (auto cpu_after = cpu_use(); cpu_before && cpu_after) {
            // Undoes the division in load() to get the number of requests back. 4 CPU seconds over
            // 20,000 requests are 200 µs each.
            double requests = server.per_second * seconds;
            char line[200];
            std::snprintf(
                line, sizeof line, "%-26s server %7.0f µs   database %7.0f µs   together %7.0f µs",
                call.name.c_str(), 1e6 * (cpu_after->server - cpu_before->server) / requests,
                1e6 * (cpu_after->database - cpu_before->database) / requests,
                1e6 * (cpu_after->server + cpu_after->database - cpu_before->server - cpu_before->database) /
                    requests);
            cpu_lines.emplace_back(line);
        }
        // Built once, outside the timed part. The three loads for a call run one after another, so
        // they do not compete.
        auto batch = direct_batch(call, claims);
        auto direct = load_direct(conninfo, connections, seconds, batch);
        auto unprepared = load_unprepared(conninfo, connections, seconds, batch);
        // The first ratio is direct over server: 6,500 a second against 5,000 prints 1.30×, so a
        // larger number means more added by the server's layers.
        std::printf("%-26s %10.0f %8.2f   %10.0f %8.2f   %14.2f×   %.0f (%.2f×)\n", call.name.c_str(),
                    server.per_second, server.p99_ms, direct.per_second, direct.p99_ms,
                    direct.per_second / server.per_second, unprepared.per_second,
                    unprepared.per_second / server.per_second);
        std::fflush(stdout);
    }
    // The targets are printed for the reader to compare; they do not affect the exit status.
    std::printf("targets: small reads ≥ 3,000/s; small reads and inserts direct ÷ server ≤ 1.3×\n");
    if (!cpu_lines.empty()) {
        std::printf("CPU per request through the server (user + system time of the server and of the "
                    "database's processes):\n");
        for (const auto& line : cpu_lines)
            std::printf("  %s\n", line.c_str());
    }
    print_breakdown(url, key, token, calls.front(), connections, seconds);
    return 0;
}
