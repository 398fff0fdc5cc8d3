#!/usr/bin/env bash
# clang-tidy over the server's own translation units, with backend/server/.clang-tidy and the flags
# of the native build in BUILD (its compile_commands.json), one file per core.
#
# A full analysis takes over half an hour on a busy 2-core machine, so a file is analysed again only
# when something it may depend on changed: each passing file is written into
# backend/server/tidy-passed.txt under a digest of its text, every header of the server, the
# checks' configuration and the server's CMakeLists.txt. The record is committed, so a clean clone
# analyses only what changed since the last analysis; any change to a header analyses everything.
# Usage: backend/scripts/tidy.sh BUILD [--all]
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT" || exit 1
BUILD="$1"
RECORD=backend/server/tidy-passed.txt

units() {
  find backend/server/src backend/server/tests -name '*.cpp' | sort
}

# What every unit shares: a change here is a change for all of them.
shared_digest() {
  find backend/server/src backend/server/tests -name '*.hpp' | sort |
    xargs cat backend/server/.clang-tidy backend/server/CMakeLists.txt | sha256sum | cut -c1-64
}

unit_digest() {
  { echo "$2"; cat "$1"; } | sha256sum | cut -c1-64
}

shared=$(shared_digest)
todo=()
declare -A digest
while read -r unit; do
  digest[$unit]=$(unit_digest "$unit" "$shared")
  if [ "${2:-}" = --all ] || ! grep -qxF "${digest[$unit]}  $unit" "$RECORD" 2>/dev/null; then
    todo+=("$unit")
  fi
done < <(units)

echo "clang-tidy: ${#todo[@]} of ${#digest[@]} files changed since their last analysis"
[ "${#todo[@]}" -gt 0 ] || exit 0

# Each file's own log, so that a failing file is known and the others are recorded as passed.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# shellcheck disable=SC2016 # expanded by the inner shell, from its arguments
printf '%s\n' "${todo[@]}" | xargs -P"$(nproc)" -I{} sh -c \
  'clang-tidy -p "$1" --quiet "$2" >"$3/$(echo "$2" | tr / _).log" 2>&1 || touch "$3/$(echo "$2" | tr / _).failed"' \
  _ "$BUILD" {} "$logs"

status=0
passed=()
for unit in "${todo[@]}"; do
  name=$(echo "$unit" | tr / _)
  if [ -e "$logs/$name.failed" ]; then
    grep -vE '^[0-9]+ warnings? generated\.$' "$logs/$name.log"
    status=1
  else
    passed+=("$unit")
  fi
done

# The record keeps every unit that passes now under its current digest, in a stable order.
{
  for unit in "${!digest[@]}"; do
    grep -qxF "${digest[$unit]}  $unit" "$RECORD" 2>/dev/null && echo "${digest[$unit]}  $unit"
  done
  for unit in "${passed[@]}"; do echo "${digest[$unit]}  $unit"; done
} | sort -k2 -u >"$RECORD.new"
mv "$RECORD.new" "$RECORD"
exit "$status"
