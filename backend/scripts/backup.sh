# shellcheck shell=bash
# Backups of a server's whole database (accounts and ledgers) with PostgreSQL's own tools, and their
# restore into a server's data folder; sourced by ./tarvela and the tests.
#
# A backup is one tar file holding three members:
#   manifest        "tarvela-backup 1" and when and from which PostgreSQL it was made
#   roles.sql       the cluster's roles and their memberships (pg_dumpall --roles-only, no passwords)
#   database.dump   the database, pg_dump's custom format: one snapshot, so consistent while the
#                   server writes
# The server's secrets (secrets.json) are not in it: whoever holds a backup could otherwise sign
# tokens for every account. They stay in the data folder; keep a copy of that file apart.

# shellcheck source=backend/scripts/server.sh
source "$(dirname "${BASH_SOURCE[0]}")/server.sh"

BACKUP_FORMAT="tarvela-backup 1"

backup_fail() {
  echo "$*" >&2
  return 1
}

# pg_running CLUSTER: whether the cluster answers.
pg_running() {
  pg_as_owner "$PG_BIN/pg_ctl" -D "$1/pg" status >/dev/null 2>&1
}

# server_backup DATA FILE: writes the backup of the running database of DATA to FILE (mode 0600,
# complete or not there at all).
server_backup() {
  local data="$1" file="$2" cluster work status=0
  cluster=$(pg_cluster_dir "$data")
  [ -f "$cluster/pg/PG_VERSION" ] || backup_fail "no database for the data folder $data" || return
  pg_running "$cluster" || backup_fail "the database of $data is not running (./tarvela server start)" || return
  mkdir -p "$(dirname "$file")"
  work=$(mktemp -d "$(dirname "$file")/.tarvela-backup.XXXXXX") || return
  # Chained with &&: a function run on the left of || ignores set -e.
  (
    set -o pipefail
    umask 077
    printf '%s\ncreated %s\n%s\n' "$BACKUP_FORMAT" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" \
      "$("$PG_BIN/pg_dump" --version)" >"$work/manifest" &&
      # Each tool writes to its standard output, which this shell opens: the cluster's user never
      # needs to enter the folder the backup goes to.
      pg_as_owner "$PG_BIN/pg_dumpall" -h "$cluster/run" -p "$PG_PORT_DEFAULT" -U postgres \
        --roles-only --no-role-passwords >"$work/roles.sql" &&
      pg_as_owner "$PG_BIN/pg_dump" -h "$cluster/run" -p "$PG_PORT_DEFAULT" -U postgres -d postgres \
        --format=custom >"$work/database.dump" &&
      tar -cf "$work/backup.tar" -C "$work" manifest roles.sql database.dump &&
      mv "$work/backup.tar" "$file"
  ) || status=$?
  rm -rf "$work"
  [ "$status" -eq 0 ] || backup_fail "the backup failed; nothing was written to $file"
}

# What a restore trusts: our own migrations (backend/schema), and nothing in the file but rows. A
# backup's roles.sql is only checked, never run: the roles come from the migrations. Of its
# database only the rows of the tables the migrations make are loaded, by a role that can insert
# into those tables and do nothing else; the schema, functions and triggers are ours.
BACKUP_SCHEMA_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../schema" && pwd)"
BACKUP_SCHEMAS="public auth tarvela_meta"
BACKUP_LOADER=tarvela_restore

