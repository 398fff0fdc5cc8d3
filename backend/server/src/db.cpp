#include "db.hpp"

namespace tarvela {

namespace {

std::optional<std::string> field(const PGresult* r, int code) {
    const char* value = PQresultErrorField(r, code);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

PgError error_of(const PGresult* r, PGconn* conn) {
    if (!r)
        return PgError{"08006", PQerrorMessage(conn), std::nullopt, std::nullopt};
    return PgError{field(r, PG_DIAG_SQLSTATE).value_or("XX000"),
                   field(r, PG_DIAG_MESSAGE_PRIMARY).value_or(PQresultErrorMessage(r)),
                   field(r, PG_DIAG_MESSAGE_DETAIL), field(r, PG_DIAG_MESSAGE_HINT)};
}

Rows rows_of(const PGresult* result) {
    Rows rows;
    const char* affected = PQcmdTuples(const_cast<PGresult*>(result));
    rows.affected = affected && *affected ? std::stoul(affected) : 0;
    int n = PQntuples(result);
    int fields = PQnfields(result);
    rows.rows.reserve(n);
    for (int i = 0; i < n; ++i) {
        std::vector<std::optional<std::string>> row;
        row.reserve(fields);
        for (int j = 0; j < fields; ++j) {
            if (PQgetisnull(result, i, j))
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(std::string(PQgetvalue(result, i, j), PQgetlength(result, i, j)));
        }
        rows.rows.push_back(std::move(row));
    }
    return rows;
}

bool succeeded(const PGresult* result) {
    auto status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::vector<const char*> c_strings(const std::vector<std::string>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p.c_str());
    return values;
}

} // namespace

Connection::Connection(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
        throw PgError{"08001", PQerrorMessage(conn_.get()), std::nullopt, std::nullopt};
    }
}

bool Connection::healthy() const {
    return PQstatus(conn_.get()) == CONNECTION_OK;
}

Rows Connection::exec(const std::string& sql, const std::vector<std::string>& params) {
    auto values = c_strings(params);
    ResultHandle result(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0));
    if (!succeeded(result.get()))
        throw error_of(result.get(), conn_.get());
    return rows_of(result.get());
}

std::vector<Rows> Connection::pipeline(const std::vector<Statement>& statements) {
    PGconn* c = conn_.get();
    if (PQenterPipelineMode(c) != 1)
        throw PgError{"08000", PQerrorMessage(c), std::nullopt, std::nullopt};
    std::optional<PgError> failure;
    for (const auto& statement : statements) {
        auto values = c_strings(statement.params);
        if (PQsendQueryParams(c, statement.sql.c_str(), static_cast<int>(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 0) != 1) {
            failure = PgError{"08006", PQerrorMessage(c), std::nullopt, std::nullopt};
            break;
        }
    }
    PQpipelineSync(c);

    std::vector<Rows> out;
    // Each statement yields its result and then a null; the sync point ends the batch.
    for (;;) {
        ResultHandle result(PQgetResult(c));
        if (!result) {
            if (PQstatus(c) == CONNECTION_BAD)
                break;
            continue;
        }
        auto status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_SYNC)
            break;
        if (status == PGRES_PIPELINE_ABORTED)
            continue;
        if (status == PGRES_FATAL_ERROR && !failure)
            failure = error_of(result.get(), c);
        if (succeeded(result.get()))
            out.push_back(rows_of(result.get()));
        if (PQstatus(c) == CONNECTION_BAD)
            break;
    }
    PQexitPipelineMode(c);
    if (failure)
        throw *failure;
    return out;
}

void Connection::exec_script(const std::string& sql) {
    ResultHandle result(PQexec(conn_.get(), sql.c_str()));
    auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw error_of(result.get(), conn_.get());
}

Pool::Pool(std::string conninfo, std::size_t size, std::chrono::milliseconds wait)
    : conninfo_(std::move(conninfo)), wait_(wait) {
    for (std::size_t i = 0; i < size; ++i)
        idle_.push_back(std::make_unique<Connection>(conninfo_));
}

Pool::Lease Pool::acquire() {
    std::unique_lock lock(mutex_);
    if (!available_.wait_for(lock, wait_, [&] { return !idle_.empty(); }))
        throw PoolTimeout{};
    auto conn = std::move(idle_.back());
    idle_.pop_back();
    lock.unlock();
    // A connection lost to a database restart is replaced rather than handed out broken.
    if (!conn->healthy()) {
        try {
            conn = std::make_unique<Connection>(conninfo_);
        } catch (...) {
            give_back(std::move(conn));
            throw;
        }
    }
    return Lease(*this, std::move(conn));
}

void Pool::give_back(std::unique_ptr<Connection> conn) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(conn));
    }
    available_.notify_one();
}

} // namespace tarvela
