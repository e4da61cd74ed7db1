# Sourced by the benchmarks: loopback ports.
free_port() {  # the first port from $1 on that nobody listens on
  local p
  for p in $(seq "$1" $(( $1 + 200 ))); do
    if ! (exec 3<>/dev/tcp/127.0.0.1/"$p") 2>/dev/null; then echo "$p"; return; fi
  done
  echo "no free port near $1" >&2; exit 1
}
wait_port() {  # until something listens on $1 (10 s at most)
  for _ in $(seq 200); do
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on $1" >&2; exit 1
}