# The migrations in the order the server applies them: local/ first, then the shared ones.
backup_migrations() {
  (cd "$BACKUP_SCHEMA_DIR" && printf '%s\n' local/*.sql | LC_ALL=C sort && printf '%s\n' ./*.sql | sed 's|^\./||' | LC_ALL=C sort)
}

# The roles the migrations make, and the cluster's own superuser.
backup_roles() {
  { echo postgres; sed -nE 's/.*create role ([a-z_]+).*/\1/p' "$BACKUP_SCHEMA_DIR"/local/*.sql "$BACKUP_SCHEMA_DIR"/*.sql; } |
    sort -u
}

# backup_check_roles FILE: nothing but what pg_dumpall writes for our own roles; otherwise the first
# line that is not, on standard output.
backup_check_roles() {
  local roles
  roles=$(backup_roles | paste -sd'|')
  LC_ALL=C awk -v roles="^($roles)$" '
    function ours(name) { return name ~ roles }
    function bare(word) { sub(/;$/, "", word); return word }
    /^$/ || /^--/ { next }
    # pg_dumpall fences its output with these, against a server that injects commands into it.
    /^\\(restrict|unrestrict) [A-Za-z0-9]+$/ { next }
    /^SET (default_transaction_read_only = off|client_encoding = '\''[A-Za-z0-9_]+'\''|standard_conforming_strings = on);$/ { next }
    /^CREATE ROLE [a-z_]+;$/ { if (ours(bare($3))) next }
    /^ALTER ROLE [a-z_]+ WITH( (NO)?(SUPERUSER|INHERIT|CREATEROLE|CREATEDB|LOGIN|REPLICATION|BYPASSRLS))+;$/ {
      if (ours($3) && ($3 == "postgres" || (/ NOSUPERUSER[ ;]/ && / NOREPLICATION[ ;]/))) next
    }
    /^GRANT [a-z_]+ TO [a-z_]+( GRANTED BY [a-z_]+)?;$/ {
      if (ours($2) && $2 != "postgres" && ours(bare($4)) && (NF == 4 || ours(bare($7)))) next
    }
    { printf "line %d: %s\n", NR, substr($0, 1, 120); exit 1 }
  ' "$1"
}

# backup_recorded DUMP: the migrations the backup's database had, one a line.
backup_recorded() {
  "$PG_BIN/pg_restore" --data-only --schema=tarvela_meta --table=migrations -f - "$1" |
    awk '/^COPY tarvela_meta\.migrations /{ copy = 1; next } /^\\\.$/{ copy = 0 } copy { print $1 }'
}

# backup_check_dump DUMP: a table of contents of only the kinds of things the migrations make, in
# their schemas; otherwise the first entry that is not, on standard output.
backup_check_dump() {
  "$PG_BIN/pg_restore" --list "$1" | LC_ALL=C awk -v schemas=" $BACKUP_SCHEMAS - " '
    /^;/ || /^$/ { next }
    {
      entry = $0
      sub(/^[0-9]+; [0-9]+ [0-9]+ /, "", entry)
      kind = ""
      n = split("ENCODING|STDSTRINGS|SEARCHPATH|SCHEMA|COMMENT|TABLE DATA|TABLE|SEQUENCE SET|SEQUENCE OWNED BY|SEQUENCE|DEFAULT ACL|DEFAULT|INDEX|FK CONSTRAINT|CONSTRAINT|TRIGGER|FUNCTION|POLICY|ROW SECURITY|ACL", kinds, "|")
      for (i = 1; i <= n; i++) if (index(entry, kinds[i] " ") == 1) { kind = kinds[i]; break }
      if (kind != "") {
        rest = substr(entry, length(kind) + 2)
        split(rest, words, " ")
        if (index(schemas, " " words[1] " ")) next
      }
      printf "%s\n", substr($0, 1, 120)
      exit 1
    }'
}

# backup_unpack FILE WORK: the members of FILE in WORK, checked before anything is changed.
backup_unpack() {
  local file="$1" work="$2" members bad
  [ -f "$file" ] || backup_fail "no backup file $file" || return
  members=$(tar -tf "$file" 2>/dev/null | sort | tr '\n' ' ') || true
  [ "$members" = "database.dump manifest roles.sql " ] ||
    backup_fail "$file is not a Tarvela backup (it holds: ${members:-nothing readable})" || return
  # Plain files only: a link could point anywhere on this machine.
  [ "$(tar -tvf "$file" | cut -c1 | sort -u | tr -d '\n')" = "-" ] ||
    backup_fail "$file is not a Tarvela backup (it holds links or folders)" || return
  tar -xf "$file" -C "$work" --no-same-owner || backup_fail "$file cannot be read" || return
  [ "$(head -n 1 "$work/manifest")" = "$BACKUP_FORMAT" ] ||
    backup_fail "$file is a backup of another format: $(head -n 1 "$work/manifest")" || return
  bad=$(backup_check_roles "$work/roles.sql") ||
    backup_fail "refused: the roles.sql of $file holds what a Tarvela backup never has (${bad}); nothing of it was run" ||
    return
  "$PG_BIN/pg_restore" --list "$work/database.dump" >/dev/null 2>&1 ||
    backup_fail "the database in $file is damaged" || return
  bad=$(backup_check_dump "$work/database.dump") ||
    backup_fail "refused: the database in $file holds what Tarvela never makes (${bad}); nothing of it was run" ||
    return
  backup_recorded "$work/database.dump" >"$work/migrations" 2>/dev/null && [ -s "$work/migrations" ] ||
    backup_fail "the database in $file has no record of its migrations" || return
  bad=$(grep -vxF -f <(backup_migrations) "$work/migrations" | head -n 1)
  [ -z "$bad" ] ||
    backup_fail "$file was made by a newer server: its database has the migration $bad, which this one does not know" ||
    return
}

# backup_sql CLUSTER: runs the SQL on standard input as the cluster's superuser; only for our own.
backup_sql() {
  pg_as_owner "$PG_BIN/psql" -h "$1/run" -p "$PG_PORT_DEFAULT" -U postgres -d postgres -X -q -1 \
    -v ON_ERROR_STOP=1 -f - >/dev/null
}

# The tables and sequences the migrations made, as "schema.name".
backup_relations() {
  local kind="$2" list
  list=$(sed "s/[a-z_]*/'&'/g; s/ /, /g" <<<"$BACKUP_SCHEMAS")
  pg_as_owner "$PG_BIN/psql" -h "$1/run" -p "$PG_PORT_DEFAULT" -U postgres -d postgres -X -A -t -c \
    "select n.nspname || '.' || c.relname from pg_class c join pg_namespace n on n.oid = c.relnamespace
     where n.nspname in ($list) and c.relkind in ($kind) order by 1"
}

# The tables, each after those its foreign keys point to.
backup_tables_in_order() {
  local list
  list=$(sed "s/[a-z_]*/'&'/g; s/ /, /g" <<<"$BACKUP_SCHEMAS")
  {
    backup_relations "$1" "'r', 'p'" | sed 's/.*/& &/'
    pg_as_owner "$PG_BIN/psql" -h "$1/run" -p "$PG_PORT_DEFAULT" -U postgres -d postgres -X -A -t -F ' ' -c \
      "select pn.nspname || '.' || p.relname, cn.nspname || '.' || c.relname
       from pg_constraint k join pg_class c on c.oid = k.conrelid join pg_namespace cn on cn.oid = c.relnamespace
       join pg_class p on p.oid = k.confrelid join pg_namespace pn on pn.oid = p.relnamespace
       where k.contype = 'f' and cn.nspname in ($list) and k.conrelid <> k.confrelid"
  } | tsort
}

# backup_load_list CLUSTER DUMP: pg_restore's list of what is loaded: the rows of each of our
# tables (the migrations' own record aside), parents first, then the sequences' positions.
backup_load_list() {
  local cluster="$1" toc table
  toc=$("$PG_BIN/pg_restore" --list "$2")
  for table in $(backup_tables_in_order "$cluster"); do
    [ "$table" = tarvela_meta.migrations ] && continue
    grep -E "^[0-9]+; [0-9]+ [0-9]+ TABLE DATA ${table%%.*} ${table#*.} [a-z_]+$" <<<"$toc" || true
  done
  for table in $(backup_relations "$cluster" "'S'"); do
    grep -E "^[0-9]+; [0-9]+ [0-9]+ SEQUENCE SET ${table%%.*} ${table#*.} [a-z_]+$" <<<"$toc" || true
  done
}

# backup_data_names DUMP: the tables whose rows the backup holds, as "schema.name".
backup_data_names() {
  "$PG_BIN/pg_restore" --list "$1" | sed -nE 's/^[0-9]+; [0-9]+ [0-9]+ (TABLE DATA|SEQUENCE SET) ([^ ]+) ([^ ]+) .*/\2.\3/p'
}

# backup_load CLUSTER WORK: a new cluster at CLUSTER holding the unpacked backup in WORK; stopped
# again afterwards.
backup_load() {
  local cluster="$1" work="$2" status=0
  pg_init "$cluster" && pg_start "$cluster" || return
  (
    set -o pipefail
    local name tables sequences stray
    # The backup's schema, from our own files: the migrations it had, recorded as the server does.
    backup_sql "$cluster" <<<"create schema tarvela_meta;
      create table tarvela_meta.migrations (name text primary key, applied_at timestamptz not null default now());" ||
      exit 1
    while read -r name; do
      grep -qxF "$name" "$work/migrations" || continue
      { cat "$BACKUP_SCHEMA_DIR/$name"; printf "\ninsert into tarvela_meta.migrations (name) values ('%s');\n" "$name"; } |
        backup_sql "$cluster" || exit 1
    done < <(backup_migrations)
    tables=$(backup_relations "$cluster" "'r', 'p'") || exit 1
    sequences=$(backup_relations "$cluster" "'S'") || exit 1
    stray=$(grep -vxF -f <(printf '%s\n' "$tables" "$sequences") <(backup_data_names "$work/database.dump") | head -n 1)
    if [ -n "$stray" ]; then
      echo "refused: the backup holds rows of $stray, a table its migrations do not make" >&2
      exit 1
    fi
    # The loader may add rows to our tables and move our sequences, nothing more; the triggers
    # stay off while it does, so the rows come back as they were written.
    {
      echo "create role $BACKUP_LOADER login nosuperuser noinherit nocreatedb nocreaterole noreplication bypassrls;"
      echo "grant usage on schema ${BACKUP_SCHEMAS// /, } to $BACKUP_LOADER;"
      for name in $tables; do
        echo "grant insert on $name to $BACKUP_LOADER; alter table $name disable trigger user;"
      done
      for name in $sequences; do echo "grant update on $name to $BACKUP_LOADER;"; done
    } | backup_sql "$cluster" || exit 1
    local list="$cluster/run/restore.list"
    backup_load_list "$cluster" "$work/database.dump" >"$list" || exit 1
    chown "$(pg_owner)" "$list"
    # Connected as the loader itself, not as a superuser that switched roles: a statement in the
    # file cannot switch back.
    pg_as_owner "$PG_BIN/pg_restore" -h "$cluster/run" -p "$PG_PORT_DEFAULT" -U "$BACKUP_LOADER" -d postgres \
      --data-only --single-transaction --exit-on-error --use-list="$list" <"$work/database.dump" || exit 1
    rm -f "$list"
    {
      for name in $tables; do echo "alter table $name enable trigger user;"; done
      echo "drop owned by $BACKUP_LOADER; drop role $BACKUP_LOADER;"
    } | backup_sql "$cluster"
  ) || status=$?
  pg_stop "$cluster"
  return "$status"
}

# server_restore DATA FILE [--force]: the database of DATA made from the backup FILE. A data
# folder that holds a database already is refused unless --force; even then its database is
# replaced only once the backup has been restored whole beside it. The server of DATA must be
# stopped. secrets.json in DATA is kept; without one the server makes new keys when it starts.
server_restore() {
  local data="$1" file="$2" force="${3:-}" cluster work fresh old pid
  cluster=$(pg_cluster_dir "$data")
  pid=$(cat "$data/server.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    backup_fail "the server of $data is running; stop it first (./tarvela server stop)"
    return
  fi
  if [ -f "$cluster/pg/PG_VERSION" ] && [ "$force" != "--force" ]; then
    backup_fail "$data holds a database already; restore with --force to replace it"
    return
  fi
  work=$(mktemp -d) || return
  chmod 700 "$work"
  fresh="$cluster.restoring"
  old="$cluster.replaced"
  pg_stop "$fresh"
  rm -rf "$fresh" "$old"
  if ! backup_unpack "$file" "$work" || ! backup_load "$fresh" "$work"; then
    rm -rf "$work" "$fresh"
    backup_fail "nothing was restored; $data is as it was"
    return
  fi
  rm -rf "$work"
  mkdir -p "$data"
  chmod 700 "$data"
  if [ -d "$cluster" ]; then
    pg_stop "$cluster"
    mv "$cluster" "$old"
  fi
  mv "$fresh" "$cluster"
  rm -rf "$old"
}
