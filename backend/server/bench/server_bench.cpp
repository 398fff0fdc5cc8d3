// Load benchmark for tarvela-server: requests per second and p99 latency over several keep-alive
// connections, and beside each the same SQL the server runs, sent straight to PostgreSQL over
// libpq with as many connections, to show what the HTTP, auth and JSON layers add.
//
// usage: tarvela_server_bench URL PUBLISHABLE_KEY AUTHENTICATOR_CONNINFO [SECONDS] [CONNECTIONS]

#include "db.hpp"
#include "rest_plan.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>

using namespace tarvela;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
    double per_second;
    double p99_ms;
};

// Runs `one` on `connections` threads for `seconds`; each thread gets its own state from `open`.
template <typename State>
Figures load(int connections, double seconds, const std::function<State()>& open,
             const std::function<bool(State&)>& one) {
    std::vector<std::vector<double>> latencies(connections);
    std::atomic<bool> failed{false};
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, i] {
            State state = open();
            while (Clock::now() < until) {
                auto start = Clock::now();
                if (!one(state))
                    failed = true;
                latencies[i].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    }
    for (auto& t : threads)
        t.join();
    if (failed)
        throw std::runtime_error("a request failed during the benchmark");
    std::vector<double> all;
    for (auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    double p99 = all.empty() ? 0 : all[std::min(all.size() - 1, static_cast<std::size_t>(all.size() * 0.99))];
    return {all.size() / seconds, p99};
}

struct Call {
    std::string name;
    std::string method;
    std::string path;
    std::string body;
};

RawRequest raw_of(const Call& call) {
    RawRequest raw;
    raw.method = call.method;
    auto query = call.path.find('?');
    raw.table = call.path.substr(std::string("/rest/v1/").size(), query - std::string("/rest/v1/").size());
    std::string q = query == std::string::npos ? "" : call.path.substr(query + 1);
    for (std::size_t start = 0; start < q.size();) {
        auto end = q.find('&', start);
        std::string pair = q.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto eq = pair.find('=');
        raw.params.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        start = end == std::string::npos ? q.size() : end + 1;
    }
    raw.body = call.body;
    return raw;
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
    auto signup = setup.Post("/auth/v1/signup", key_only,
                             json{{"email", "bench" + std::to_string(std::time(nullptr)) + "@example.com"},
                                  {"password", "bench-password"}}
                                 .dump(),
                             "application/json");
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
    represent.emplace("Prefer", "return=representation");
    auto made = setup.Post("/rest/v1/customers?select=id", represent, customers.dump(), "application/json");
    if (!made || made->status != 201)
        throw std::runtime_error("seeding customers failed");
    std::vector<long long> ids;
    for (const auto& row : json::parse(made->body))
        ids.push_back(row["id"]);
    for (std::size_t chunk = 0; chunk < ids.size(); chunk += 100) {
        json txs = json::array();
        for (std::size_t c = chunk; c < std::min(ids.size(), chunk + 100); ++c) {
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

    std::vector<Call> calls = {
        {"ledger read (1,000 × 20)", "GET",
         "/rest/v1/customers?select=*,transactions(*)&owner_id=eq." + uid +
             "&deleted_at=is.null&order=id.asc",
         ""},
        {"single insert", "POST", "/rest/v1/transactions",
         json{{"customer_id", ids.front()},
              {"owner_id", uid},
              {"type", "borc"},
              {"amount", 1.5},
              {"note", ""},
              {"tx_date", "2026-07-02"}}
             .dump()},
        {"update", "PATCH", "/rest/v1/customers?id=eq." + cid, R"({"debt":12.5})"},
    };
    json claims = {{"sub", uid}, {"role", "authenticated"}};

    std::printf("\nserver benchmark: %d connections, %.0f s per figure\n", connections, seconds);
    std::printf("%-26s %12s %10s   %12s %10s   %s\n", "", "http req/s", "p99 ms", "direct q/s", "p99 ms",
                "direct ÷ http");
    for (const auto& call : calls) {
        auto http = load<std::unique_ptr<httplib::Client>>(
            connections, seconds,
            [&] {
                auto client = std::make_unique<httplib::Client>(url);
                client->set_keep_alive(true);
                client->set_tcp_nodelay(true);
                client->set_read_timeout(60);
                return client;
            },
            [&](std::unique_ptr<httplib::Client>& client) {
                httplib::Result res = call.method == "GET" ? client->Get(call.path, auth)
                                      : call.method == "POST"
                                          ? client->Post(call.path, auth, call.body, "application/json")
                                          : client->Patch(call.path, auth, call.body, "application/json");
                return res && res->status < 300;
            });

        auto parsed = parse_rest_request(raw_of(call), ledger_schema());
        Plan plan = plan_request(std::get<RestRequest>(parsed), ledger_schema(), PlanLimits{1000});
        std::string begin = plan.read_only ? "begin isolation level read committed read only" : "begin";
        auto direct = load<std::unique_ptr<Connection>>(
            connections, seconds, [&] { return std::make_unique<Connection>(conninfo); },
            [&](std::unique_ptr<Connection>& conn) {
                conn->exec(begin);
                conn->exec(
                    "select set_config('search_path', 'public', true), set_config('role', $1, true), "
                    "set_config('request.jwt.claims', $2, true), set_config('request.method', $3, true), "
                    "set_config('request.path', $4, true)",
                    {"authenticated", claims.dump(), call.method, "/x"});
                conn->exec(plan.main.text, plan.main.params);
                conn->exec("commit");
                return true;
            });
        std::printf("%-26s %12.0f %10.2f   %12.0f %10.2f   %.2f×\n", call.name.c_str(), http.per_second,
                    http.p99_ms, direct.per_second, direct.p99_ms, direct.per_second / http.per_second);
    }
    std::printf("targets: small requests ≥ 3,000/s; direct ÷ http ≤ 1.5×\n");
    return 0;
}
