#!/usr/bin/env bash
# Pallet positioning under load: simulated terminals, each putting its own
# received pallets into free positions (a pallet scan, then a position scan
# per pallet) against a release QuarzelSrv with the pool on, and, as the
# floor, the same steps run in-process on attachments opened once; with
# embedded databases and with every database on a real Firebird server.
# Usage: positioning.sh [BUILD_DIR]   (PALLETS per terminal, default 40;
#        TERMINALS, default "1 8"; MODES, default "embedded tcp")
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=$(cd "${1:-build/release}" && pwd)
pallets=${PALLETS:-40}
terminals=${TERMINALS:-1 8}
modes=${MODES:-embedded tcp}
tool="$build/quarzel-bench-terminals"
. "$(dirname "$0")/ports.sh"
start_work positioning
total=0
for n in $terminals; do total=$(( total + n )); done
# "route InputPosiz COUNT P50 P99" and "scans_per_s X" as "p50 p99 moves/s".
figures() { awk '/^route InputPosiz/ {p50=$4; p99=$5} /^scans_per_s/ {s=$2} /^refused/ {r=$2} END {printf "%s %s %s %s", p50, p99, s, r}'; }

printf '%-8s %5s | %-22s | %-22s | %7s %7s\n' mode terms "raw p50/p99 moves/s" "server p50/p99 moves/s" "p50 x" refused
for mode in $modes; do
  server=""
  if [ "$mode" = tcp ]; then
    "$root/tests/support/firebird-server.sh" start "$fbdir" >/dev/null
    server=localhost
  fi
  home="$work/home-$mode"
  port=$(free_port 18700)
  QUARZEL_DB_SERVER=$server "$root/scripts/make-demo.sh" "$home" "$port" "$build" >/dev/null
  if [ "$mode" = tcp ]; then
    chown -R firebird:firebird "$home/db"
    printf '[FIREBIRD]\r\nPassword=%s\r\n' "$(cat "$fbdir/password")" >> "$home/ParametriQuarzelFerrant.ini"
  fi
  # Terminals 1.. for the in-process floor, 50.. for the server.
  "$tool" positioning-prepare "$home" 1 "$total" "$pallets"
  "$tool" positioning-prepare "$home" 50 "$total" "$pallets"
  declare -A raw=()
  first=1
  for n in $terminals; do
    raw[$n]=$("$tool" positioning-raw "$home" "$first" "$n" "$pallets" | figures)
    first=$(( first + n ))
  done
  "$build/QuarzelSrv" --home "$home" </dev/null >"$work/server-$mode.out" 2>&1 &
  pids+=($!)
  wait_port "$port"
  first=50
  for n in $terminals; do
    on=($("$tool" positioning "$port" "$first" "$n" "$pallets" | figures))
    first=$(( first + n ))
    r=(${raw[$n]})
    printf '%-8s %5s | %6s %6s %8s | %6s %6s %8s | %7.2f %7s\n' "$mode" "$n" "${r[0]}" "${r[1]}" "${r[2]}" \
      "${on[0]}" "${on[1]}" "${on[2]}" "$(echo "${on[0]} / ${r[0]}" | bc -l)" "${on[3]}"
  done
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
  [ "$mode" = tcp ] && "$root/tests/support/firebird-server.sh" stop "$fbdir" >/dev/null
done
echo "p50 x: position-scan median through the server / in-process floor"
