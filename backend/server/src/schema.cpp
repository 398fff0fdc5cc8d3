/*
 * Holds the fixed description of the tables and the lookups into it. ledger_schema() hands out one
 * shared Schema; from there Schema::table leads to a Table, whose column and relation lookups
 * search its own lists. Each lookup returns a pointer into the object searched, or null for an
 * unknown name. quote_ident turns a name into a quoted SQL identifier.
 */
#include "schema.hpp"

namespace tarvela {

// A linear scan with an exact, case-sensitive match. The pointer refers to an element of
// `columns`, so it holds only while the table lives and that vector is unchanged.
const Column* Table::column(std::string_view wanted) const {
    for (const auto& c : columns) {
        if (c.name == wanted)
            return &c;
    }
    return nullptr;
}

const Relation* Table::relation(std::string_view wanted) const {
    for (const auto& r : relations) {
        if (r.name == wanted)
            return &r;
    }
    return nullptr;
}

const Table* Schema::table(std::string_view wanted) const {
    for (const auto& t : tables) {
        if (t.name == wanted)
            return &t;
    }
    return nullptr;
}

// Keep in step with backend/schema: the defaults are the migrations' own.
const Schema& ledger_schema() {
    // Built on the first call and kept until exit, so pointers from the lookups stay valid. The
    // initialisers are positional: a table is name, columns, relations; a column is name, type,
    // default. The one relation joins transactions.customer_id to customers.id.
    static const Schema schema{{
        {"shops",
         {{"id", "uuid", ""},
          {"shop_name", "text", "'Mağaza'"},
          {"email", "text", ""},
          {"full_name", "text", "''"},
          {"created_at", "timestamptz", "now()"},
          {"name_stamp", "bigint", ""},
          {"change_no", "bigint", ""}},
         {}},
        {"customers",
         {{"id", "bigint", ""},
          {"owner_id", "uuid", "auth.uid()"},
          {"client_id", "text", ""},
          {"name", "text", ""},
          {"phone", "text", ""},
          {"debt_limit", "numeric", "0"},
          {"debt", "numeric", "0"},
          {"deleted_at", "date", ""},
          {"created_at", "timestamptz", "now()"},
          {"details_stamp", "bigint", ""},
          {"removal_stamp", "bigint", ""},
          {"change_no", "bigint", ""},
          {"name_stamp", "bigint", ""},
          {"phone_stamp", "bigint", ""},
          {"limit_stamp", "bigint", ""}},
         {{"transactions", "transactions", "customer_id", "id"}}},
        {"transactions",
         {{"id", "bigint", ""},
          {"customer_id", "bigint", ""},
          {"owner_id", "uuid", "auth.uid()"},
          {"client_id", "text", ""},
          {"type", "text", ""},
          {"amount", "numeric", ""},
          {"note", "text", "''"},
          {"tx_date", "date", "current_date"},
          {"voided", "boolean", "false"},
          {"created_at", "timestamptz", "now()"},
          {"change_no", "bigint", ""}},
         {}},
        // The change feed: read-only for every API role (the database refuses their writes).
        {"shop_heads",
         {{"owner_id", "uuid", ""}, {"head", "bigint", "0"}, {"tombstone_floor", "bigint", "0"}},
         {}},
        {"tombstones",
         {{"owner_id", "uuid", ""},
          {"change_no", "bigint", ""},
          {"table_name", "text", ""},
          {"row_id", "text", ""},
          {"client_id", "text", ""},
          {"created_at", "timestamptz", "now()"}},
         {}},
    }};
    return schema;
}

std::string quote_ident(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        // A quote inside the name is written twice so that it cannot end the identifier: a"b
        // becomes "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace tarvela
