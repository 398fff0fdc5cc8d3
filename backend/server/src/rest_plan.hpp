#pragma once

#include "rest_request.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tarvela {

// Parameterised SQL for a parsed request. Names come only from the schema, quoted as
// identifiers; every value from the request is a bound parameter.
struct SqlQuery {
    std::string text;
    std::vector<std::string> params;
};

// The main statement returns one row: the number of rows read or written, the JSON body (the
// rows as an array, or null when no representation is wanted), and for upserts how many rows
// were newly inserted.
struct Plan {
    SqlQuery main;
    std::optional<SqlQuery> count; // count=exact on reads
    bool read_only = false;
};

struct PlanLimits {
    long long max_rows = 1000;
    // A read's answer larger than this is not sent: its body comes back null, and a fourth column
    // says so.
    long long max_answer_bytes = 64LL * 1024 * 1024;
};

Plan plan_request(const RestRequest& request, const Schema& schema, const PlanLimits& limits);

} // namespace tarvela
