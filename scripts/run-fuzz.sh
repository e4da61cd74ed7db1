#!/usr/bin/env bash
# Runs every fuzz target for SECONDS each; fails on a crash, a leak or a hang.
# Usage: run-fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=${1:?usage: run-fuzz.sh BUILD_DIR SECONDS}
seconds=${2:-60}
root="$(cd "$(dirname "$0")/.." && pwd)"
corpus="$build/corpus/request"
mkdir -p "$corpus" "$build/artifacts"
"$build/fuzz/request_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -dict="$root/fuzz/http.dict" -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
  "$corpus" "$root/fuzz/seeds" "$root/fuzz/corpus"
