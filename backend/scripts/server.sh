# shellcheck shell=bash
# Starting and stopping tarvela-server with its PostgreSQL cluster; sourced by ./tarvela and the
# test suites.

# shellcheck source=backend/scripts/pg.sh
source "$(dirname "${BASH_SOURCE[0]}")/pg.sh"

SERVER_BIN="${SERVER_BIN:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/build/cpp/backend/server/tarvela-server}"

# server_spawn DATA CLUSTER PORT [options...]: starts a server on a running cluster in the
# background and waits until it listens.
server_spawn() {
  local data="$1" cluster="$2" port="$3"
  shift 3
  mkdir -p "$data"
  chmod 700 "$data"
  "$SERVER_BIN" serve --data-dir "$data" --db-socket "$cluster/run" --port "$port" "$@" >"$data/server.log" 2>&1 &
  echo $! >"$data/server.pid"
  for _ in $(seq 1 150); do
    grep -q '^tarvela-server listening' "$data/server.log" 2>/dev/null && return 0
    kill -0 "$(cat "$data/server.pid")" 2>/dev/null || break
    sleep 0.1
  done
  cat "$data/server.log" >&2
  return 1
}

# server_launch DATA PORT [options...]: the cluster of DATA (created on first use), then the server.
server_launch() {
  local data="$1" port="$2" cluster
  shift 2
  cluster=$(pg_cluster_dir "$data")
  mkdir -p "$data"
  pg_init "$cluster"
  pg_start "$cluster"
  server_spawn "$data" "$cluster" "$port" "$@"
}

# server_kill DATA: stops the server of DATA, leaving its cluster running.
server_kill() {
  local data="$1" pid
  pid=$(cat "$data/server.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  fi
  rm -f "$data/server.pid"
}

# server_halt DATA: stops the server and its cluster.
server_halt() {
  server_kill "$1"
  pg_stop "$(pg_cluster_dir "$1")"
}

# A TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}
