#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvela {

// The tables the REST side exposes, as the migrations create them. Requests are checked against
// this before any SQL is built: a name that is not here never reaches the database.

struct Column {
    std::string name;
    std::string type;        // the PostgreSQL type, used to cast bound text values
    std::string default_sql; // the column's default, as the migrations give it; empty for none
};

// A to-many relation: rows of `child` whose `child_column` equals the parent's `parent_column`.
struct Relation {
    std::string name; // as written in select=, e.g. "transactions"
    std::string child;
    std::string child_column;
    std::string parent_column;
};

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<Relation> relations;

    const Column* column(std::string_view name) const;
    const Relation* relation(std::string_view name) const;
};

struct Schema {
    std::vector<Table> tables;
    const Table* table(std::string_view name) const;
};

const Schema& ledger_schema();

// "name" with embedded quotes doubled: safe to splice as an identifier.
std::string quote_ident(std::string_view name);

} // namespace tarvela
