// What the change feed costs the write path: entries inserted through the server per second with
// the feed's triggers, beside the same with those triggers switched off, in turns in one run (the
// machine's load moves between figures, so each side gets every other turn and the medians are
// compared). Each connection writes for a shop of its own, as devices of different shops do; then
// all connections write for one shop, whose writers the feed puts in a row.
//
// usage: tarvela_feed_bench URL PUBLISHABLE_KEY ADMIN_CONNINFO [SECONDS] [CONNECTIONS] [TURNS]

#include "db.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <random>
#include <thread>

using namespace tarvela;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// The triggers the feed's migration added; the stamps' triggers were there before it.
const char* kFeedTriggers[][2] = {
    {"shops", "shops_hold_shop_head"},
    {"shops", "shops_number_change"},
    {"shops", "shops_leave_tombstone"},
    {"customers", "customers_hold_shop_head"},
    {"customers", "customers_number_change"},
    {"customers", "customers_keep_debt"},
    {"customers", "customers_leave_tombstone"},
    {"transactions", "transactions_hold_shop_head"},
    {"transactions", "transactions_number_change"},
    {"transactions", "transactions_leave_tombstone"},
};

void switch_feed(Connection& admin, bool on) {
    for (const auto& [table, trigger] : kFeedTriggers)
        admin.exec(std::string("alter table public.") + table + (on ? " enable" : " disable") + " trigger " +
                   trigger);
}

struct Shop {
    std::string token;
    std::string uid;
    long long customer = 0;
};

Shop new_shop(const std::string& url, const std::string& key, int n) {
    httplib::Client http(url);
    http.set_read_timeout(120);
    auto signup = http.Post("/auth/v1/signup", {{"apikey", key}},
                            json{{"email", "feed-bench-" + std::to_string(std::time(nullptr)) + "-" +
                                               std::to_string(n) + "@example.com"},
                                 {"password", "bench-password"}}
                                .dump(),
                            "application/json");
    if (!signup || signup->status != 200)
        throw std::runtime_error("sign-up failed");
    auto session = json::parse(signup->body);
    Shop shop{session["access_token"], session["user"]["id"]};
    httplib::Headers auth = {{"apikey", key}, {"Authorization", "Bearer " + shop.token}};
    http.Post("/rest/v1/shops", auth, json{{"id", shop.uid}, {"shop_name", "Dükan"}}.dump(),
              "application/json");
    httplib::Headers represent = auth;
    represent.emplace("Prefer", "return=representation");
    auto made = http.Post("/rest/v1/customers?select=id", represent,
                          json{{"owner_id", shop.uid}, {"name", "Müştəri"}, {"debt_limit", 100}}.dump(),
                          "application/json");
    if (!made || made->status != 201)
        throw std::runtime_error("making a customer failed");
    shop.customer = json::parse(made->body)[0]["id"];
    return shop;
}

// Entries inserted per second over `connections` keep-alive connections for `seconds`, the way
// the page sends them: insert-or-ignore by client id. Connection i writes for shops[i % size].
// Answers of 503 (the server found no database connection in time: "try again") are counted in
// `busy`; any other failure ends the benchmark.
double inserts_per_second(const std::string& url, const std::string& key, const std::vector<Shop>& shops,
                          int connections, double seconds, std::atomic<long>& busy) {
    std::atomic<long> done{0};
    std::atomic<int> failed{0};
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
        threads.emplace_back([&, i] {
            const Shop& shop = shops[static_cast<std::size_t>(i) % shops.size()];
            httplib::Client http(url);
            http.set_keep_alive(true);
            http.set_tcp_nodelay(true);
            http.set_read_timeout(60);
            httplib::Headers headers = {{"apikey", key},
                                        {"Authorization", "Bearer " + shop.token},
                                        {"Prefer", "resolution=ignore-duplicates,return=minimal"}};
            std::mt19937_64 random(static_cast<std::uint64_t>(i) * 7919 + std::time(nullptr));
            while (Clock::now() < until) {
                json entry = {{"customer_id", shop.customer},
                              {"owner_id", shop.uid},
                              {"client_id", std::to_string(random())},
                              {"type", "borc"},
                              {"amount", 1.5},
                              {"note", ""},
                              {"tx_date", "2026-07-02"}};
                auto res = http.Post("/rest/v1/transactions?on_conflict=owner_id,client_id", headers,
                                     entry.dump(), "application/json");
                if (res && res->status == 503)
                    busy++;
                else if (!res || res->status != 201)
                    failed = res ? res->status : -1;
                else
                    done++;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    if (failed)
        throw std::runtime_error(
            "an insert failed during the benchmark (" +
            (failed < 0 ? std::string("no answer") : "status " + std::to_string(failed)) + ")");
    return static_cast<double>(done) / seconds;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void compare(const char* what, Connection& admin, const std::string& url, const std::string& key,
             const std::vector<Shop>& shops, int connections, double seconds, int turns) {
    std::vector<double> figures[2]; // without, with
    std::atomic<long> busy[2] = {0, 0};
    for (int turn = 0; turn < turns; ++turn) {
        // Each side goes first every other turn.
        for (int i = 0; i < 2; ++i) {
            int side = (i + turn) % 2;
            switch_feed(admin, side == 1);
            figures[side].push_back(inserts_per_second(url, key, shops, connections, seconds, busy[side]));
        }
    }
    switch_feed(admin, true);
    auto list = [](const std::vector<double>& v) {
        std::string out;
        for (double x : v)
            out += (out.empty() ? "" : " · ") + std::to_string(static_cast<long>(x));
        return out;
    };
    double without = median(figures[0]), with = median(figures[1]);
    std::printf("%-30s %9.0f /s %9.0f /s %6.2f×\n", what, without, with, with / without);
    std::printf("%-30s turns: without %s; with %s\n", "", list(figures[0]).c_str(), list(figures[1]).c_str());
    if (busy[0] + busy[1] > 0)
        std::printf("%-30s answered 503 (try again): without %ld, with %ld\n", "", busy[0].load(),
                    busy[1].load());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: tarvela_feed_bench URL PUBLISHABLE_KEY ADMIN_CONNINFO [SECONDS] [CONNECTIONS] "
                     "[TURNS]\n";
        return 2;
    }
    std::string url = argv[1], key = argv[2];
    Connection admin(argv[3]);
    double seconds = argc > 4 ? std::stod(argv[4]) : 5;
    int connections = argc > 5 ? std::stoi(argv[5]) : 8;
    int turns = argc > 6 ? std::stoi(argv[6]) : 3;

    std::vector<Shop> shops;
    for (int i = 0; i < connections; ++i)
        shops.push_back(new_shop(url, key, i));
    admin.exec("analyze");

    std::printf("\nthe change feed on the write path: %d connections, %d turns of %.0f s per side\n",
                connections, turns, seconds);
    std::printf("%-30s %12s %12s %7s\n", "entries inserted", "without", "with", "÷");
    compare("a shop per connection", admin, url, key, shops, connections, seconds, turns);
    compare("one shop on every connection", admin, url, key, {shops.front()}, connections, seconds, turns);
    std::printf("target: a shop per connection ≥ 0.90×\n");
    return 0;
}
