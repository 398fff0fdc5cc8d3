# shellcheck shell=bash
# The benchmarks behind ./tarvela bench: each prints its figures and, where it has one, its ratio
# against a baseline measured in the same run. Sourced by ./tarvela after scripts/build.sh and
# backend/scripts/commands.sh.

# shellcheck source=tests/suites/lib.sh
source "$ROOT/tests/suites/lib.sh"

bench_ledger() {
  npx vitest run --config bench/vitest.config.ts
}

# The server under load: a throwaway cluster and server, seeded by the benchmark itself.
bench_server() {
  local data cluster
  data=$(mktemp -d)
  cluster=$(pg_cluster_dir "$data")
  # shellcheck disable=SC2064
  trap "throwaway_remove '$data'" RETURN
  throwaway_server "$data"
  TARVELA_BENCH_ADMIN_CONNINFO="$(pg_conninfo "$cluster" postgres)" \
    TARVELA_BENCH_CPU_PIDS="$(cat "$data/server.pid") $(head -n 1 "$cluster/pg/postmaster.pid")" \
    "$OUT/cpp/backend/server/tarvela_server_bench" "$SERVER_URL" "$SERVER_KEY" \
    "$(pg_conninfo "$cluster" authenticator)" 5 8
}

# The change feed's cost on the write path: inserts with its triggers beside the same without them.
bench_feed() {
  local data
  data=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "throwaway_remove '$data'" RETURN
  throwaway_server "$data"
  "$OUT/cpp/backend/server/tarvela_feed_bench" "$SERVER_URL" "$SERVER_KEY" \
    "$(pg_conninfo "$(pg_cluster_dir "$data")" postgres)" 5 8 3
}

# The server under load for two minutes: 50 clients doing what the app does, slow and idle sockets
# held open, one client failing sign-ins, quiet and then under attack; figures of both side by side,
# then every acknowledged write checked.
bench_server_load() {
  local data
  data=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "throwaway_remove '$data'" RETURN
  throwaway_server "$data"
  TARVELA_LOAD_SERVER_PID="$(cat "$data/server.pid")" TARVELA_LOAD_JUDGE_FIGURES=1 \
    "$OUT/cpp/backend/server/tarvela_server_load" attack "$SERVER_URL" "$SERVER_KEY" \
    "$(pg_conninfo "$(pg_cluster_dir "$data")" postgres)" 120 50
}

# The realtime sockets: the live latency (an entry's write acknowledged to its push, p50 and p95,
# beside one small read's round trip), 1,000 subscribed idle clients (the server's memory and CPU
# per socket, beside the same server with none), then the 50-client load test alone and again with
# 200 subscribers beside it whose heads move once a second: requests per second in both, and their ratio.
bench_realtime() {
  local data
  data=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "throwaway_remove '$data'; throwaway_remove '$data-beside'" RETURN
  throwaway_server "$data" || return 1
  local bench="$OUT/cpp/backend/server/tarvela_realtime_bench" load="$OUT/cpp/backend/server/tarvela_server_load"
  "$bench" latency "$SERVER_URL" "$SERVER_KEY" "$data" "$(pg_conninfo "$(pg_cluster_dir "$data")" postgres)" 50 ||
    return 1
  "$bench" idle "$SERVER_URL" "$SERVER_KEY" "$data" "$(cat "$data/server.pid")" 1000 30 || return 1
  echo "load test without subscribers:"
  "$load" steady "$SERVER_URL" "$SERVER_KEY" "$(pg_conninfo "$(pg_cluster_dir "$data")" postgres)" 60 50 |
    tee "$data/alone.txt"
  # The load test makes the same accounts each time: the second run gets a fresh server.
  throwaway_server "$data-beside" || return 1
  local admin
  admin=$(pg_conninfo "$(pg_cluster_dir "$data-beside")" postgres)
  echo "load test with 200 subscribers beside it:"
  # Held from before the load test's set-up until after its minute (the set-up takes 20–40 s).
  "$bench" beside "$SERVER_URL" "$SERVER_KEY" "$data-beside" "$admin" 200 130 &
  local holder=$!
  sleep 5
  "$load" steady "$SERVER_URL" "$SERVER_KEY" "$admin" 60 50 | tee "$data/beside.txt"
  wait "$holder" || return 1
  local alone beside
  alone=$(sed -n 's/^requests: .*, \([0-9]*\)\/s$/\1/p' "$data/alone.txt")
  beside=$(sed -n 's/^requests: .*, \([0-9]*\)\/s$/\1/p' "$data/beside.txt")
  awk -v a="$beside" -v b="$alone" 'BEGIN {
    printf "requests/s with 200 subscribers: %d, without: %d, ratio %.2f (goal at least 0.90)\n", a, b, a / b
    exit !(a >= 0.9 * b) }'
}

