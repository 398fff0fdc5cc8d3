#include "rest_handler.hpp"

#include "jwt.hpp"
#include "rest_plan.hpp"
#include "same_secret.hpp"

namespace tarvela {

namespace {

struct Caller {
    std::string role;
    std::string claims; // as JSON text
};

struct Singular {
    long long rows;
};

Response token_refused(const JwtFailure& failure) {
    auto code = failure.error == JwtError::Expired ? "PGRST303" : "PGRST301";
    auto response = rest_error_response({401, code, failure.message, std::nullopt, std::nullopt});
    response.headers["WWW-Authenticate"] =
        "Bearer error=\"invalid_token\", error_description=\"" + failure.message + "\"";
    return response;
}

// Whose share of the pool a request takes: a signed-in user's own, or the share of all callers of
// its role.
std::string pool_key(const Caller& caller) {
    auto claims = nlohmann::json::parse(caller.claims, nullptr, false);
    std::string sub = claims.is_object() && claims.contains("sub") && claims["sub"].is_string()
                          ? claims["sub"].get<std::string>()
                          : "";
    return sub.empty() ? "role:" + caller.role : "user:" + sub;
}

// Who is calling: anonymous without a token (the publishable key as bearer counts as none), or
// the role of a valid token.
std::variant<Caller, Response> identify(const std::string& authorization, const ServerConfig& config,
                                        VerifiedTokens& tokens) {
    std::string token = authorization.starts_with("Bearer ") ? authorization.substr(7) : "";
    if (token.empty() || same_secret(token, config.secrets.publishable_key)) {
        return Caller{"anon", R"({"role":"anon"})"};
    }
    auto now = unix_now();
    if (auto known = tokens.find(token, now))
        return Caller{known->role, known->claims};
    auto verified = jwt_verify(token, config.secrets.jwt_secret, now);
    if (auto* failure = std::get_if<JwtFailure>(&verified))
        return token_refused(*failure);
    auto claims = std::get<nlohmann::json>(std::move(verified));
    // Every access token names its role; a signed token of another kind (a form's) names none.
    auto named = claims.find("role");
    std::string role = named != claims.end() && named->is_string() ? named->get<std::string>() : "";
    if (role != "anon" && role != "authenticated" && role != "service_role") {
        return rest_error_response({401, "PGRST301", "JWT role is not allowed", std::nullopt, std::nullopt});
    }
    // A user's token is issued for the signed-in audience; one meant for anything else is refused.
    if (role == "authenticated" && !jwt_audience_is(claims, "authenticated")) {
        return rest_error_response({401, "PGRST303", "JWT not in audience", std::nullopt, std::nullopt});
    }
    Caller caller{role, claims.dump()};
    tokens.keep(std::move(token), {caller.role, caller.claims, claims["exp"].get<double>()}, now);
    return caller;
}

std::string content_range(long long first, long long rows, std::optional<long long> total) {
    std::string total_text = total ? std::to_string(*total) : "*";
    if (rows == 0)
        return "*/" + total_text;
    return std::to_string(first) + "-" + std::to_string(first + rows - 1) + "/" + total_text;
}

// The one element of a JSON array text of one element, as the database wrote it: taken out as
// text, so that no value (a number beyond a double's range, say) is read and written again.
std::string single_object(const std::string& array_text) {
    auto first = array_text.find('[');
    auto last = array_text.rfind(']');
    if (first == std::string::npos || last == std::string::npos || last <= first)
        throw std::runtime_error("a singular answer is not an array");
    auto inner = array_text.substr(first + 1, last - first - 1);
    auto begin = inner.find_first_not_of(" \t\r\n");
    auto end = inner.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? "null" : inner.substr(begin, end - begin + 1);
}

Response range_not_satisfiable(long long offset, long long total) {
    auto response =
        rest_error_response({416, "PGRST103", "Requested range not satisfiable",
                             "An offset of " + std::to_string(offset) +
                                 " was requested, but there are only " + std::to_string(total) + " rows.",
                             std::nullopt});
    response.headers["Content-Range"] = "*/" + std::to_string(total);
    return response;
}

Response success(const RestRequest& request, long long rows, std::optional<std::string> body,
                 std::optional<long long> total, long long inserted) {
    Response response;
    std::string type = request.singular ? "application/vnd.pgrst.object+json" : "application/json";
    bool has_body = body.has_value();
    switch (request.method) {
    case Method::Get:
    case Method::Head: {
        long long first = request.read.offset.value_or(0);
        response.status = total && rows < *total ? 206 : 200;
        response.headers["Content-Range"] = content_range(first, rows, total);
        break;
    }
    case Method::Post: {
        bool only_updated = request.prefer.resolution == Preferences::Resolution::MergeDuplicates &&
                            rows > 0 && inserted == 0;
        response.status = only_updated ? 200 : 201;
        response.headers["Content-Range"] = "*/*";
        break;
    }
    case Method::Patch:
    case Method::Delete:
        response.status = has_body ? 200 : 204;
        response.headers["Content-Range"] = content_range(0, rows, std::nullopt);
        break;
    }
    if (has_body && request.method != Method::Head) {
        response.body = request.singular ? single_object(*body) : std::move(*body);
        response.headers["Content-Type"] = type + "; charset=utf-8";
    }
    return response;
}

void roll_back(Connection& conn) {
    try {
        conn.exec("rollback");
    } catch (const PgError&) {
        // The connection is gone; the pool replaces it.
    }
}

const char* method_name(Method m) {
    switch (m) {
    case Method::Get:
        return "GET";
    case Method::Head:
        return "HEAD";
    case Method::Post:
        return "POST";
    case Method::Patch:
        return "PATCH";
    case Method::Delete:
        return "DELETE";
    }
    return "GET";
}

} // namespace

Response RestHandler::handle(const RawRequest& raw, const std::string& authorization) {
    auto who = identify(authorization, config_, tokens_);
    if (auto* refused = std::get_if<Response>(&who))
        return *refused;
    const Caller& caller = std::get<Caller>(who);

    auto parsed = parse_rest_request(raw, ledger_schema());
    if (auto* error = std::get_if<RestError>(&parsed))
        return rest_error_response(*error);
    const RestRequest& request = std::get<RestRequest>(parsed);

    Plan plan = plan_request(request, ledger_schema(),
                             PlanLimits{config_.max_rows, static_cast<long long>(config_.max_answer_bytes)});
    bool anonymous = caller.role == "anon";
    // A single object written is kept only when it is one row, which is known once the work has
    // run; every other transaction ends in the same round trip as its work. Nothing in their
    // answers can fail once the rows are counted, so a kept write always gets its answer.
    bool ends_with_work = plan.read_only || !request.singular || request.prefer.rollback;
    try {
        auto share = shares_.enter(pool_key(caller));
        const auto* refused = std::get_if<ShareGate::Refused>(&share);
        if (refused && *refused == ShareGate::Refused::TimedOut)
            throw PoolTimeout();
        if (refused) {
            auto busy = rest_error_response({503, "PGRST003", "Too many requests of this user at once",
                                             std::nullopt, "Send fewer requests at the same time."});
            busy.headers["Retry-After"] = "1";
            return busy;
        }
        auto lease = pool_.acquire();
        Connection& conn = *lease;
        std::vector<Statement> batch = {
            {plan.read_only ? "begin isolation level read committed read only" : "begin", {}},
            {"select set_config('search_path', 'public', true), set_config('role', $1, true), "
             "set_config('request.jwt.claims', $2, true), set_config('request.method', $3, true), "
             "set_config('request.path', $4, true)",
             {caller.role, caller.claims, method_name(request.method), "/" + raw.table}}};
        if (plan.count)
            batch.push_back({plan.count->text, plan.count->params});
        std::size_t work = batch.size();
        batch.push_back({plan.main.text, plan.main.params});
        if (ends_with_work)
            batch.push_back({request.prefer.rollback ? "rollback" : "commit", {}});
        std::vector<Rows> results;
        try {
            results = conn.pipeline(batch);
        } catch (...) {
            roll_back(conn); // a failed statement leaves its transaction open
            throw;
        }
        auto& row = results.at(work).rows.at(0);
        if (plan.read_only && row.size() > 3 && row[3] == "t") {
            return rest_error_response(
                {400, "54000",
                 "The answer would be larger than " + std::to_string(config_.max_answer_bytes) + " bytes",
                 std::nullopt, "Read fewer rows at a time, or fewer embedded rows."});
        }
        long long rows = std::stoll(row[0].value_or("0"));
        long long inserted = std::stoll(row[2].value_or("0"));
        std::optional<long long> total;
        if (plan.count)
            total = std::stoll(results.at(work - 1).rows.at(0)[0].value_or("0"));
        if (ends_with_work) {
            if (request.singular && rows != 1)
                throw Singular{rows};
            if (total && request.read.offset && *request.read.offset > *total)
                return range_not_satisfiable(*request.read.offset, *total);
            return success(request, rows, std::move(row[1]), total, inserted);
        }
        try {
            // Refused and undone unless it is one row; the answer is made before the commit.
            if (rows != 1)
                throw Singular{rows};
            Response answer = success(request, rows, std::move(row[1]), total, inserted);
            conn.exec("commit");
            return answer;
        } catch (...) {
            roll_back(conn);
            throw;
        }
    } catch (const Singular& s) {
        return rest_error_response({406, "PGRST116", "Cannot coerce the result to a single JSON object",
                                    "The result contains " + std::to_string(s.rows) + " rows", std::nullopt});
    } catch (const PoolTimeout&) {
        return rest_error_response({504, "PGRST003", "Timed out acquiring connection from connection pool.",
                                    std::nullopt, std::nullopt});
    } catch (const PgError& e) {
        return rest_error_response(
            {status_for_sqlstate(e.sqlstate, anonymous), e.sqlstate, e.message, e.detail, e.hint});
    }
}

} // namespace tarvela
