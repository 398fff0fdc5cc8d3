#!/usr/bin/env bash
# Builds the bridge message fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time: run.sh [SECONDS] [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds="${1:-60}"
out="${2:-$here/../../build/fuzz}"
core="$here/../core"
mkdir -p "$out/bridge-corpus"
# The core has no platform code: all of it is linked, as the gateway reaches most of it.
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$core" \
  "$here/bridge_fuzzer.cpp" "$core"/*.cpp -lz -pthread -o "$out/bridge_fuzzer"
cp -n "$here"/corpus/* "$out/bridge-corpus/" 2>/dev/null || true
"$out/bridge_fuzzer" -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 "$out/bridge-corpus" 2>&1 | tail -n 12
