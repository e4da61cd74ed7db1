#!/usr/bin/env bash
# The outbound loading under load: simulated terminals, each loading its own
# picking list (a list scan, then CARTONS carton scans of 3 booked parcels
# each) against a release QuarzelSrv with the attachment pool on, with
# embedded databases and with every database on a real Firebird server.
# Usage: outbound.sh [BUILD_DIR]   (CARTONS per terminal, default 30;
#        TERMINALS, default "1 8"; MODES, default "embedded tcp")
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=$(cd "${1:-build/release}" && pwd)
cartons=${CARTONS:-30}
terminals=${TERMINALS:-1 8}
modes=${MODES:-embedded tcp}
tool="$build/quarzel-bench-terminals"
. "$(dirname "$0")/ports.sh"
start_work outbound
total=0
for n in $terminals; do total=$(( total + n )); done

printf '%-8s %5s | %9s %9s | %10s %10s | %7s\n' mode terms "carton p50" "p99 ms" "cartons/s" "parcels/s" refused
for mode in $modes; do
  server=""
  if [ "$mode" = tcp ]; then
    "$root/tests/support/firebird-server.sh" start "$fbdir" >/dev/null
    server=localhost
  fi
  home="$work/home-$mode"
  port=$(free_port 18600)
  QUARZEL_DB_SERVER=$server "$root/scripts/make-demo.sh" "$home" "$port" "$build" >/dev/null
  if [ "$mode" = tcp ]; then
    chown -R firebird:firebird "$home/db"
    printf '[FIREBIRD]\r\nPassword=%s\r\n' "$(cat "$fbdir/password")" >> "$home/ParametriQuarzelFerrant.ini"
  fi
  "$tool" outbound-prepare "$home" 1 "$total" "$cartons"
  "$build/QuarzelSrv" --home "$home" </dev/null >"$work/server-$mode.out" 2>&1 &
  pids+=($!)
  wait_port "$port"
  first=1
  for n in $terminals; do
    out=$("$tool" outbound "$port" "$first" "$n" "$cartons")
    first=$(( first + n ))
    echo "$out" | awk -v m="$mode" -v n="$n" '
      $1=="route" && $2=="InputCartone" {p50=$4; p99=$5}
      /^scans_per_s/ {s=$2} /^refused/ {r=$2}
      END {printf "%-8s %5s | %9s %9s | %10.1f %10.1f | %7s\n", m, n, p50, p99, s, s*3, r}'
  done
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
  [ "$mode" = tcp ] && "$root/tests/support/firebird-server.sh" stop "$fbdir" >/dev/null
done
