# shellcheck shell=bash
# What the test suites share with each other and with ./tarvela: throwaway servers on a throwaway
# PostgreSQL cluster, and the counts of a test report. Sourced, never run.

# shellcheck source=backend/scripts/server.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../backend/scripts/server.sh"

say() { printf '==> %s\n' "$*" >&2; }

# finish PASSED FAILED: the suite's last line, then its exit.
finish() {
  echo "$1 passed, $2 failed"
  [ "$2" -eq 0 ]
  exit
}

# need_server: ends the suite as failed when the server program has not been built.
need_server() {
  if [ ! -x "$SERVER_BIN" ]; then
    say "no server program at $SERVER_BIN; build it first (./tarvela test does)"
    finish 0 1
  fi
}

# throwaway_server DATA [options...]: the cluster of DATA (created here) and a server on a free
# port. Sets SERVER_URL and SERVER_KEY. Remove it all with `throwaway_remove DATA`.
throwaway_server() {
  local data="$1" port
  shift
  port=$(free_port)
  server_launch "$data" "$port" "$@" || return 1
  # shellcheck disable=SC2034 # read by the suites
  SERVER_URL="http://127.0.0.1:$port"
  # shellcheck disable=SC2034 # read by the suites
  SERVER_KEY=$("$SERVER_BIN" key --data-dir "$data")
}

# second_server DATA CLUSTER [options...]: another server on an already running cluster. Sets
# SERVER_URL and SERVER_KEY. Stop it with `server_kill DATA`.
second_server() {
  local data="$1" cluster="$2" port
  shift 2
  port=$(free_port)
  server_spawn "$data" "$cluster" "$port" "$@" || return 1
  # shellcheck disable=SC2034 # read by the suites
  SERVER_URL="http://127.0.0.1:$port"
  # shellcheck disable=SC2034 # read by the suites
  SERVER_KEY=$("$SERVER_BIN" key --data-dir "$data")
}

# throwaway_remove DATA: stops the server and cluster of DATA and deletes both folders.
throwaway_remove() {
  local data="$1"
  server_halt "$data" 2>/dev/null
  rm -rf "$data" "$(pg_cluster_dir "$data")"
}

# vitest_counts REPORT: "PASSED FAILED" from a vitest JSON report, and on stderr a line
# "FAILED: file › test" for each failure. A file that fails to load has no failed test of its own,
# but the run is not a success: it counts as one failure.
vitest_counts() {
  node -e '
    const path = require("path");
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    for (const file of r.testResults ?? []) {
      const name = path.basename(file.name);
      const failed = (file.assertionResults ?? []).filter((t) => t.status === "failed");
      for (const t of failed) console.error("FAILED: " + name + " › " + t.fullName);
      if (!failed.length && file.status === "failed") console.error("FAILED: " + name + " did not load");
    }
    console.log(r.numPassedTests, Math.max(r.numFailedTests, r.success ? 0 : 1));
  ' "$1"
}

# finish_vitest REPORT WHAT: the suite's last line from a vitest report.
finish_vitest() {
  local counts
  if [ ! -s "$1" ]; then
    say "$2 gave no report"
    finish 0 1
  fi
  counts=$(vitest_counts "$1") || finish 0 1
  finish "${counts% *}" "${counts#* }"
}
