/*
 * Turns a parsed REST request into one SQL statement with bound parameters, plus a separate count
 * query when a read asks for an exact total. plan_request picks a builder by method, and the
 * builders pass one SqlQuery through shared helpers that return text and push values into it.
 * Reads nest a subselect for each embed, while writes run in a CTE named t0 whose returned rows go
 * through the same projection. The code relies on the parser having checked columns, operators and
 * relations against the same schema.
 */
#include "rest_plan.hpp"

#include <algorithm>

namespace tarvela {

namespace {

std::string table_ref(const std::string& table) {
    return "public." + quote_ident(table);
}

// Pushes the value first, so the new size is its 1-based number: the third value pushed becomes
// $3. Fragments may be joined in another order than they were built, as long as they share one
// SqlQuery.
std::string placeholder(SqlQuery& query, std::string value) {
    query.params.push_back(std::move(value));
    return "$" + std::to_string(query.params.size());
}

// A PostgreSQL array literal of text values: {"a","b \"c\""}.
std::string array_literal(const std::vector<std::string>& values) {
    // Quoting each element keeps commas, braces, empty strings and the word NULL as plain text;
    // inside the quotes only the quote and the backslash need escaping. No values give {}.
    std::string out = "{";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += '"';
        for (char c : values[i]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}

std::string filter_sql(const Filter& f, const std::string& alias, SqlQuery& query) {
    std::string column = alias + "." + quote_ident(f.column);
    std::string condition;
    if (f.op == "is") {
        condition = column + " is " + f.value; // one of four keywords, checked by the parser
    } else if (f.op == "in") {
        condition = column + " = any(" + placeholder(query, array_literal(f.values)) + ")";
    } else if (f.op == "like" || f.op == "ilike") {
        condition = column + "::text " + f.op + " " + placeholder(query, f.value);
    } else {
        static const std::vector<std::pair<std::string, std::string>> kOperators = {
            {"eq", "="}, {"neq", "<>"}, {"gt", ">"}, {"gte", ">="}, {"lt", "<"}, {"lte", "<="}};
        // The lookup counts on a match, so an operator added to parse_filter also needs an entry
        // here or a branch above.
        auto op = std::find_if(kOperators.begin(), kOperators.end(),
                               [&](const auto& p) { return p.first == f.op; });
        condition = column + " " + op->second + " " + placeholder(query, f.value);
    }
    // The parentheses make not cover the whole comparison. A null column still yields null, so its
    // row stays out for not.eq just as for eq.
    return f.negated ? "not (" + condition + ")" : condition;
}

// Conditions passed in come first and the filters follow, as in where t1.order_id = t0.id and
// t1.qty > $1. With neither the result is empty, so callers can append it as it is.
std::string where_sql(const std::vector<Filter>& filters, const std::string& alias, SqlQuery& query,
                      std::vector<std::string> conditions = {}) {
    for (const auto& f : filters)
        conditions.push_back(filter_sql(f, alias, query));
    if (conditions.empty())
        return "";
    std::string out = " where ";
    for (std::size_t i = 0; i < conditions.size(); ++i)
        out += (i ? " and " : "") + conditions[i];
    return out;
}

std::string order_sql(const std::vector<OrderTerm>& order, const std::string& alias) {
    if (order.empty())
        return "";
    std::string out = " order by ";
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& term = order[i];
        out +=
            (i ? ", " : "") + alias + "." + quote_ident(term.column) + (term.descending ? " desc" : " asc");
        // Unset leaves the placement to PostgreSQL, which puts nulls last for asc and first for
        // desc.
        if (term.nulls_first)
            out += *term.nulls_first ? " nulls first" : " nulls last";
    }
    return out;
}

std::string page_sql(const ReadNode& node, const PlanLimits& limits, bool capped) {
    std::string out;
    if (capped) {
        // The row limit holds whether or not the request names one: with max_rows 1000, limit=5000
        // gives 1000, limit=20 gives 20 and no limit gives 1000.
        long long limit = std::min(node.limit.value_or(limits.max_rows), limits.max_rows);
        out += " limit " + std::to_string(limit);
    } else if (node.limit) {
        out += " limit " + std::to_string(*node.limit);
    }
    if (node.offset)
        out += " offset " + std::to_string(*node.offset);
    return out;
}

// The select list of one level: its columns (all of the table's for "*") and each embed as a
// JSON array of its rows, cut at the row limit like every level of a read.
std::string projection(const ReadNode& node, const std::string& alias, const Schema& schema, SqlQuery& query,
                       const PlanLimits& limits, int depth) {
    // Aliases follow the depth: the root is t0 and its embeds are t1. Sibling embeds can share t1,
    // since each sits in a subselect of its own.
    std::vector<std::string> items;
    const Table& table = *schema.table(node.table);
    if (node.star) {
        for (const auto& c : table.columns)
            items.push_back(alias + "." + quote_ident(c.name));
    }
    for (const auto& c : node.columns)
        items.push_back(alias + "." + quote_ident(c));
    for (const auto& embed : node.embeds) {
        std::string child = "t" + std::to_string(depth + 1);
        std::string rows = "e" + std::to_string(depth + 1);
        std::string join = child + "." + quote_ident(embed.via->child_column) + " = " + alias + "." +
                           quote_ident(embed.via->parent_column);
        std::string inner = projection(embed, child, schema, query, limits, depth + 1);
        std::string where = where_sql(embed.filters, child, query, {join});
        // Order and limit sit in the inner select because they must act before json_agg collects
        // the rows, so the limit counts per parent row. json_agg gives null for no rows, which
        // coalesce turns into an empty array.
        items.push_back("coalesce((select json_agg(" + rows + ") from (select " + inner + " from " +
                        table_ref(embed.table) + " " + child + where + order_sql(embed.order, child) +
                        page_sql(embed, limits, true) + ") " + rows + "), '[]'::json) as " +
                        quote_ident(embed.alias));
    }
    if (items.empty())
        return "null";
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? ", " : "") + items[i];
    return out;
}

// Wraps the statement whose rows are `source` into the one-row answer.
std::string answer_sql(const std::string& with, const std::string& source, const RestRequest& request,
                       const Schema& schema, SqlQuery& query, const PlanLimits& limits, bool representation,
                       const std::string& inserted) {
    // Without a representation the rows are only counted, so neither the projection nor its
    // parameters are built.
    std::string body = representation ? "coalesce(json_agg(r), '[]'::json)::text" : "null::text";
    std::string rows = representation ? "select " + projection(request.read, "t0", schema, query, limits, 0) +
                                            " from " + source
                                      : "select 1 from " + source;
    return with + "select count(*)::bigint, " + body + ", " + inserted + " from (" + rows + ") r";
}

Plan plan_read(const RestRequest& request, const Schema& schema, const PlanLimits& limits) {
    Plan plan;
    plan.read_only = true;
    SqlQuery& q = plan.main;
    const ReadNode& root = request.read;
    std::string inner = projection(root, "t0", schema, q, limits, 0);
    std::string where = where_sql(root.filters, "t0", q);
    q.text = "select count(*)::bigint, coalesce(json_agg(r), '[]'::json)::text, 0::bigint from (select " +
             inner + " from " + table_ref(root.table) + " t0" + where + order_sql(root.order, "t0") +
             page_sql(root, limits, true) + ") r";
    // The answer's size is checked where it is made, so an oversized one never leaves the database.
    std::string cap = std::to_string(limits.max_answer_bytes);
    // The size is measured in bytes, and a body of exactly the cap is still sent. The row count n
    // survives when the body is dropped; a(n, b, i) names the three columns of the query above.
    q.text = "select n, case when octet_length(b) > " + cap + " then null else b end, i, octet_length(b) > " +
             cap + " from (" + q.text + ") a(n, b, i)";
    // The total needs its own statement because the main one stops at the page. It has its own
    // SqlQuery, so its filters are numbered from $1 again, and it leaves out order and paging.
    if (request.prefer.count_exact) {
        SqlQuery count;
        count.text = "select count(*)::bigint from " + table_ref(root.table) + " t0" +
                     where_sql(root.filters, "t0", count);
        plan.count = std::move(count);
    }
    return plan;
}

std::string column_list(const std::vector<std::string>& columns) {
    std::string out;
    for (std::size_t i = 0; i < columns.size(); ++i)
        out += (i ? ", " : "") + quote_ident(columns[i]);
    return out;
}

// The answer of a write that has nothing to write: no rows, and an empty list when rows are wanted.
std::string nothing_written(bool representation) {
    return "select 0::bigint, " + std::string(representation ? "'[]'" : "null") + "::text, 0::bigint";
}

Plan plan_insert(const RestRequest& request, const Schema& schema, const PlanLimits& limits) {
    Plan plan;
    SqlQuery& q = plan.main;
    const std::string& table = request.read.table;
    bool representation = request.prefer.representation;
    if (request.rows.empty()) {
        q.text = nothing_written(representation);
        return plan;
    }
    std::string insert;
    if (request.columns.empty()) {
        insert = "insert into " + table_ref(table) + " default values";
    } else if (request.prefer.missing_default) {
        // A key a row leaves out takes the column's default instead of null.
        const Table& t = *schema.table(table);
        // Rows can differ in their keys only under columns=, since parse_body otherwise demands
        // equal ones. With columns=name,qty and the row {"name":"x"}, name comes from r and qty
        // from its default expression.
        std::string values;
        for (std::size_t i = 0; i < request.columns.size(); ++i) {
            const Column& c = *t.column(request.columns[i]);
            std::string fallback = c.default_sql.empty() ? "null" : c.default_sql;
            values += (i ? ", " : "") + std::string("case when e ? '") + c.name + "' then r." +
                      quote_ident(c.name) + " else " + fallback + " end";
        }
        // The ? operator needs jsonb. e is the raw object, used to test for keys, and r is the
        // same object converted to the table's types. A key given as null counts as present and
        // stays null.
        insert = "insert into " + table_ref(table) + " (" + column_list(request.columns) + ") select " +
                 values + " from jsonb_array_elements(" + placeholder(q, request.rows.dump()) +
                 "::jsonb) e, lateral jsonb_populate_record(null::" + table_ref(table) + ", e) r";
    } else {
        std::string columns = column_list(request.columns);
        insert = "insert into " + table_ref(table) + " (" + columns + ") select " + columns +
                 " from json_populate_recordset(null::" + table_ref(table) + ", " +
                 placeholder(q, request.rows.dump()) + "::json)";
    }
    using Resolution = Preferences::Resolution;
    if (!request.on_conflict.empty() && request.prefer.resolution != Resolution::None) {
        insert += " on conflict (" + column_list(request.on_conflict) + ")";
        // Without columns there is nothing to set, so the update form is not possible and an
        // existing row stays as it is.
        if (request.prefer.resolution == Resolution::IgnoreDuplicates || request.columns.empty()) {
            insert += " do nothing";
        } else {
            insert += " do update set ";
            for (std::size_t i = 0; i < request.columns.size(); ++i) {
                const auto& c = quote_ident(request.columns[i]);
                insert += (i ? ", " : "") + c + " = excluded." + c;
            }
        }
    }
    // xmax is 0 for a row this statement inserted, and set for one it updated on conflict.
    insert += " returning *, (xmax = 0) as tarvela_inserted";
    // For five rows of which two already exist, merging gives count 5 and inserted 3; ignoring
    // gives 3 and 3, because skipped rows are not returned. The extra tarvela_inserted column
    // stays out of the body, as projection lists the table's columns by name.
    q.text = answer_sql("with t0 as (" + insert + ") ", "t0", request, schema, q, limits, representation,
                        "(select count(*) from t0 where tarvela_inserted)::bigint");
    return plan;
}

Plan plan_update(const RestRequest& request, const Schema& schema, const PlanLimits& limits) {
    Plan plan;
    SqlQuery& q = plan.main;
    const std::string& table = request.read.table;
    bool representation = request.prefer.representation;
    if (request.columns.empty()) {
        q.text = nothing_written(representation);
        return plan;
    }
    // The body takes $1 and the filters follow from $2, as in update public.items u set qty =
    // v.qty ... where u.id = $2.
    std::string values = placeholder(q, request.rows.dump());
    std::string set;
    for (std::size_t i = 0; i < request.columns.size(); ++i) {
        const auto& c = quote_ident(request.columns[i]);
        set += (i ? ", " : "") + c + " = v." + c;
    }
    // v is a single row, so each matching u is updated once. A column named in columns= but absent
    // from the body becomes null. returning u.* leaves out v, whose columns have the same names.
    std::string update = "update " + table_ref(table) + " u set " + set +
                         " from json_populate_record(null::" + table_ref(table) + ", " + values +
                         "::json) v" + where_sql(request.read.filters, "u", q) + " returning u.*";
    q.text = answer_sql("with t0 as (" + update + ") ", "t0", request, schema, q, limits, representation,
                        "0::bigint");
    return plan;
}

Plan plan_delete(const RestRequest& request, const Schema& schema, const PlanLimits& limits) {
    Plan plan;
    SqlQuery& q = plan.main;
    std::string del = "delete from " + table_ref(request.read.table) + " u" +
                      where_sql(request.read.filters, "u", q) + " returning u.*";
    q.text = answer_sql("with t0 as (" + del + ") ", "t0", request, schema, q, limits,
                        request.prefer.representation, "0::bigint");
    return plan;
}

} // namespace

Plan plan_request(const RestRequest& request, const Schema& schema, const PlanLimits& limits) {
    switch (request.method) {
    case Method::Get:
    case Method::Head:
        return plan_read(request, schema, limits);
    case Method::Post:
        return plan_insert(request, schema, limits);
    case Method::Patch:
        return plan_update(request, schema, limits);
    case Method::Delete:
        return plan_delete(request, schema, limits);
    }
    return {};
}

} // namespace tarvela
