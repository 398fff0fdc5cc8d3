/*
 * Parses the parameters, headers and body of a REST call into a RestRequest checked against the
 * schema, or into the RestError to answer with. parse_rest_request handles the select tree before
 * the other parameters, because node_for_path resolves dotted keys in it, and the body last,
 * because parse_body must know whether columns= was given. Column names from the parameters are
 * looked up here, so the SQL planner can use them as they are. The result holds pointers to
 * relations of the schema, which must outlive it.
 */
#include "rest_request.hpp"

#include "json_depth.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tarvela {

namespace {

RestError parse_error(const std::string& message, std::optional<std::string> details = std::nullopt) {
    return RestError{400, "PGRST100", message, std::move(details), std::nullopt};
}

RestError unknown_column(const std::string& table, const std::string& column) {
    return RestError{400, "42703", "column " + table + "." + column + " does not exist", std::nullopt,
                     std::nullopt};
}

// Names are 1 to 63 letters, digits or underscores, so a column with a space or a hyphen cannot be
// named in a URL parameter. The lambda takes unsigned char because std::isalnum is undefined for
// negative values.
bool is_identifier(const std::string& s) {
    if (s.empty() || s.size() > 63)
        return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s) {
    auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return "";
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// Splits at commas that are outside parentheses and double quotes.
std::optional<std::vector<std::string>> split_top_level(const std::string& text) {
    // The text id,lines(sku,qty) gives id and lines(sku,qty). Quotes and backslashes stay in the
    // parts. There is at least one part: empty text gives one empty part and a trailing comma adds
    // one, which the callers' is_identifier check refuses.
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            current += c;
            if (c == '\\' && i + 1 < text.size())
                current += text[++i];
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        if (c == '(')
            ++depth;
        // Fails as soon as a closing parenthesis has no opener, so a)(b is refused although its
        // parentheses add up to zero.
        if (c == ')' && --depth < 0)
            return std::nullopt;
        if (c == ',' && depth == 0) {
            parts.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    if (depth != 0 || quoted)
        return std::nullopt;
    parts.push_back(current);
    return parts;
}

// The whole text must be a number from 0 up: an empty string, 10x, -1 and a value beyond long long
// give nullopt.
std::optional<long long> parse_count(const std::string& text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// The values of in.(a,"b,c",d): quoted values may hold commas and parentheses.
std::optional<std::vector<std::string>> parse_in_list(const std::string& text) {
    if (text.size() < 2 || text.front() != '(' || text.back() != ')')
        return std::nullopt;
    std::vector<std::string> values;
    std::string inner = text.substr(1, text.size() - 2);
    // () is an empty list, while ("") holds one empty string.
    if (inner.empty())
        return values;
    // was_quoted remembers, after the closing quote, that the value was quoted, so its blanks are
    // kept instead of trimmed. For (a,"b,c", d ) the values are a, then b,c as one, then d.
    std::string current;
    bool quoted = false;
    bool was_quoted = false;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (quoted) {
            if (c == '\\' && i + 1 < inner.size())
                current += inner[++i];
            else if (c == '"')
                quoted = false;
            else
                current += c;
            continue;
        }
        if (c == '"') {
            quoted = was_quoted = true;
        } else if (c == ',') {
            values.push_back(was_quoted ? current : trim(current));
            current.clear();
            was_quoted = false;
        } else {
            current += c;
        }
    }
    if (quoted)
        return std::nullopt;
    values.push_back(was_quoted ? current : trim(current));
    return values;
}

std::variant<std::vector<OrderTerm>, RestError> parse_order(const std::string& text, const Table& table) {
    std::vector<OrderTerm> terms;
    auto parts = split_top_level(text);
    if (!parts)
        return parse_error("\"failed to parse order (" + text + ")\"");
    for (const auto& part : *parts) {
        // For qty.desc.nullslast the pieces are qty, desc and nullslast. The first must be a
        // column and the others may come in either order; of two that contradict each other the
        // later wins. nulls_first stays unset unless asked for, which leaves the placement to the
        // database.
        OrderTerm term;
        std::size_t start = 0;
        std::vector<std::string> pieces;
        for (std::size_t dot; (dot = part.find('.', start)) != std::string::npos; start = dot + 1) {
            pieces.push_back(part.substr(start, dot - start));
        }
        pieces.push_back(part.substr(start));
        term.column = pieces[0];
        if (!is_identifier(term.column))
            return parse_error("\"failed to parse order (" + text + ")\"");
        if (!table.column(term.column))
            return unknown_column(table.name, term.column);
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            const auto& p = pieces[i];
            if (p == "asc")
                term.descending = false;
            else if (p == "desc")
                term.descending = true;
            else if (p == "nullsfirst")
                term.nulls_first = true;
            else if (p == "nullslast")
                term.nulls_first = false;
            else
                return parse_error("\"failed to parse order (" + text + ")\"");
        }
        terms.push_back(term);
    }
    return terms;
}

std::variant<std::vector<std::string>, RestError> parse_column_list(const std::string& text,
                                                                    const Table& table) {
    std::vector<std::string> columns;
    auto parts = split_top_level(text);
    if (!parts)
        return parse_error("\"failed to parse columns parameter (" + text + ")\"");
    for (auto part : *parts) {
        part = trim(part);
        if (part.size() >= 2 && part.front() == '"' && part.back() == '"')
            part = part.substr(1, part.size() - 2);
        if (!is_identifier(part))
            return parse_error("\"failed to parse columns parameter (" + text + ")\"");
        if (!table.column(part))
            return unknown_column(table.name, part);
        // PostgreSQL refuses a column named twice in an insert or an update, so repeats are
        // dropped: b,a,b gives b,a.
        if (std::find(columns.begin(), columns.end(), part) == columns.end())
            columns.push_back(part);
    }
    return columns;
}

// Finds the node a dotted prefix names ("transactions" in transactions.order), or the root.
ReadNode* node_for_path(ReadNode& root, const std::vector<std::string>& path) {
    // Each step matches an embed's alias, which is the relation name when none was given, and an
    // empty path returns the root. The pointer leads into the tree, so embeds must not be added
    // while it is in use.
    ReadNode* node = &root;
    for (const auto& step : path) {
        auto it = std::find_if(node->embeds.begin(), node->embeds.end(),
                               [&](const ReadNode& e) { return e.alias == step; });
        if (it == node->embeds.end())
            return nullptr;
        node = &*it;
    }
    return node;
}

std::variant<RestRequest, RestError> parse_body(RestRequest request, const RawRequest& raw,
                                                const Table& table, bool columns_given) {
    // A GET or HEAD comes through here too: its empty body becomes one empty object, which passes
    // the insert checks and is not read by plan_read.
    if (request.method == Method::Delete)
        return request;
    // Runs on the raw text, so a body nested too deeply is refused before a JSON tree is built
    // from it.
    if (json_nested_deeper_than(raw.body)) {
        return RestError{400, "PGRST102",
                         "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels", std::nullopt,
                         std::nullopt};
    }
    // An empty body stands for {}: an insert without columns= then writes one row of defaults, and
    // an update writes nothing. The last argument turns parse exceptions off, so bad input comes
    // back as a discarded value.
    auto body = raw.body.empty() ? nlohmann::json::object() : nlohmann::json::parse(raw.body, nullptr, false);
    if (body.is_discarded()) {
        return RestError{400, "PGRST102", "Empty or invalid json", std::nullopt, std::nullopt};
    }
    if (request.method == Method::Patch) {
        if (!body.is_object())
            return RestError{400, "PGRST102", "Empty or invalid json", std::nullopt, std::nullopt};
        request.rows = body;
        for (auto& [key, value] : body.items()) {
            if (!table.column(key)) {
                return RestError{400, "PGRST204",
                                 "Could not find the '" + key + "' column of '" + table.name +
                                     "' in the schema cache",
                                 std::nullopt, std::nullopt};
            }
        }
        // nlohmann::json keeps object keys sorted, so {"qty":2,"name":"x"} gives name, then qty.
        if (!columns_given) {
            for (auto& [key, value] : body.items())
                request.columns.push_back(key);
        }
        return request;
    }
    // Insert: one object or an array of objects; without columns= the keys of the first object.
    if (body.is_object())
        body = nlohmann::json::array({body});
    // An empty array passes, since all_of holds for no elements, and becomes a write of no rows.
    if (!body.is_array() ||
        !std::all_of(body.begin(), body.end(), [](const auto& r) { return r.is_object(); })) {
        return RestError{400, "PGRST102", "All object keys must match", std::nullopt, std::nullopt};
    }
    // With columns= given, the rows may differ in their keys; the planner reads just the listed
    // columns, so other keys have no effect.
    if (!columns_given && !body.empty()) {
        for (auto& [key, value] : body.front().items()) {
            if (!table.column(key)) {
                return RestError{400, "PGRST204",
                                 "Could not find the '" + key + "' column of '" + table.name +
                                     "' in the schema cache",
                                 std::nullopt, std::nullopt};
            }
            request.columns.push_back(key);
        }
        for (const auto& row : body) {
            // Object keys are unique, so an equal count plus each column present means the same
            // set. After a first row with a and b, {"a":1} fails the count and {"a":1,"c":2} lacks
            // b. Otherwise the planner would fill in a missing key instead of the client hearing
            // of it.
            if (row.size() != request.columns.size() ||
                !std::all_of(request.columns.begin(), request.columns.end(),
                             [&](const std::string& c) { return row.contains(c); })) {
                return RestError{400, "PGRST102", "All object keys must match", std::nullopt, std::nullopt};
            }
        }
    }
    request.rows = body;
    return request;
}

} // namespace

Preferences parse_prefer(const std::string& header) {
    Preferences prefs;
    std::size_t start = 0;
    // The <= lets an empty header, or one ending in a comma, yield one last empty token that
    // matches nothing; the loop then ends at the break below.
    while (start <= header.size()) {
        auto comma = header.find(',', start);
        auto token =
            trim(header.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Unknown tokens are skipped, and of two values for the same preference the later one
        // wins. Planned and estimated counts are answered with an exact one.
        if (token == "return=representation")
            prefs.representation = true;
        else if (token == "return=minimal")
            prefs.representation = false;
        else if (token == "count=exact" || token == "count=planned" || token == "count=estimated")
            prefs.count_exact = true;
        else if (token == "resolution=ignore-duplicates")
            prefs.resolution = Preferences::Resolution::IgnoreDuplicates;
        else if (token == "resolution=merge-duplicates")
            prefs.resolution = Preferences::Resolution::MergeDuplicates;
        else if (token == "tx=rollback")
            prefs.rollback = true;
        else if (token == "missing=default")
            prefs.missing_default = true;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return prefs;
}

std::variant<Filter, RestError> parse_filter(const std::string& column, const std::string& expression) {
    Filter filter;
    filter.column = column;
    std::string rest = expression;
    // not.eq.5 becomes a negated eq with the value 5. A single not. is taken off, so not.not.eq.5
    // leaves not as the operator and is refused.
    if (rest.starts_with("not.")) {
        filter.negated = true;
        rest = rest.substr(4);
    }
    auto dot = rest.find('.');
    if (dot == std::string::npos)
        return parse_error("\"failed to parse filter (" + expression + ")\"");
    // Only the first dot separates, so eq.3.14 keeps 3.14 as its value.
    filter.op = rest.substr(0, dot);
    std::string value = rest.substr(dot + 1);
    static const std::vector<std::string> kOps = {"eq",  "neq",  "gt",    "gte", "lt",
                                                  "lte", "like", "ilike", "is",  "in"};
    if (std::find(kOps.begin(), kOps.end(), filter.op) == kOps.end()) {
        return parse_error("\"failed to parse filter (" + expression + ")\"");
    }
    if (filter.op == "is") {
        // filter_sql writes this value into the SQL text instead of binding it, so the check must
        // admit nothing but these four words. Lowercasing first lets is.NULL through.
        value = lower(value);
        if (value != "null" && value != "true" && value != "false" && value != "unknown") {
            return parse_error("\"failed to parse filter (" + expression + ")\"");
        }
    } else if (filter.op == "in") {
        auto values = parse_in_list(value);
        if (!values)
            return parse_error("\"failed to parse filter (" + expression + ")\"");
        filter.values = std::move(*values);
    } else if (filter.op == "like" || filter.op == "ilike") {
        // The star is the wildcard in the URL, so *ab* becomes %ab%; a % already there works as
        // one too.
        std::replace(value.begin(), value.end(), '*', '%');
    }
    filter.value = value;
    return filter;
}

std::variant<ReadNode, RestError> parse_select(const std::string& select, const Table& table,
                                               const Schema& schema) {
    ReadNode node;
    node.table = table.name;
    std::string text;
    // Blanks are removed anywhere in the text, and an empty list means *, so lines() embeds rows
    // with all their columns.
    std::copy_if(select.begin(), select.end(), std::back_inserter(text), [](char c) { return c != ' '; });
    if (text.empty())
        text.push_back('*');
    auto items = split_top_level(text);
    if (!items)
        return parse_error("\"failed to parse select parameter (" + select + ")\"");
    for (const auto& item : *items) {
        if (item == "*") {
            node.star = true;
            continue;
        }
        // The head is what stands before the parenthesis: in rows:lines(sku) it is rows:lines,
        // which splits into the alias rows and the relation lines.
        auto paren = item.find('(');
        std::string head = paren == std::string::npos ? item : item.substr(0, paren);
        std::string alias;
        if (auto colon = head.find(':'); colon != std::string::npos) {
            alias = head.substr(0, colon);
            head = head.substr(colon + 1);
            if (!is_identifier(alias))
                return parse_error("\"failed to parse select parameter (" + select + ")\"");
        }
        if (!is_identifier(head))
            return parse_error("\"failed to parse select parameter (" + select + ")\"");
        if (paren == std::string::npos) {
            if (!alias.empty())
                return parse_error("\"failed to parse select parameter (" + select + ")\"");
            if (!table.column(head))
                return unknown_column(table.name, head);
            node.columns.push_back(head);
            continue;
        }
        // Catches text after the closing parenthesis. lines(a)x(b) gets past this test, but its
        // inner text a)x(b then fails in split_top_level.
        if (item.back() != ')')
            return parse_error("\"failed to parse select parameter (" + select + ")\"");
        // Comparing these pointers is enough to tell that two embeds use the same relation, even
        // under different aliases.
        const Relation* relation = table.relation(head);
        // One relation once per level: naming it again, under other aliases, only multiplies the
        // same rows in the answer.
        if (relation && std::any_of(node.embeds.begin(), node.embeds.end(),
                                    [&](const ReadNode& e) { return e.via == relation; })) {
            return RestError{400, "PGRST100",
                             "\"failed to parse select parameter (" + select + ")\" (" + head +
                                 " is embedded more than once)",
                             std::nullopt, "Embed each relation once."};
        }
        if (!relation) {
            return RestError{400, "PGRST200",
                             "Could not find a relationship between '" + table.name + "' and '" + head +
                                 "' in the schema cache",
                             std::nullopt, std::nullopt};
        }
        // The inner list is parsed against the child table, one call per nesting level, and the
        // length leaves out both parentheses. For lines(sku) the opening one is at 5 and the size
        // is 10, so 10 - 5 - 2 = 3 characters are taken.
        auto inner = parse_select(item.substr(paren + 1, item.size() - paren - 2),
                                  *schema.table(relation->child), schema);
        if (auto* error = std::get_if<RestError>(&inner))
            return *error;
        auto embed = std::get<ReadNode>(std::move(inner));
        // The alias is both the key in the JSON answer and the name that dotted parameters use.
        embed.alias = alias.empty() ? head : alias;
        embed.via = relation;
        node.embeds.push_back(std::move(embed));
    }
    return node;
}

std::variant<RestRequest, RestError> parse_rest_request(const RawRequest& raw, const Schema& schema) {
    if (!raw.profile.empty() && raw.profile != "public") {
        return RestError{406, "PGRST106", "Invalid schema: " + raw.profile, std::nullopt,
                         "Only the following schemas are exposed: public"};
    }
    const Table* table = schema.table(raw.table);
    if (!table) {
        return RestError{404, "PGRST205",
                         "Could not find the table 'public." + raw.table + "' in the schema cache",
                         std::nullopt, std::nullopt};
    }
    RestRequest request;
    if (raw.method == "GET")
        request.method = Method::Get;
    else if (raw.method == "HEAD")
        request.method = Method::Head;
    else if (raw.method == "POST")
        request.method = Method::Post;
    else if (raw.method == "PATCH")
        request.method = Method::Patch;
    else if (raw.method == "DELETE")
        request.method = Method::Delete;
    else
        return RestError{405, "PGRST117", "Unsupported HTTP method: " + raw.method, std::nullopt,
                         std::nullopt};

    request.prefer = parse_prefer(raw.prefer);
    request.singular = raw.accept.find("application/vnd.pgrst.object+json") != std::string::npos;

    // The select= tree first: the other parameters may name its embeds.
    std::string select = "*";
    // Of several select parameters the last one counts. It is read for writes too, where it shapes
    // the rows returned.
    for (const auto& [key, value] : raw.params) {
        if (key == "select")
            select = value;
    }
    auto parsed = parse_select(select, *table, schema);
    if (auto* error = std::get_if<RestError>(&parsed))
        return *error;
    request.read = std::get<ReadNode>(std::move(parsed));

    bool columns_given = false;
    for (const auto& [key, value] : raw.params) {
        if (key == "select")
            continue;
        if (key == "columns") {
            auto columns = parse_column_list(value, *table);
            if (auto* error = std::get_if<RestError>(&columns))
                return *error;
            request.columns = std::get<std::vector<std::string>>(std::move(columns));
            columns_given = true;
            continue;
        }
        if (key == "on_conflict") {
            auto columns = parse_column_list(value, *table);
            if (auto* error = std::get_if<RestError>(&columns))
                return *error;
            request.on_conflict = std::get<std::vector<std::string>>(std::move(columns));
            continue;
        }
        // Keys may be dotted: transactions.order names the embed "transactions".
        std::vector<std::string> path;
        // For lines.parts.qty the path is lines, parts and last is qty; a key without a dot leaves
        // the path empty and so means the root.
        std::size_t start = 0;
        for (std::size_t dot; (dot = key.find('.', start)) != std::string::npos; start = dot + 1) {
            path.push_back(key.substr(start, dot - start));
        }
        std::string last = key.substr(start);
        ReadNode* node = node_for_path(request.read, path);
        if (!node)
            return parse_error("\"failed to parse filter (" + key + ")\"");
        const Table& node_table = *schema.table(node->table);
        if (last == "order") {
            auto order = parse_order(value, node_table);
            if (auto* error = std::get_if<RestError>(&order))
                return *error;
            node->order = std::get<std::vector<OrderTerm>>(std::move(order));
        } else if (last == "limit" || last == "offset") {
            auto count = parse_count(value);
            if (!count)
                return parse_error("\"failed to parse " + last + " parameter (" + value + ")\"");
            (last == "limit" ? node->limit : node->offset) = *count;
        } else if (last == "or" || last == "and" || last == "not") {
            return parse_error("\"logical filters are not supported (" + key + ")\"");
        } else {
            if (!is_identifier(last))
                return parse_error("\"failed to parse filter (" + key + ")\"");
            if (!node_table.column(last))
                return unknown_column(node_table.name, last);
            auto filter = parse_filter(last, value);
            if (auto* error = std::get_if<RestError>(&filter))
                return *error;
            // Filters add up, so qty=gt.1&qty=lt.5 asks for both, while a repeated order, limit or
            // offset replaces the earlier one.
            node->filters.push_back(std::get<Filter>(std::move(filter)));
        }
    }
    auto result = parse_body(std::move(request), raw, *table, columns_given);
    // Writes to every row of a table are refused, as on the hosted service.
    auto* write = std::get_if<RestRequest>(&result);
    // Only filters on the table itself count: one such as lines.sku=eq.x limits the embedded rows,
    // not the rows written. The body is parsed before this, so its errors are reported first.
    if (write && (write->method == Method::Patch || write->method == Method::Delete) &&
        write->read.filters.empty()) {
        std::string verb = write->method == Method::Patch ? "UPDATE" : "DELETE";
        return RestError{400, "21000", verb + " requires a WHERE clause", std::nullopt, std::nullopt};
    }
    return result;
}

} // namespace tarvela
