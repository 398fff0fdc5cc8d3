/*
 * Checks how a raw request (method, table, parameters, headers and body) becomes either a
 * RestRequest or a RestError. Good requests are unwrapped by ok and their fields compared; bad
 * ones run through a table of expected status and code. parse_filter and parse_prefer are also
 * called directly, since their small grammars have many forms. Names are checked against
 * ledger_schema(), so the tables and columns used here have to exist there unless a case means
 * them not to.
 */
#include "rest_request.hpp"

#include <gtest/gtest.h>

using namespace tarvela;

namespace {

RawRequest get(std::string table, std::vector<std::pair<std::string, std::string>> params) {
    RawRequest raw;
    raw.method = "GET";
    raw.table = std::move(table);
    raw.params = std::move(params);
    return raw;
}

// An error is reported with its code and message and an empty request is returned, so the calling
// test goes on and its own checks fail after it rather than std::get throwing.
RestRequest ok(std::variant<RestRequest, RestError> parsed) {
    if (auto* error = std::get_if<RestError>(&parsed)) {
        ADD_FAILURE() << error->code << ": " << error->message;
        return {};
    }
    return std::get<RestRequest>(std::move(parsed));
}

} // namespace

TEST(RestRequest, ReadsTheLedgerQueryWithItsEmbed) {
    auto parsed =
        parse_rest_request(get("customers", {{"select", "*,transactions(*)"},
                                             {"owner_id", "eq.8fb8e419-5057-419e-8336-7cacfa27c110"},
                                             {"deleted_at", "is.null"},
                                             {"order", "id.asc"},
                                             {"transactions.order", "id.asc"},
                                             {"transactions.limit", "500"},
                                             {"offset", "1000"},
                                             {"limit", "1000"}}),
                           ledger_schema());
    const auto r = ok(parsed);
    EXPECT_TRUE(r.read.star);
    // Parameters that start with "transactions." go to the embed, the plain ones to the outer
    // read. That is why the embed has limit 500 while the outer read asks for 1000.
    ASSERT_EQ(r.read.embeds.size(), 1u);
    EXPECT_EQ(r.read.embeds[0].alias, "transactions");
    EXPECT_EQ(r.read.embeds[0].limit, 500);
    ASSERT_EQ(r.read.embeds[0].order.size(), 1u);
    // Eight parameters give two filters: select, order, limit, offset and the embed's paths are
    // not columns to filter by. Filters keep the order they were sent in, so index 1 is
    // deleted_at.
    ASSERT_EQ(r.read.filters.size(), 2u);
    EXPECT_EQ(r.read.filters[1].op, "is");
    EXPECT_EQ(r.read.filters[1].value, "null");
    EXPECT_EQ(r.read.offset, 1000);
}

// One filter expression and the parts it should split into. The values list is filled for in
// alone; the other operators leave it empty.
struct FilterCase {
    std::string expression;
    bool negated;
    std::string op;
    std::string value;
    std::vector<std::string> values;
};

class Filters : public testing::TestWithParam<FilterCase> {};

TEST_P(Filters, Parse) {
    const auto& c = GetParam();
    auto parsed = parse_filter("name", c.expression);
    ASSERT_TRUE(std::holds_alternative<Filter>(parsed)) << c.expression;
    const auto& f = std::get<Filter>(parsed);
    EXPECT_EQ(f.negated, c.negated);
    EXPECT_EQ(f.op, c.op);
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(f.values, c.values);
}

