# shellcheck shell=bash
# The checks and the test run: ./tarvela check and ./tarvela test. Each suite adds to the counts; the
# run ends with their sums and the names of what failed. Sourced by ./tarvela after scripts/build.sh.

# Each suite adds to these; the test command ends with their sums and the names of what failed.
PASSED=0
FAILED=0
FAILURES="$OUT/failures.txt"

# keep_failures LOG: each line of LOG naming a failed test ("FAILED: …", or the desktop suite's
# "FAIL …") goes to the list printed at the end.
keep_failures() {
  grep -E '^(FAILED: |FAIL )' "$1" >>"$FAILURES" || true
}

# list_failures: what failed, again at the very end, where a long log is cut off.
list_failures() {
  [ -s "$FAILURES" ] || return 0
  echo "what failed:"
  sed 's/^/  /' "$FAILURES"
}

# A check that is one test: it passes or it fails.
run_check() {
  local name="$1"
  shift
  log "$name"
  if "$@"; then PASSED=$((PASSED + 1)); else
    FAILED=$((FAILED + 1))
    log "FAILED: $name"
    echo "FAILED: $name" >>"$FAILURES"
  fi
}

run_vitest() {
  local report="$OUT/vitest.json"
  rm -f "$report"
  log "unit tests"
  npx vitest run --reporter=default --reporter=json --outputFile.json="$report" || true
  if [ -s "$report" ]; then
    local counts
    counts=$(vitest_counts "$report" 2>"$OUT/unit-failures.txt")
    cat "$OUT/unit-failures.txt" >&2
    keep_failures "$OUT/unit-failures.txt"
    PASSED=$((PASSED + ${counts% *}))
    FAILED=$((FAILED + ${counts#* }))
  else
    log "FAILED: the unit tests gave no report"
    echo "FAILED: the unit tests gave no report" >>"$FAILURES"
    FAILED=$((FAILED + 1))
  fi
}

run_ctest() {
  log "native tests"
  local summary
  local output="$OUT/ctest.log"
  ctest --test-dir "$OUT/cpp" --output-on-failure -j"$(nproc)" >"$output" 2>&1 || true
  cat "$output" >&2
  sed -n '/The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\)/FAILED: native \1/p' "$output" >>"$FAILURES"
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$output" || true)
  if [ -z "$summary" ]; then
    # No test registered yet is fine; a run that printed no summary otherwise is not.
    ctest --test-dir "$OUT/cpp" -N 2>/dev/null | grep -q 'Total Tests: 0' || FAILED=$((FAILED + 1))
    return
  fi
  local failed total
  failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$summary")
  PASSED=$((PASSED + total - failed))
  FAILED=$((FAILED + failed))
}

# Further suites (browser, desktop) are scripts in tests/suites/, run in name order; each ends
# its output with the line "N passed, N failed".
run_suites() {
  local suite last
  for suite in tests/suites/*; do
    [ -x "$suite" ] || continue
    log "suite $(basename "$suite")"
    "$suite" 2>&1 | tee "$OUT/suite.log" >&2 || true
    last=$(tail -n 1 "$OUT/suite.log")
    keep_failures "$OUT/suite.log"
    if [[ "$last" =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
      PASSED=$((PASSED + BASH_REMATCH[1]))
      FAILED=$((FAILED + BASH_REMATCH[2]))
    else
      log "FAILED: suite $(basename "$suite") did not end with its counts"
      echo "FAILED: suite $(basename "$suite") did not end with its counts" >>"$FAILURES"
      FAILED=$((FAILED + 1))
    fi
  done
}

SHELL_SCRIPTS=(tarvela .ci/run tests/suites/* backend/scripts/*.sh scripts/*.sh tests/run.sh bench/run.sh host/tools/run-headless backend/server/fuzz/run.sh host/fuzz/run.sh)

# The project's own C++ sources (host and server), for the formatter.
cpp_files() {
  find host backend/server \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -not -path '*/corpus/*' | sort
}

# Every C++ file as the one .clang-format lays it out.
cpp_format() {
  cpp_files | xargs clang-format --dry-run --Werror
}

# clang-tidy over the server's files changed since their last analysis (backend/scripts/tidy.sh).
server_tidy() {
  backend/scripts/tidy.sh "$OUT/cpp"
}

# What needs no browser, window or server: quick enough for every edit.
static_checks() {
  run_check "format and lint" npx biome ci --error-on-warnings .
  run_check "C++ format" cpp_format
  run_check "type check" npx tsc --noEmit -p .
  run_check "unused exports" npx knip --include exports,types --no-progress
  run_check "shell scripts" shellcheck -x "${SHELL_SCRIPTS[@]}"
}

check_all() {
  mkdir -p "$OUT"
  : >"$FAILURES"
  static_checks
  # The host embeds the page: the page first.
  run_check "page build" build_page
  run_check "native build" build_native
  run_check "server C++ static checks" server_tidy
  run_vitest
  run_ctest
  list_failures
  echo "$PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
}

test_all() {
  mkdir -p "$OUT"
  : >"$FAILURES"
  static_checks
  run_check "page build" build_page
  run_check "built page" npx vitest run --config scripts/builtPage.vitest.config.ts
  run_check "native build" build_native
  run_check "server C++ static checks" server_tidy
  run_vitest
  run_ctest
  run_suites
  list_failures
  echo "$PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
}