# The server cluster under failures: the primary killed at five seeded moments, the synchronous
# standby and a server killed, the asynchronous control; then two servers through HAProxy beside
# one server direct.
bench_cluster() {
  TARVELA_CLUSTER_SEEDS=5 tests/suites/70-cluster
}

# The sync engine: the full load of a large shop, a queued backlog flushed, and the long fault
# soak, against a throwaway server.
bench_sync() {
  local data
  data=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "throwaway_remove '$data'" RETURN
  throwaway_server "$data"
  TARVELA_SYNC_URL="$SERVER_URL" TARVELA_SYNC_KEY="$SERVER_KEY" \
    TARVELA_SYNC_DB_CONNINFO="$(pg_conninfo "$(pg_cluster_dir "$data")" postgres)" \
    npx vitest run --config bench/sync.vitest.config.ts
}

# Two devices of one shop: a change's way from one to the other, a start from the kept ledger, and
# a long soak of both acting on the same customers.
bench_devices() {
  local data
  data=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "throwaway_remove '$data'" RETURN
  throwaway_server "$data"
  TARVELA_SYNC_URL="$SERVER_URL" TARVELA_SYNC_KEY="$SERVER_KEY" TARVELA_SYNC_SERVER_DATA="$data" \
    TARVELA_SYNC_DB_CONNINFO="$(pg_conninfo "$(pg_cluster_dir "$data")" postgres)" \
    FIGURES_CUSTOMERS="${FIGURES_CUSTOMERS:-10000}" npx vitest run --config tests/sync/figures.vitest.config.ts
}

# The customers view of a generated shop of 10,000 customers × 20 entries in Chromium: renderAll
# to the first painted screen and a search keystroke to the painted list, the demo shop as baseline.
bench_page() {
  local pages
  pages=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "rm -rf '$pages'" RETURN
  log "page: the customers view of a large shop in Chromium"
  VITE_CONFIG_NATIVE_IGNORE_WARNING=true npx vite build --bypass-lock --logLevel error \
    --config tests/browser/harness/vite.config.ts --outDir "$pages" --emptyOutDir
  node tests/browser/bench.mjs "$pages/index.html"
  log "page: the ledger's export of a large shop, .xlsx beside CSV"
  node tests/browser/benchExport.mjs "$pages/index.html"
}

# The import of the own export of 1,000 customers × 10 entries in Chromium, from the confirmation
# until the last change is on a throwaway server, beside the same changes through the operations.
bench_import() {
  local data pages port server
  data=$(mktemp -d)
  pages=$(mktemp -d)
  throwaway_server "$data" || return 1
  log "page: importing a book of 1,000 customers × 10 entries, beside the operations"
  VITE_SUPABASE_URL="$SERVER_URL" VITE_SUPABASE_ANON_KEY="$SERVER_KEY" VITE_CONFIG_NATIVE_IGNORE_WARNING=true \
    npx vite build --bypass-lock --logLevel error --config tests/browser/harness/vite.config.ts \
    --outDir "$pages" --emptyOutDir
  port=$(free_port)
  node tests/browser/serve.mjs "$pages" "$port" >/dev/null &
  server=$!
  # shellcheck disable=SC2064
  trap "kill '$server' 2>/dev/null; throwaway_remove '$data'; rm -rf '$pages'" RETURN
  NODE_OPTIONS="--experimental-websocket" \
    node tests/browser/benchImport.mjs "http://127.0.0.1:$port/index.html" "$SERVER_URL" "$SERVER_KEY"
}

# The page tarvela-server serves: first paint cold, from the service worker and from a file, and
# Lighthouse as a phone, against a throwaway server.
bench_web() {
  local data port key
  data=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "throwaway_remove '$data'" RETURN
  port=$(free_port)
  key=$("$SERVER_BIN" key --data-dir "$data")
  build_web_page "$data/page" "http://127.0.0.1:$port" "$key"
  log "web page: first paint served and from a file; Lighthouse"
  server_launch "$data" "$port" --page "$data/page"
  node tests/webapp/bench.mjs "http://127.0.0.1:$port/" "$data/page/index.html"
}

# Launch to load event and memory of the desktop host against Chromium in app mode, same page, and
# of the host with an empty page. Each program gets a session bus of its own from the benchmark.
bench_host() {
  log "desktop host start-up against Chromium"
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    node host/bench/startup.mjs "$OUT/cpp/host/tarvela-bench" "$OUT/cpp/host/bench/index.html" \
    "$OUT/cpp/host/tarvela-bench-empty"
}

# bench_all [NAME]: every benchmark, or the one named (`./tarvela bench realtime`); a miss is a
# finding, not a reason to skip the others.
bench_all() {
  local status=0 step
  local steps=(bench_ledger bench_server bench_feed bench_server_load bench_realtime bench_cluster bench_sync bench_devices bench_page bench_import bench_web bench_host)
  [ -n "${1:-}" ] && steps=("bench_$1")
  for step in "${steps[@]}"; do
    "$step" || status=1
  done
  return "$status"
}