// For in, value keeps the raw list while values holds the items with quotes and escapes removed,
// so "a,b" stays one item and d\"e becomes d"e. An empty list is valid and gives no items. The *
// of ilike becomes SQL's %, and is.NULL is lowered to null.
INSTANTIATE_TEST_SUITE_P(
    RestRequest, Filters,
    testing::Values(
        FilterCase{"eq.Əli", false, "eq", "Əli", {}},
        FilterCase{"eq.a.b,c(d)", false, "eq", "a.b,c(d)", {}}, // eq never quotes: all after the dot
        FilterCase{"not.is.null", true, "is", "null", {}}, FilterCase{"is.NULL", false, "is", "null", {}},
        FilterCase{"in.(1,2,3)", false, "in", "(1,2,3)", {"1", "2", "3"}},
        FilterCase{"in.(\"a,b\",c,\"d\\\"e\")", false, "in", "(\"a,b\",c,\"d\\\"e\")", {"a,b", "c", "d\"e"}},
        FilterCase{"in.()", false, "in", "()", {}}, FilterCase{"ilike.*ali*", false, "ilike", "%ali%", {}},
        FilterCase{"gte.2026-07-01", false, "gte", "2026-07-01", {}}));

TEST(RestRequest, RefusesBadInputWithTheHostedErrorShape) {
    struct Case {
        std::string what;
        RawRequest raw;
        int status;
        std::string code;
    };
    RawRequest no_table = get("secrets", {});
    RawRequest other_schema = get("customers", {});
    // The table is a known one, so the profile alone causes the refusal.
    other_schema.profile = "auth";
    RawRequest bad_body = get("customers", {});
    bad_body.method = "POST";
    bad_body.body = "{not json";
    // Copied from bad_body to keep the POST and the table; only the body differs from case to
    // case.
    RawRequest unknown_key = bad_body;
    unknown_key.body = R"({"name":"x","is_admin":true})";
    // With no columns parameter the rows have to share their keys: here the first has name and the
    // second phone.
    RawRequest mixed_keys = bad_body;
    mixed_keys.body = R"([{"name":"a"},{"phone":"b"}])";
    // Deep enough to overflow the stack when a parsed copy of it is made.
    RawRequest deep_insert = bad_body;
    // The nesting sits under name, a known column, so the depth is the only thing left to refuse.
    // The same body is used for an update because both methods read it.
    deep_insert.body = R"({"name":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    RawRequest deep_update = get("customers", {{"id", "eq.1"}});
    deep_update.method = "PATCH";
    deep_update.body = deep_insert.body;
    RawRequest update_all = get("customers", {});
    update_all.method = "PATCH";
    update_all.body = R"({"name":"x"})";
    // A select is not a filter, so this still asks to delete every row and is refused like the
    // update above.
    RawRequest delete_all = get("transactions", {{"select", "*"}});
    delete_all.method = "DELETE";
    std::vector<Case> cases = {
        {"unknown table", no_table, 404, "PGRST205"},
        {"other schema", other_schema, 406, "PGRST106"},
        {"unknown column in a filter", get("customers", {{"password", "eq.x"}}), 400, "42703"},
        {"unknown column in select", get("customers", {{"select", "id,secret"}}), 400, "42703"},
        {"unknown embed", get("customers", {{"select", "*,shops(*)"}}), 400, "PGRST200"},
        {"an embed named twice", get("customers", {{"select", "*,a:transactions(*),b:transactions(*)"}}), 400,
         "PGRST100"},
        {"unknown operator", get("customers", {{"name", "drop.x"}}), 400, "PGRST100"},
        {"filter without operator", get("customers", {{"name", "Əli"}}), 400, "PGRST100"},
        {"is with a value", get("customers", {{"deleted_at", "is.today"}}), 400, "PGRST100"},
        {"unclosed in list", get("customers", {{"id", "in.(1,2"}}), 400, "PGRST100"},
        {"order with SQL in it", get("customers", {{"order", "name;drop table customers"}}), 400, "PGRST100"},
        {"order on a quoted name", get("customers", {{"order", "\"name\".asc"}}), 400, "PGRST100"},
        {"negative limit", get("customers", {{"limit", "-1"}}), 400, "PGRST100"},
        {"limit that is not a number", get("customers", {{"limit", "10 union select"}}), 400, "PGRST100"},
        {"select with a cast", get("customers", {{"select", "id::text"}}), 400, "PGRST100"},
        {"unbalanced select", get("customers", {{"select", "*,transactions(*"}}), 400, "PGRST100"},
        {"logical filter", get("customers", {{"or", "(id.eq.1,id.eq.2)"}}), 400, "PGRST100"},
        {"embed path that is not selected", get("customers", {{"transactions.order", "id.asc"}}), 400,
         "PGRST100"},
        {"body that is not JSON", bad_body, 400, "PGRST102"},
        {"body with an unknown column", unknown_key, 400, "PGRST204"},
        {"bulk rows with different keys", mixed_keys, 400, "PGRST102"},
        {"insert nested too deep", deep_insert, 400, "PGRST102"},
        {"update nested too deep", deep_update, 400, "PGRST102"},
        {"update without a filter", update_all, 400, "21000"},
        {"delete without a filter", delete_all, 400, "21000"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_rest_request(c.raw, ledger_schema());
        // The assertion ends the test at the first request that parses, since std::get on the next
        // line would throw.
        ASSERT_TRUE(std::holds_alternative<RestError>(parsed)) << c.what;
        const auto& e = std::get<RestError>(parsed);
        EXPECT_EQ(e.status, c.status) << c.what;
        EXPECT_EQ(e.code, c.code) << c.what;
        // Only the presence of a message is checked, so its wording can change; status and code
        // cannot.
        EXPECT_FALSE(e.message.empty()) << c.what;
    }
}

TEST(RestRequest, InsertTakesColumnsFromTheParameterOrTheFirstRow) {
    RawRequest raw =
        get("transactions", {{"columns", "\"customer_id\",\"owner_id\",\"type\",\"amount\",\"client_id\""},
                             {"on_conflict", "owner_id,client_id"}});
    raw.method = "POST";
    raw.prefer = "resolution=ignore-duplicates, return=representation";
    // The second row has no client_id. That is accepted here because the columns parameter names
    // the columns; without it, rows with different keys are refused with PGRST102.
    raw.body =
        R"([{"customer_id":1,"type":"borc","amount":5,"client_id":"a"},{"customer_id":1,"type":"odenis","amount":2}])";
    const auto bulk = ok(parse_rest_request(raw, ledger_schema()));
    // The names lose their quotes and keep the parameter's order, and owner_id stays in the list
    // though neither row carries it.
    EXPECT_EQ(bulk.columns,
              (std::vector<std::string>{"customer_id", "owner_id", "type", "amount", "client_id"}));
    EXPECT_EQ(bulk.on_conflict, (std::vector<std::string>{"owner_id", "client_id"}));
    EXPECT_EQ(bulk.prefer.resolution, Preferences::Resolution::IgnoreDuplicates);
    EXPECT_TRUE(bulk.prefer.representation);
    EXPECT_EQ(bulk.rows.size(), 2u);

    RawRequest single = get("customers", {{"select", "*"}});
    single.method = "POST";
    // This Accept type asks for one object instead of an array, which the parser records as
    // singular.
    single.accept = "application/vnd.pgrst.object+json";
    single.body = R"({"owner_id":"u","name":"Əli","phone":"050","debt_limit":200,"debt":0})";
    const auto one = ok(parse_rest_request(single, ledger_schema()));
    EXPECT_TRUE(one.singular);
    // Without a columns parameter the names come from the body's keys in sorted order: owner_id is
    // sent first but ends up fourth.
    EXPECT_EQ(one.columns, (std::vector<std::string>{"debt", "debt_limit", "name", "owner_id", "phone"}));
    // A single object is wrapped in an array, so code that handles rows meets one shape for both
    // kinds of insert.
    EXPECT_TRUE(one.rows.is_array());
}

TEST(RestRequest, PreferTokensAreSplitAndTrimmed) {
    // The uneven spaces are deliberate, and handling=lenient, which no check looks at, must not
    // disturb the tokens around it.
    auto prefs =
        parse_prefer("resolution=merge-duplicates,return=representation ,  count=exact, handling=lenient");
    EXPECT_EQ(prefs.resolution, Preferences::Resolution::MergeDuplicates);
    EXPECT_TRUE(prefs.representation);
    EXPECT_TRUE(prefs.count_exact);
    EXPECT_FALSE(parse_prefer("").representation);
}
