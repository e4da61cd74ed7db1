#!/usr/bin/env bash
# The class-P terminal session under load: simulated terminals against a
# release QuarzelSrv (pooling off, then on) and, as the floor, the same
# statements run in-process on attachments opened once; with embedded
# databases and with every database on a real Firebird server
# (localhost:/path). Each terminal checks in its own pre-loaded parcels:
# document, pallet, then PARCELS parcel scans.
# Usage: terminals.sh [BUILD_DIR]   (PARCELS per terminal, default 40;
#        TERMINALS, default "1 8 32"; MODES, default "embedded tcp"; LOG_LEVEL, the
#        server's [LOG] Livello, default info: a log line per request)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=$(cd "${1:-build/release}" && pwd)
parcels=${PARCELS:-40}
terminals=${TERMINALS:-1 8 32}
modes=${MODES:-embedded tcp}
tool="$build/quarzel-bench-terminals"
. "$(dirname "$0")/ports.sh"
start_work terminals
# "route NAME COUNT P50 P99" and "scans_per_s X" lines of one run, as "p50 p99 scans/s".
figures() { awk '/^route InputCollo/ {p50=$4; p99=$5} /^scans_per_s/ {s=$2} END {printf "%s %s %s", p50, p99, s}'; }
route_p50() { awk -v r="$1" '$1=="route" && $2==r {print $4}'; }

total=0
for n in $terminals; do total=$(( total + n )); done

printf '%-8s %5s | %-21s | %-21s | %-21s | %8s %8s\n' mode terms "raw p50/p99 scans/s" "pool off p50/p99 sc/s" \
  "pool on p50/p99 sc/s" "p50 x" "thr x"
for mode in $modes; do
  server=""
  if [ "$mode" = tcp ]; then
    "$root/tests/support/firebird-server.sh" start "$fbdir" >/dev/null
    server=localhost
  fi
  declare -A raw=()
  for pool in 0 1; do
    home="$work/home-$mode-$pool"
    port=$(free_port 18500)
    QUARZEL_DB_SERVER=$server "$root/scripts/make-demo.sh" "$home" "$port" "$build" >/dev/null
    if [ "$mode" = tcp ]; then
      chown -R firebird:firebird "$home/db"
      printf '[FIREBIRD]\r\nPassword=%s\r\n' "$(cat "$fbdir/password")" >> "$home/ParametriQuarzelFerrant.ini"
    fi
    printf '[POOL]\r\nAttivo=%s\r\n[LOG]\r\nLivello=%s\r\n' "$pool" "${LOG_LEVEL:-info}" >> "$home/ParametriQuarzelFerrant.ini"
    # Terminals 1.. for the in-process floor, 1001.. for the server.
    "$tool" prepare "$home" 1 "$total" "$parcels"
    "$tool" prepare "$home" 1001 "$total" "$parcels"
    if [ "$pool" = 1 ]; then
      first=1
      for n in $terminals; do
        raw[$n]=$("$tool" raw "$home" "$first" "$n" "$parcels" | figures)
        first=$(( first + n ))
      done
    fi
    "$build/QuarzelSrv" --home "$home" </dev/null >"$work/server-$mode-$pool.out" 2>&1 &
    pids+=($!)
    wait_port "$port"
    first=1001
    for n in $terminals; do
      out=$("$tool" http "$port" "$first" "$n" "$parcels")
      first=$(( first + n ))
      eval "run_${pool}_$n=\"$(echo "$out" | figures)\""
      [ "$pool" = 1 ] && eval "doc_$n=\"$(echo "$out" | route_p50 InputDoc) $(echo "$out" | route_p50 InputPallet)\""
    done
    kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
  done
  for n in $terminals; do
    r=(${raw[$n]}); off=($(eval echo "\$run_0_$n")); on=($(eval echo "\$run_1_$n"))
    printf '%-8s %5s | %6s %6s %7s | %6s %6s %7s | %6s %6s %7s | %8.2f %8.2f\n' "$mode" "$n" \
      "${r[0]}" "${r[1]}" "${r[2]}" "${off[0]}" "${off[1]}" "${off[2]}" "${on[0]}" "${on[1]}" "${on[2]}" \
      "$(echo "${on[0]} / ${r[0]}" | bc -l)" "$(echo "${on[2]} / ${r[2]}" | bc -l)"
  done
  for n in $terminals; do
    d=($(eval echo "\$doc_$n"))
    printf '%-8s %5s   InputDoc p50 %s ms, InputPallet p50 %s ms (pool on)\n' "$mode" "$n" "${d[0]}" "${d[1]}"
  done
  [ "$mode" = tcp ] && "$root/tests/support/firebird-server.sh" stop "$fbdir" >/dev/null
done
echo "p50 x: parcel-scan median with the pool on / in-process floor; thr x: scans per second, pool on / floor"
