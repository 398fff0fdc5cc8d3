/*
 * Turns requests into SQL plans and looks for telling fragments in the text and for the bound
 * parameters beside it. Each request first goes through parse_rest_request, so plan_request gets
 * the same structure a real request would give it. No database is involved: the tests compare
 * strings, which ties them to the planner's aliases (t0, e1, r, u, v) and to its numbering of
 * parameters.
 */
#include "rest_plan.hpp"

#include <gtest/gtest.h>

using namespace tarvela;

namespace {

// Builds a request from only the parts a test cares about. A parse error is thrown with its
// message, so a mistyped request fails the test at once instead of planning an empty one.
RestRequest parsed(const std::string& method, const std::string& table,
                   std::vector<std::pair<std::string, std::string>> params, const std::string& body = "",
                   const std::string& prefer = "") {
    RawRequest raw;
    raw.method = method;
    raw.table = table;
    raw.params = std::move(params);
    raw.body = body;
    raw.prefer = prefer;
    auto result = parse_rest_request(raw, ledger_schema());
    if (auto* error = std::get_if<RestError>(&result))
        throw std::runtime_error(error->message);
    return std::get<RestRequest>(result);
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(RestPlan, ValuesTravelAsParametersNeverAsSql) {
    // The quote, bracket and semicolon would end a literal and start a second statement if the
    // value were pasted into the text.
    std::string hostile = "x'); drop table customers; --";
    auto plan = plan_request(
        parsed("GET", "customers", {{"name", "eq." + hostile}, {"phone", "in.(\"" + hostile + "\",b)"}}),
        ledger_schema(), {});
    EXPECT_FALSE(contains(plan.main.text, hostile));
    EXPECT_FALSE(contains(plan.main.text, "drop table"));
    ASSERT_EQ(plan.main.params.size(), 2u);
    EXPECT_EQ(plan.main.params[0], hostile);
    // An in list of any length takes one parameter: its values are written as a PostgreSQL array
    // literal, each in double quotes, and matched with any($2). The quotes keep a comma or brace
    // inside a value from splitting it.
    EXPECT_EQ(plan.main.params[1], "{\"x'); drop table customers; --\",\"b\"}");
    EXPECT_TRUE(contains(plan.main.text, "t0.\"name\" = $1"));
    EXPECT_TRUE(contains(plan.main.text, "t0.\"phone\" = any($2)"));
}

TEST(RestPlan, EveryLevelOfAReadIsCappedAtTheRowLimit) {
    PlanLimits limits{1000};
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> params;
        std::vector<std::string> expected;
    };
    // The alias after the closing bracket tells which level a limit belongs to: e1 is the embedded
    // transactions, r the outer read. So limit=20 with transactions.limit=5 must give "limit 5)
    // e1" and "limit 20) r", each cut to 1000 on its own.
    std::vector<Case> cases = {
        {"no limit asked", {{"select", "*,transactions(*)"}}, {"limit 1000) e1", "limit 1000) r"}},
        {"a smaller limit is kept",
         {{"select", "*,transactions(*)"}, {"limit", "20"}, {"transactions.limit", "5"}},
         {"limit 5) e1", "limit 20) r"}},
        {"a larger limit is cut",
         {{"select", "*,transactions(*)"}, {"limit", "5000"}, {"transactions.limit", "5000"}},
         {"limit 1000) e1", "limit 1000) r"}},
        {"offsets pass through",
         {{"select", "*"}, {"offset", "2000"}, {"limit", "1000"}},
         {"limit 1000 offset 2000) r"}},
    };
    for (const auto& c : cases) {
        auto plan = plan_request(parsed("GET", "customers", c.params), ledger_schema(), limits);
        for (const auto& part : c.expected)
            EXPECT_TRUE(contains(plan.main.text, part)) << c.what << "\n" << plan.main.text;
    }
}

TEST(RestPlan, CountIsAskedOnlyWhenPreferred) {
    auto plain = plan_request(parsed("GET", "transactions", {{"customer_id", "eq.1"}}), ledger_schema(), {});
    EXPECT_FALSE(plain.count.has_value());
    auto counted = plan_request(parsed("GET", "transactions", {{"customer_id", "eq.1"}}, "", "count=exact"),
                                ledger_schema(), {});
    ASSERT_TRUE(counted.count.has_value());
    // The count carries the filter's value too, so it counts the rows that match and not the whole
    // table.
    EXPECT_EQ(counted.count->params, (std::vector<std::string>{"1"}));
    EXPECT_TRUE(counted.read_only);
}

TEST(RestPlan, WritesNameOnlyKnownColumnsAndBindTheBody) {
    std::string body = R"([{"customer_id":1,"type":"borc","amount":5,"client_id":"c-1"}])";
    auto insert = plan_request(parsed("POST", "transactions", {{"on_conflict", "owner_id,client_id"}}, body,
                                      "resolution=ignore-duplicates"),
                               ledger_schema(), {});
    EXPECT_FALSE(insert.read_only);
    EXPECT_TRUE(
        contains(insert.main.text, "json_populate_recordset(null::public.\"transactions\", $1::json)"));
    EXPECT_TRUE(contains(insert.main.text, "on conflict (\"owner_id\", \"client_id\") do nothing"));
    // The whole body is bound as one JSON parameter, however many rows or columns it has.
    EXPECT_EQ(insert.main.params.size(), 1u);

    auto merge = plan_request(parsed("POST", "customers", {{"on_conflict", "owner_id,client_id"}},
                                     R"({"name":"a","client_id":"c"})", "resolution=merge-duplicates"),
                              ledger_schema(), {});
    // The body names name before client_id, yet client_id is set first: the columns come out in
    // sorted order, not in the order sent.
    EXPECT_TRUE(
        contains(merge.main.text,
                 "do update set \"client_id\" = excluded.\"client_id\", \"name\" = excluded.\"name\""));

    // Without a resolution an on_conflict target changes nothing: a duplicate is an error.
    auto plain =
        plan_request(parsed("POST", "customers", {{"on_conflict", "owner_id,client_id"}}, R"({"name":"a"})"),
                     ledger_schema(), {});
    EXPECT_FALSE(contains(plain.main.text, "on conflict"));

    auto update = plan_request(parsed("PATCH", "transactions", {{"id", "eq.7"}}, R"({"voided":true})"),
                               ledger_schema(), {});
    EXPECT_TRUE(contains(update.main.text, "set \"voided\" = v.\"voided\""));
    EXPECT_TRUE(contains(update.main.text, "where u.\"id\" = $2"));
    // The body takes $1, so the filter's value starts at $2. Swapping the two would bind the id as
    // the JSON.
    EXPECT_EQ(update.main.params, (std::vector<std::string>{R"({"voided":true})", "7"}));
}
