#!/usr/bin/env bash
# Builds the server's fuzzers with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time: run.sh [SECONDS] [BUILD_DIR]
#   query_fuzzer: query strings, headers and bodies through the REST parser and planner
#   body_fuzzer:  request bodies: encodings, nesting depth and size, parsing and printing
#   head_fuzzer:  request heads: the strict reading a proxy in front relies on
#   realtime_fuzzer: frames of the realtime channel through one socket's session
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="${1:-60}"
out="${2:-$here/../../../build/fuzz}"
src="$here/../src"
common=("$src/rest_request.cpp" "$src/json_depth.cpp" "$src/rest_plan.cpp" "$src/schema.cpp" "$src/api_error.cpp")
build() {
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$src" \
    "$@"
}
build "$here/query_fuzzer.cpp" "${common[@]}" -o "$out/query_fuzzer"
build "$here/body_fuzzer.cpp" "$src/body_encoding.cpp" "${common[@]}" -o "$out/body_fuzzer"
build "$here/head_fuzzer.cpp" "$src/http_head.cpp" -o "$out/head_fuzzer"

realtime=("$src/realtime_protocol.cpp" "$src/realtime_access.cpp" "$src/realtime_session.cpp" "$src/jwt.cpp"
  "$src/base64url.cpp" "$src/same_secret.cpp" "$src/json_depth.cpp")
build "$here/realtime_fuzzer.cpp" "${realtime[@]}" -lcrypto -lsodium -o "$out/realtime_fuzzer"

mkdir -p "$out/corpus" "$out/body-corpus" "$out/realtime-corpus" "$out/head-corpus"
cp -n "$here"/corpus/* "$out/corpus/" 2>/dev/null || true
cp -n "$here"/body-corpus/* "$out/body-corpus/" 2>/dev/null || true
cp -n "$here"/realtime-corpus/* "$out/realtime-corpus/" 2>/dev/null || true
cp -n "$here"/head-corpus/* "$out/head-corpus/" 2>/dev/null || true
"$out/query_fuzzer" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 "$out/corpus" 2>&1 | tail -n 12
# Long enough for nesting a hundred thousand levels deep and bodies of a few hundred kilobytes.
"$out/body_fuzzer" -max_total_time="$seconds" -max_len=262144 -len_control=20 -print_final_stats=1 \
  "$out/body-corpus" 2>&1 | tail -n 12
"$out/head_fuzzer" -max_total_time="$seconds" -max_len=20000 -print_final_stats=1 "$out/head-corpus" 2>&1 | tail -n 12
"$out/realtime_fuzzer" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 "$out/realtime-corpus" 2>&1 |
  tail -n 12
