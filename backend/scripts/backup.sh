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

# backup_unpack FILE WORK: the members of FILE in WORK, checked before anything is changed.
backup_unpack() {
  local file="$1" work="$2" members
  [ -f "$file" ] || backup_fail "no backup file $file" || return
  members=$(tar -tf "$file" 2>/dev/null | sort | tr '\n' ' ') || true
  [ "$members" = "database.dump manifest roles.sql " ] ||
    backup_fail "$file is not a Tarvela backup (it holds: ${members:-nothing readable})" || return
  tar -xf "$file" -C "$work" || backup_fail "$file cannot be read" || return
  [ "$(head -n 1 "$work/manifest")" = "$BACKUP_FORMAT" ] ||
    backup_fail "$file is a backup of another format: $(head -n 1 "$work/manifest")" || return
  "$PG_BIN/pg_restore" --list "$work/database.dump" >/dev/null 2>&1 ||
    backup_fail "the database in $file is damaged" || return
}

# backup_load CLUSTER WORK: a new cluster at CLUSTER holding the unpacked backup in WORK; stopped
# again afterwards.
backup_load() {
  local cluster="$1" work="$2" status=0
  pg_init "$cluster" && pg_start "$cluster" || return
  (
    set -o pipefail
    local conn=(-h "$cluster/run" -p "$PG_PORT_DEFAULT" -U postgres)
    # The cluster's own superuser exists already; every other role is made as it was.
    grep -vx 'CREATE ROLE postgres;' "$work/roles.sql" |
      pg_as_owner "$PG_BIN/psql" "${conn[@]}" -d postgres -X -q -v ON_ERROR_STOP=1 -f - >/dev/null &&
      pg_as_owner "$PG_BIN/pg_restore" "${conn[@]}" -d postgres --single-transaction --exit-on-error \
        <"$work/database.dump"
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
