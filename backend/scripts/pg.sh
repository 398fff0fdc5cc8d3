# shellcheck shell=bash
# PostgreSQL clusters for the sync server, sourced by ./tarvela and the test suites.
#
# A cluster lives in "$dir/pg" and listens only on a Unix socket in "$dir/run", a folder that
# only the cluster's owner can enter: no TCP port, so no other local user can reach it. As root
# the cluster runs as the postgres user (PostgreSQL refuses root); otherwise as the caller.
# DIR is the cluster folder; pg_cluster_dir chooses it for a server's data folder.

PG_BIN="${PG_BIN:-/usr/lib/postgresql/15/bin}"
PG_PORT_DEFAULT=5432

pg_owner() {
  if [ "$(id -u)" -eq 0 ]; then echo postgres; else id -un; fi
}

pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# The cluster folder for a server data folder. Root's home is closed to the postgres user, so as
# root the cluster lives under /var/lib/tarvela, named after the data folder.
pg_cluster_dir() {
  local data="$1"
  if [ "$(id -u)" -eq 0 ]; then
    echo "/var/lib/tarvela/postgres-$(printf '%s' "$data" | sha1sum | cut -c1-12)"
  else
    echo "$data/postgres"
  fi
}

# pg_init DIR: creates the cluster once.
pg_init() {
  local dir="$1" owner
  owner=$(pg_owner)
  [ -f "$dir/pg/PG_VERSION" ] && return 0
  mkdir -p "$dir/pg" "$dir/run"
  chown "$owner" "$dir/pg" "$dir/run"
  chmod 700 "$dir/pg" "$dir/run"
  # The cluster's user must be able to pass through the folder itself.
  chmod 711 "$dir"
  pg_as_owner "$PG_BIN/initdb" -D "$dir/pg" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$dir/run/initdb.log" 2>&1 ||
    { cat "$dir/run/initdb.log" >&2; return 1; }
}

# pg_start DIR: starts the cluster if it is not running.
pg_start() {
  local dir="$1"
  pg_as_owner "$PG_BIN/pg_ctl" -D "$dir/pg" status >/dev/null 2>&1 && return 0
  pg_as_owner "$PG_BIN/pg_ctl" -D "$dir/pg" -l "$dir/run/postgres.log" -w -t 60 \
    -o "-k $dir/run -p $PG_PORT_DEFAULT -c listen_addresses='' -c timezone=UTC -c max_connections=60" start >/dev/null
}

pg_stop() {
  local dir="$1"
  [ -f "$dir/pg/PG_VERSION" ] || return 0
  pg_as_owner "$PG_BIN/pg_ctl" -D "$dir/pg" -m fast -w stop >/dev/null 2>&1 || true
}

# The libpq connection string for a role on the cluster of DIR.
pg_conninfo() {
  local dir="$1" role="$2"
  echo "host=$dir/run port=$PG_PORT_DEFAULT dbname=postgres user=$role"
}
