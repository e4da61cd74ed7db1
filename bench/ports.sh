# Sourced by the benchmarks: loopback ports, and the run's work folder.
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
# Makes the run's work folder $work (reachable by the firebird user), with
# $pids for the servers started and $fbdir for a Firebird server; all are
# stopped and removed when the script exits. $1 names the folder.
start_work() {
  work=$(mktemp -d "/tmp/quarzel-$1-XXXXXX")
  chmod 755 "$work"
  pids=()
  fbdir="$work/firebird-server"
  trap cleanup_work EXIT
}
cleanup_work() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -d "$fbdir" ] && "$root/tests/support/firebird-server.sh" stop "$fbdir" || true
  rm -rf "$work"
}
