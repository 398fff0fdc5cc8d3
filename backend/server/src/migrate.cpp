/*
 * Brings a database up to the schema in a folder of .sql files. Names already recorded in
 * tarvela_meta.migrations are skipped; each other file runs in its own transaction together with
 * the insert of its name. Afterwards the live columns are compared with those the server is built
 * to expect, and a gap is thrown as an error.
 */
#include "migrate.hpp"

#include "db.hpp"
#include "schema.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace tarvela {

namespace {

std::vector<std::filesystem::path> sql_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    // A missing folder counts as empty, so the "local" subfolder is optional; migrate itself
    // insists on the main one.
    if (!std::filesystem::is_directory(dir))
        return files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".sql")
            files.push_back(entry.path());
    }
    // Directory order is unspecified, and migrations depend on order. The comparison is by
    // characters, so 10.sql sorts before 9.sql; numbers need leading zeros.
    std::sort(files.begin(), files.end());
    return files;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The REST side answers from the known schema (schema.cpp) without asking the database: every
// table and column it names must exist once the migrations ran, or reads would fail at run time.
void check_known_schema(Connection& conn) {
    std::set<std::pair<std::string, std::string>> present;
    for (const auto& row : conn.exec("select table_name, column_name from information_schema.columns "
                                     "where table_schema = 'public'")
                               .rows)
        present.emplace(row[0].value_or(""), row[1].value_or(""));
    // Collects every missing column, so one error names them all.
    std::string missing;
    for (const auto& table : ledger_schema().tables) {
        for (const auto& column : table.columns) {
            if (!present.contains({table.name, column.name}))
                missing += (missing.empty() ? "" : ", ") + table.name + "." + column.name;
        }
    }
    if (!missing.empty())
        throw std::runtime_error("the database lacks what the server expects: " + missing);
}

} // namespace

std::vector<std::string> migrate(const std::string& superuser_conninfo,
                                 const std::filesystem::path& schema_dir) {
    if (!std::filesystem::is_directory(schema_dir))
        throw std::runtime_error("no schema folder " + schema_dir.string());
    Connection conn(superuser_conninfo);
    conn.exec_script("create schema if not exists tarvela_meta;"
                     "create table if not exists tarvela_meta.migrations ("
                     "  name text primary key, applied_at timestamptz not null default now())");
    std::set<std::string> done;
    for (const auto& row : conn.exec("select name from tarvela_meta.migrations").rows)
        done.insert(row[0].value_or(""));

    // Files in "local" run first. Their prefix keeps local/001.sql and 001.sql apart in the
    // record, and the second listing does not descend into subfolders, so none is queued twice.
    std::vector<std::pair<std::string, std::filesystem::path>> pending;
    for (const auto& file : sql_files(schema_dir / "local"))
        pending.emplace_back("local/" + file.filename().string(), file);
    for (const auto& file : sql_files(schema_dir))
        pending.emplace_back(file.filename().string(), file);

    std::vector<std::string> applied;
    for (const auto& [name, file] : pending) {
        // Only the name decides: editing an applied file does not run it again, and renaming one
        // does.
        if (done.contains(name))
            continue;
        std::string script = read_file(file);
        const std::string& migration = name; // clang 14 cannot capture a structured binding
        // Script and record commit together, so a failed file leaves neither and is tried again
        // next time, while files before it stay applied. A script must not commit on its own, or
        // that bond breaks.
        in_transaction(conn, "begin", [&](Connection& c) {
            c.exec_script(script);
            c.exec("insert into tarvela_meta.migrations (name) values ($1)", {migration});
            return 0;
        });
        applied.push_back(name);
    }
    // Runs even when nothing was pending, which also catches columns removed by hand.
    check_known_schema(conn);
    return applied;
}

} // namespace tarvela
