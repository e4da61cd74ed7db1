#!/usr/bin/env bash
# The request pipeline alone: wrk against a release QuarzelSrv and against
# nginx answering a fixed 200 on another loopback port as the reference, at
# 1, 16 and 128 connections, for two routes:
#   GET /connessione/TestConnessioneTiravon  (answered on the I/O thread)
#   POST /user/login on a home without the terminal INI file (a worker
#   thread, binding and rendering, no database)
# Usage: spine.sh [BUILD_DIR]   (DURATION=seconds per run, default 8; LOG_LEVEL=[LOG] Livello,
# default info: one log line per request; warning leaves the request lines out)
set -euo pipefail
build=$(cd "${1:-build/release}" && pwd)
duration=${DURATION:-8}
work=$(mktemp -d /tmp/quarzel-bench-XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/ports.sh"

qport=$(free_port 18300)
mkdir -p "$work/home"
printf '[CONFIG]\r\nPorta=%s\r\n[LOG]\r\nLivello=%s\r\n' "$qport" "${LOG_LEVEL:-info}" > "$work/home/ParametriQuarzelFerrant.ini"
"$build/QuarzelSrv" --home "$work/home" </dev/null >"$work/quarzel.out" 2>&1 &
pids+=($!)
wait_port "$qport"

nport=$(free_port $(( qport + 1 )))
mkdir -p "$work/nginx"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nport;
    location / { default_type text/plain; return 200 "TiravonRestDemo01"; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
pids+=($!)
wait_port "$nport"

# wrk --latency output -> "req/s p50 p99" (latencies in ms)
measure() {
  local url=$1 conns=$2 script=${3:-} threads=$(( $2 < 2 ? 1 : 2 ))
  wrk -t"$threads" -c"$conns" -d"${duration}s" --latency -H 'Accept: */*' ${script:+-s "$script"} "$url" | awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /^Requests\/sec:/ { rps = $2 }
    /^ +50%/ { p50 = ms($2) }
    /^ +99%/ { p99 = ms($2) }
    /Non-2xx/ { bad = $NF }
    END { if (bad > 0) { print "wrk saw " bad " non-2xx answers" > "/dev/stderr"; exit 1 }
          printf "%.0f %.3f %.3f\n", rps, p50, p99 }'
}

here="$(cd "$(dirname "$0")" && pwd)"
echo "${duration}s per run, $(nproc) cores; wrk, QuarzelSrv and nginx share them."
for route in connection login; do
  if [ "$route" = connection ]; then
    path=/connessione/TestConnessioneTiravon script=
    echo; echo "GET /connessione/TestConnessioneTiravon"
  else
    path=/user/login script="$here/login.lua"
    echo; echo "POST /user/login (no terminal INI file: binding and rendering, no database)"
  fi
  printf '%-12s %6s %12s %10s %10s %16s\n' target conns 'req/s' 'p50 ms' 'p99 ms' 'req/s vs nginx'
  for c in 1 16 128; do
    read -r nr np50 np99 < <(measure "http://127.0.0.1:$nport$path" "$c" "$script")
    read -r qr qp50 qp99 < <(measure "http://127.0.0.1:$qport$path" "$c" "$script")
    printf '%-12s %6s %12s %10s %10s %16s\n' nginx "$c" "$nr" "$np50" "$np99" "1.00"
    printf '%-12s %6s %12s %10s %10s %16s\n' QuarzelSrv "$c" "$qr" "$qp50" "$qp99" "$(awk -v a="$qr" -v b="$nr" 'BEGIN{printf "%.2f", a/b}')"
  done
done
