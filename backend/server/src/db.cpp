#include "db.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <thread>
#include <utility>

namespace tarvela {

namespace {

// How long a cancelled statement's answer is waited for before the database counts as hung.
constexpr std::chrono::seconds kCancelGrace{2};

std::optional<std::string> field(const PGresult* r, int code) {
    const char* value = PQresultErrorField(r, code);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

PgError error_of(const PGresult* r, PGconn* conn) {
    if (!r)
        return PgError{"08006", PQerrorMessage(conn), std::nullopt, std::nullopt};
    // An error libpq made itself (the server went away mid-statement) carries no SQLSTATE.
    std::string unnamed = PQstatus(conn) == CONNECTION_BAD ? "08006" : "XX000";
    return PgError{field(r, PG_DIAG_SQLSTATE).value_or(unnamed),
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

Connection::Connection(const std::string& conninfo, std::chrono::milliseconds answer_limit)
    : conn_(PQconnectdb(conninfo.c_str())), answer_limit_(answer_limit) {
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
        throw PgError{"08001", PQerrorMessage(conn_.get()), std::nullopt, std::nullopt};
    }
    PQsetNoticeReceiver(conn_.get(), &Connection::on_notice, this);
}

bool Connection::healthy() const {
    return PQstatus(conn_.get()) == CONNECTION_OK;
}

bool Connection::usable() {
    if (!healthy() || PQtransactionStatus(conn_.get()) != PQTRANS_IDLE)
        return false;
    // An idle connection has nothing to read unless the server is ending it: a termination
    // notice (a shutdown, a failover, a terminated backend) or the end of the stream.
    pollfd ready{PQsocket(conn_.get()), POLLIN, 0};
    return ::poll(&ready, 1, 0) == 0;
}

void Connection::on_notice(void* self, const PGresult* notice) {
    // PostgreSQL's words when a statement time-out or cancel ends the wait for a synchronous
    // standby; the cluster's messages are not translated (lc_messages C).
    const char* text = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
    if (text && std::string_view(text).starts_with("canceling wait for synchronous replication"))
        static_cast<Connection*>(self)->unconfirmed_commit_ = true;
}

void Connection::throw_if_unconfirmed() {
    if (!std::exchange(unconfirmed_commit_, false))
        return;
    throw PgError{"08007", "the commit was not confirmed by a synchronous standby in time",
                  std::string("The change may be in the database; sending it again is safe only if it is "
                              "idempotent."),
                  std::nullopt};
}

std::chrono::steady_clock::time_point Connection::deadline() const {
    if (answer_limit_.count() == 0)
        return std::chrono::steady_clock::time_point::max();
    return std::chrono::steady_clock::now() + answer_limit_;
}

void Connection::await_input(std::chrono::steady_clock::time_point& deadline, bool& cancelled) {
    PGconn* c = conn_.get();
    while (PQisBusy(c)) {
        int wait_ms = -1;
        if (deadline != std::chrono::steady_clock::time_point::max()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait_ms = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd ready{PQsocket(c), POLLIN, 0};
        int n = ::poll(&ready, 1, wait_ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 && !cancelled) {
            cancelled = true;
            deadline = std::chrono::steady_clock::now() + kCancelGrace;
            // A hung database does not answer the cancel request either, and PQcancel waits for
            // that answer: it is sent aside, on its own connection.
            if (PGcancel* cancel = PQgetCancel(c)) {
                std::thread([cancel] {
                    char error[256];
                    PQcancel(cancel, error, sizeof error);
                    PQfreeCancel(cancel);
                }).detach();
            }
            continue;
        }
        if (n == 0) {
            // Not even the cancel was answered: the database hangs (a frozen node answers at TCP
            // level, so keepalives do not see it). Closing our end makes libpq report a broken
            // connection, which is then dropped, and a new one finds a primary that answers.
            ::shutdown(PQsocket(c), SHUT_RDWR);
        }
        if (PQconsumeInput(c) == 0)
            return; // the connection broke: the next PQgetResult says so
    }
}

Rows Connection::exec(const std::string& sql, const std::vector<std::string>& params) {
    auto values = c_strings(params);
    PGconn* c = conn_.get();
    unconfirmed_commit_ = false;
    if (PQsendQueryParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                          nullptr, 0) != 1)
        throw PgError{"08006", PQerrorMessage(c), std::nullopt, std::nullopt};
    // One statement: one result, then none.
    ResultHandle result;
    auto until = deadline();
    bool cancelled = false;
    for (;;) {
        await_input(until, cancelled);
        ResultHandle next(PQgetResult(c));
        if (!next)
            break;
        if (!result)
            result = std::move(next);
    }
    if (!succeeded(result.get()))
        throw error_of(result.get(), conn_.get());
    throw_if_unconfirmed();
    return rows_of(result.get());
}

const std::string* Connection::prepared(const std::string& sql) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end())
        return nullptr;
    recent_.splice(recent_.begin(), recent_, it->second.use);
    return &it->second.name;
}

void Connection::remember(const std::string& sql, std::string name) {
    // The same text prepared twice in one batch: the second is not needed.
    if (prepared_.contains(sql)) {
        given_up_.push_back(std::move(name));
        return;
    }
    if (prepared_.size() >= kPreparedKept) {
        auto oldest = prepared_.find(recent_.back());
        given_up_.push_back(std::move(oldest->second.name));
        prepared_.erase(oldest);
        recent_.pop_back();
    }
    recent_.push_front(sql);
    prepared_.emplace(sql, Prepared{std::move(name), recent_.begin()});
}

std::vector<Rows> Connection::pipeline(const std::vector<Statement>& statements) {
    PGconn* c = conn_.get();
    unconfirmed_commit_ = false;
    if (PQenterPipelineMode(c) != 1)
        throw PgError{"08000", PQerrorMessage(c), std::nullopt, std::nullopt};
    // What each result of the batch answers, in the order sent.
    enum class Kind { Deallocate, Prepare, Run };
    struct Sent {
        Kind kind;
        const Statement* statement;
        std::string name;
    };
    std::vector<Sent> sent;
    std::optional<PgError> failure;
    auto send_failed = [&] { failure = PgError{"08006", PQerrorMessage(c), std::nullopt, std::nullopt}; };

    // The names are this connection's own counter, never text from a request.
    for (auto& name : std::exchange(given_up_, {})) {
        if (failure || PQsendQueryParams(c, ("deallocate " + name).c_str(), 0, nullptr, nullptr, nullptr,
                                         nullptr, 0) != 1) {
            if (!failure)
                send_failed();
            given_up_.push_back(std::move(name));
            continue;
        }
        sent.push_back({Kind::Deallocate, nullptr, std::move(name)});
    }
    for (const auto& statement : statements) {
        if (failure)
            break;
        auto values = c_strings(statement.params);
        const std::string* name = prepared(statement.sql);
        std::string fresh;
        if (!name) {
            fresh = "tarvela_" + std::to_string(++named_);
            if (PQsendPrepare(c, fresh.c_str(), statement.sql.c_str(), 0, nullptr) != 1) {
                send_failed();
                break;
            }
            sent.push_back({Kind::Prepare, &statement, fresh});
            name = &fresh;
        }
        if (PQsendQueryPrepared(c, name->c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                                nullptr, 0) != 1) {
            send_failed();
            break;
        }
        sent.push_back({Kind::Run, &statement, {}});
    }
    PQpipelineSync(c);

    std::vector<Rows> out;
    // Each sent command yields one result and then a null; the sync point ends the batch.
    std::size_t answered = 0;
    auto until = deadline();
    bool cancelled = false;
    for (;;) {
        await_input(until, cancelled);
        ResultHandle result(PQgetResult(c));
        if (!result) {
            if (PQstatus(c) == CONNECTION_BAD)
                break;
            continue;
        }
        auto status = PQresultStatus(result.get());
        if (status == PGRES_PIPELINE_SYNC)
            break;
        const Sent* what = answered < sent.size() ? &sent[answered] : nullptr;
        ++answered;
        if (status == PGRES_PIPELINE_ABORTED) {
            // A statement prepared on an earlier batch is still there; a name not deallocated
            // is given up again next time.
            if (what && what->kind == Kind::Deallocate)
                given_up_.push_back(what->name);
            continue;
        }
        if (!succeeded(result.get())) {
            if (!failure)
                failure = error_of(result.get(), c);
        } else if (what && what->kind == Kind::Prepare) {
            remember(what->statement->sql, what->name);
        } else if (what && what->kind == Kind::Run) {
            out.push_back(rows_of(result.get()));
        }
        if (PQstatus(c) == CONNECTION_BAD)
            break;
    }
    PQexitPipelineMode(c);
    if (failure)
        throw *failure;
    throw_if_unconfirmed();
    return out;
}

void Connection::exec_script(const std::string& sql) {
    ResultHandle result(PQexec(conn_.get(), sql.c_str()));
    auto status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw error_of(result.get(), conn_.get());
    throw_if_unconfirmed();
}

Pool::Pool(std::string conninfo, std::size_t size, std::chrono::milliseconds wait,
           std::chrono::milliseconds answer_limit)
    : conninfo_(std::move(conninfo)), wait_(wait), answer_limit_(answer_limit), free_slots_(size) {}

Pool::Lease Pool::acquire() {
    std::unique_lock lock(mutex_);
    if (!available_.wait_for(lock, wait_, [&] { return !idle_.empty() || free_slots_ > 0; }))
        throw PoolTimeout{};
    std::unique_ptr<Connection> conn;
    if (!idle_.empty()) {
        conn = std::move(idle_.back());
        idle_.pop_back();
    } else {
        --free_slots_;
    }
    lock.unlock();
    if (conn && conn->usable())
        return Lease(*this, std::move(conn));
    // A connection the database closed is dropped, and its place taken by a new one.
    conn.reset();
    try {
        conn = std::make_unique<Connection>(conninfo_, answer_limit_);
    } catch (...) {
        {
            std::lock_guard relock(mutex_);
            ++free_slots_;
        }
        available_.notify_one();
        throw;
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
