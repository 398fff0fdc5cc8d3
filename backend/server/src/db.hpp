#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvela {

// The only place that talks to libpq.

struct PgError {
    std::string sqlstate;
    std::string message;
    std::optional<std::string> detail;
    std::optional<std::string> hint;
};

struct ConnDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using ConnHandle = std::unique_ptr<PGconn, ConnDeleter>;
using ResultHandle = std::unique_ptr<PGresult, ResultDeleter>;

// Rows of text values; a missing value is a SQL null.
struct Rows {
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::size_t affected = 0;
};

struct Statement {
    std::string sql;
    std::vector<std::string> params;
};

class Connection {
  public:
    // `answer_limit`: how long to wait for the database's answer before asking it to cancel the
    // statement (zero: no limit). It is the guard for what no statement time-out covers: a
    // commit waiting for a synchronous standby that does not answer.
    explicit Connection(const std::string& conninfo, std::chrono::milliseconds answer_limit = {});
    // Kept in place: libpq holds its address for the notices.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends the statements together and waits once (one round trip instead of one each), and
    // gives each one's rows. The first failing statement's error is thrown; the ones after it
    // do not run. Each text is parsed and planned by the database once per connection: the
    // statement is prepared on first use, in the same round trip, and kept for the next.
    std::vector<Rows> pipeline(const std::vector<Statement>& statements);

    // Runs one statement with text parameters. Throws PgError on failure.
    Rows exec(const std::string& sql, const std::vector<std::string>& params = {});
    // Runs a script of several statements without parameters (migrations). Throws PgError.
    void exec_script(const std::string& sql);
    bool healthy() const;
    // Whether the connection can be handed out: nothing arrived on it while idle (a database
    // that went down, was demoted or ended it), and it is not left inside a transaction.
    bool usable();

    // Prepared statements kept per connection; past this the least recently used is given up.
    static constexpr std::size_t kPreparedKept = 64;

  private:
    struct Prepared {
        std::string name;
        std::list<std::string>::iterator use; // its place in `recent_`
    };

    // The prepared statement of `sql` if there is one, marked as just used.
    const std::string* prepared(const std::string& sql);
    void remember(const std::string& sql, std::string name);

    // A commit the database stopped waiting for before a synchronous standby confirmed it: done
    // on the primary but not known to survive its loss, so never to be reported as done.
    static void on_notice(void* self, const PGresult* notice);
    void throw_if_unconfirmed();
    // Waits until a result can be read without blocking; past `deadline` the statement is
    // cancelled once, and the wait goes on for the answer to that a little longer (`deadline`
    // moves). A database that does not answer that either hangs: the connection is closed.
    void await_input(std::chrono::steady_clock::time_point& deadline, bool& cancelled);
    std::chrono::steady_clock::time_point deadline() const;

    ConnHandle conn_;
    std::chrono::milliseconds answer_limit_;
    bool unconfirmed_commit_ = false;
    std::unordered_map<std::string, Prepared> prepared_; // by statement text
    std::list<std::string> recent_;                      // texts, the most recently used first
    std::vector<std::string> given_up_;                  // names to deallocate with the next batch
    std::size_t named_ = 0;
};

// No connection of the pool came free within its waiting time.
struct PoolTimeout {};

// Up to `size` connections shared by the request threads, opened as they are first needed. A
// connection found broken (a database restart or a failover) is replaced by a fresh one, which
// finds the current primary; when none can be opened the caller gets the PgError at once.
class Pool {
  public:
    // `wait`: how long acquire() waits for a connection to come free before it gives up.
    // `answer_limit`: given to each connection (see Connection).
    Pool(std::string conninfo, std::size_t size, std::chrono::milliseconds wait = std::chrono::hours(24),
         std::chrono::milliseconds answer_limit = {});

    class Lease {
      public:
        Lease(Pool& pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_.give_back(std::move(conn_)); }
        Connection& operator*() { return *conn_; }
        Connection* operator->() { return conn_.get(); }

      private:
        Pool& pool_;
        std::unique_ptr<Connection> conn_;
    };

    // A free connection; throws PoolTimeout when none came free in time.
    Lease acquire();

  private:
    void give_back(std::unique_ptr<Connection> conn);

    std::string conninfo_;
    std::chrono::milliseconds wait_;
    std::chrono::milliseconds answer_limit_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::size_t free_slots_; // connections not opened yet
};

// Runs `work` inside one transaction; rolls back when it throws or when `commit` is false.
template <typename Work>
auto in_transaction(Connection& conn, const std::string& begin, Work&& work, bool commit = true) {
    conn.exec(begin);
    try {
        auto result = work(conn);
        conn.exec(commit ? "commit" : "rollback");
        return result;
    } catch (...) {
        try {
            conn.exec("rollback");
        } catch (...) {
        }
        throw;
    }
}

} // namespace tarvela
