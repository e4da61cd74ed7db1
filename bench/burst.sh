#!/usr/bin/env bash
# Many terminals arriving at once: wrk against a release QuarzelSrv on the
# demo home (embedded databases, pool on) at 16, 64 and 256 keep-alive
# connections, for a real login (/user/login against the user database) and
# for class-P parcel scans (each request checks a pre-loaded parcel in),
# reporting requests per second, the median and 99th percentile, wrk's
# time-outs, and the server's peak resident memory and threads during the run.
# Usage: burst.sh [BUILD_DIR]   (DURATION=seconds per run, default 8; WORKERS;
# ROUTES="login scan")
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
build=$(cd "${1:-build/release}" && pwd)
duration=${DURATION:-8}
tool="$build/quarzel-bench-terminals"
. "$here/ports.sh"
start_work burst
port=$(free_port 18800)
home="$work/home"
"$root/scripts/make-demo.sh" "$home" "$port" "$build" >/dev/null
# WORKERS: the database lane's size ([LAVORATORI] Database), default the server's.
[ -n "${WORKERS:-}" ] && printf '[LAVORATORI]\r\nDatabase=%s\r\n' "$WORKERS" >> "$home/ParametriQuarzelFerrant.ini"
# Two wrk threads scan as terminals 1 and 2: parcels enough for every run.
"$tool" prepare "$home" 1 2 9000
${SERVER_ENV:-} "$build/QuarzelSrv" --home "$home" </dev/null >"$work/server.out" 2>&1 &
server=$!
pids+=($server)
wait_port "$port"

# The server's peak threads while wrk runs (VmHWM gives the peak memory).
watch_threads() {
  local peak=0 n
  while kill -0 "$server" 2>/dev/null && [ ! -f "$work/stop-watch" ]; do
    n=$(awk '/^Threads:/ {print $2}' "/proc/$server/status" 2>/dev/null || echo 0)
    [ "${n:-0}" -gt "$peak" ] && peak=$n
    sleep 0.05
  done
  echo "$peak" > "$work/threads"
}
measure() {  # $1 script, $2 connections, $3 path -> "req/s p50 p99 timeouts"
  wrk -t2 -c"$2" -d"${duration}s" --timeout 10s --latency -s "$1" "http://127.0.0.1:$port$3" | awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /^Requests\/sec:/ { rps = $2 }
    /^ +50%/ { p50 = ms($2) }
    /^ +99%/ { p99 = ms($2) }
    /Socket errors:/ { for (i = 1; i <= NF; i++) if ($i == "timeout") t = $(i - 1) + 0 }
    /Non-2xx/ { bad = $NF }
    END { if (bad > 0) { print "wrk saw " bad " non-2xx answers" > "/dev/stderr"; exit 1 }
          printf "%.0f %.2f %.2f %d\n", rps, p50, p99, t }'
}

echo "${duration}s per run, $(nproc) cores; wrk and QuarzelSrv share them."
printf '%-6s %6s %9s %9s %9s %9s %10s %8s\n' route conns 'req/s' 'p50 ms' 'p99 ms' timeouts 'peak RSS' threads
for route in ${ROUTES:-login scan}; do
  script="$here/login.lua"
  [ "$route" = scan ] && script="$here/scan.lua"
  for c in 16 64 256; do
    rm -f "$work/stop-watch"
    watch_threads &
    w=$!
    path=/user/login
    [ "$route" = scan ] && path=/InColli/ClassP/InputCollo
    r=($(measure "$script" "$c" "$path"))
    touch "$work/stop-watch"; wait "$w"
    rss=$(awk '/^VmHWM:/ {printf "%.0f MB", $2 / 1024}' "/proc/$server/status")
    printf '%-6s %6s %9s %9s %9s %9s %10s %8s\n' "$route" "$c" "${r[0]}" "${r[1]}" "${r[2]}" "${r[3]}" "$rss" \
      "$(cat "$work/threads")"
  done
done
echo "peak RSS: the server's high-water mark since it started (it only grows)"
