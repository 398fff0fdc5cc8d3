#pragma once

#include "api_error.hpp"
#include "schema.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarvela {

// A REST call, parsed from its method, path, query, headers and body and checked against the
// schema. Every name in it is a known table, relation or column.

enum class Method { Get, Head, Post, Patch, Delete };

struct Filter {
    std::string column;
    bool negated = false;
    std::string op;                  // eq neq gt gte lt lte like ilike is in
    std::string value;               // for is: null, true, false or unknown
    std::vector<std::string> values; // for in
};

struct OrderTerm {
    std::string column;
    bool descending = false;
    std::optional<bool> nulls_first;
};

// One level of the read tree: the table itself, or an embedded relation of it.
struct ReadNode {
    std::string table;
    std::string alias;             // the key the rows appear under (embeds only)
    const Relation* via = nullptr; // how an embed joins its parent
    bool star = false;
    std::vector<std::string> columns;
    std::vector<ReadNode> embeds;
    std::vector<Filter> filters;
    std::vector<OrderTerm> order;
    std::optional<long long> limit;
    std::optional<long long> offset;
};

struct Preferences {
    bool representation = false; // return=representation
    bool count_exact = false;    // count=exact (planned and estimated count exactly here)
    enum class Resolution { None, IgnoreDuplicates, MergeDuplicates } resolution = Resolution::None;
    bool rollback = false;        // tx=rollback
    bool missing_default = false; // missing=default: keys a row leaves out take the column default
};

struct RestRequest {
    Method method = Method::Get;
    ReadNode read; // the table, its filters, and the shape of what is returned
    Preferences prefer;
    bool singular = false;                         // Accept: application/vnd.pgrst.object+json
    std::vector<std::string> columns;              // written columns (insert and update)
    std::vector<std::string> on_conflict;          // upsert target
    nlohmann::json rows = nlohmann::json::array(); // insert: the rows; update: one object
};

struct RawRequest {
    std::string method;
    std::string table;
    std::vector<std::pair<std::string, std::string>> params; // form-decoded, in order
    std::string prefer;
    std::string accept;
    std::string profile; // Accept-Profile or Content-Profile
    std::string body;
};

std::variant<RestRequest, RestError> parse_rest_request(const RawRequest& raw, const Schema& schema);

// Exposed for tests.
std::variant<ReadNode, RestError> parse_select(const std::string& select, const Table& table,
                                               const Schema& schema);
std::variant<Filter, RestError> parse_filter(const std::string& column, const std::string& expression);
Preferences parse_prefer(const std::string& header);

} // namespace tarvela
