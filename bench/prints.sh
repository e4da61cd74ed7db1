#!/usr/bin/env bash
# The carton print under load: simulated terminals at the shipping bench,
# each printing its own cartons' labels ("/Tarvel/Stampa": the label row
# found, the carton claimed, the script sent to a print server that answers
# at once) against a release QuarzelSrv with the pool on, and, as the floor,
# the same print worker run in-process with the same attachment pool; with
# embedded databases.
# Usage: prints.sh [BUILD_DIR]   (CARTONS per terminal, default 60;
#        TERMINALS, default "1 8")
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=$(cd "${1:-build/release}" && pwd)
cartons=${CARTONS:-60}
terminals=${TERMINALS:-1 8}
tool="$build/quarzel-bench-stampe"
. "$(dirname "$0")/ports.sh"
start_work prints
total=0
for n in $terminals; do total=$(( total + n )); done
figures() { awk '/^route Stampa/ {p50=$4; p99=$5} /^scans_per_s/ {s=$2} /^refused/ {r=$2} END {printf "%s %s %s %s", p50, p99, s, r}'; }

home="$work/home"
port=$(free_port 18800)
tport=$(free_port 18900)
"$root/scripts/make-demo.sh" "$home" "$port" "$build" >/dev/null
"$tool" tiravon "$tport" >/dev/null &
pids+=($!)
wait_port "$tport"
tiravon="http://127.0.0.1:$tport"
# Terminals 1.. for the in-process floor, 50.. for the server.
"$tool" prepare "$home" 1 "$total" "$cartons"
"$tool" prepare "$home" 50 "$total" "$cartons"
declare -A raw=()
first=1
for n in $terminals; do
  raw[$n]=$("$tool" raw "$home" "$tiravon" "$first" "$n" "$cartons" | figures)
  first=$(( first + n ))
done
"$build/QuarzelSrv" --home "$home" </dev/null >"$work/server.out" 2>&1 &
pids+=($!)
wait_port "$port"
printf '%5s | %-24s | %-24s | %7s %7s\n' terms "raw p50/p99 prints/s" "server p50/p99 prints/s" "p50 x" refused
first=50
for n in $terminals; do
  on=($("$tool" http "$port" "$tiravon" "$first" "$n" "$cartons" | figures))
  first=$(( first + n ))
  r=(${raw[$n]})
  printf '%5s | %6s %6s %9s | %6s %6s %9s | %7.2f %7s\n' "$n" "${r[0]}" "${r[1]}" "${r[2]}" \
    "${on[0]}" "${on[1]}" "${on[2]}" "$(echo "${on[0]} / ${r[0]}" | bc -l)" "${on[3]}"
done
echo "p50 x: print median through the server / in-process floor"
