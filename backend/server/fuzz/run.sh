#!/usr/bin/env bash
# Builds the query fuzzer with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs it for a bounded time: run.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="${1:-60}"
out="${2:-$here/../../../build/fuzz}"
mkdir -p "$out/corpus"
src="$here/../src"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src" \
  "$here/query_fuzzer.cpp" "$src/rest_request.cpp" "$src/json_depth.cpp" "$src/rest_plan.cpp" "$src/schema.cpp" "$src/api_error.cpp" \
  -o "$out/query_fuzzer"
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true
"$out/query_fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$out/corpus" 2>&1 | tail -n 12
