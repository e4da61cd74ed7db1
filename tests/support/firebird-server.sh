#!/usr/bin/env bash
# A real Firebird server for the tests over TCP, started without systemd.
#   firebird-server.sh start DIR   sets a generated SYSDBA password, starts the
#                                  server on 127.0.0.1:3050, writes DIR/password
#   firebird-server.sh stop DIR    stops the server this script started
# DIR (the build folder's) holds what only root reads: the password and the
# guardian's pid. What the server itself, running as user firebird, writes
# (its pid file) lives in a run folder under /tmp named in DIR/run, which
# that user reaches wherever the clone is (a mode-700 home, say).
set -euo pipefail
action=${1:?usage: firebird-server.sh start|stop DIR}
dir=${2:?usage: firebird-server.sh start|stop DIR}
secdb=/var/lib/firebird/3.0/system/security3.fdb
mkdir -p "$dir"

ready() {
  fbsvcmgr localhost:service_mgr -user SYSDBA -password "$(cat "$dir/password")" -info_server_version >/dev/null 2>&1
}

case "$action" in
start)
  if [ -f "$dir/guardian.pid" ] && kill -0 "$(cat "$dir/guardian.pid")" 2>/dev/null; then
    ready && exit 0
  fi
  if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
    echo "firebird-server: something already listens on 127.0.0.1:3050; stop it first" >&2
    exit 1
  fi
  # A new password for this run, set in the security database while no
  # server holds it (embedded access as root).
  password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
  printf "ALTER USER SYSDBA PASSWORD '%s';\nCOMMIT;\n" "$password" |
    isql-fb -q -user SYSDBA "$secdb" >/dev/null
  printf '%s' "$password" > "$dir/password"
  chmod 600 "$dir/password"
  install -d -o firebird -g firebird /run/firebird3.0
  if [ -f "$dir/run" ]; then rm -rf "$(cat "$dir/run")"; fi
  run=$(mktemp -d /tmp/quarzel-firebird.XXXXXX)
  chown firebird:firebird "$run"
  chmod 755 "$run"
  printf '%s' "$run" > "$dir/run"
  start-stop-daemon --start --background --make-pidfile --pidfile "$dir/guardian.pid" \
    --chuid firebird --chdir "$run" --exec /usr/sbin/fbguard -- -forever -pidfile "$run/server.pid"
  for _ in $(seq 100); do
    ready && exit 0
    sleep 0.1
  done
  echo "firebird-server: the server did not answer" >&2
  exit 1
  ;;
stop)
  if [ -f "$dir/guardian.pid" ]; then
    pid=$(cat "$dir/guardian.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    rm -f "$dir/guardian.pid"
  fi
  if [ -f "$dir/run" ]; then
    rm -rf "$(cat "$dir/run")"
    rm -f "$dir/run"
  fi
  ;;
*)
  echo "usage: firebird-server.sh start|stop DIR" >&2
  exit 2
  ;;
esac
