#!/bin/bash
# nginx in front of several QuarzelSrv instances whose databases are all on
# one Firebird server: writes the nginx configuration, and probes the
# instances' /system/health to take a failing one out of it.
#
#   nginx-quarzelsrv.sh config --out FILE [options] HOST:PORT...
#   nginx-quarzelsrv.sh probe [options] UPSTREAMS_FILE
#
# See usage() below and "Several instances behind nginx" in README.md.
set -euo pipefail

usage() {
    cat <<'EOF'
nginx-quarzelsrv.sh config --out FILE [options] HOST:PORT...
  Writes FILE (for /etc/nginx/conf.d/) and, beside it, the instances' list
  FILE without ".conf" plus ".upstreams", which FILE includes and the probe
  rewrites. HOST:PORT are the instances ([CONFIG] Porta of each home); the
  first one serves the back office, the others stand by for it.
  --listen [ADDR:]PORT   where terminals and the back office connect (repeat; default 8080,
                         the port terminals already use for a single server)
  --office NET           address or CIDR network allowed on /travont and /anagrafiche
                         (repeat; without any, those routes are refused to everybody)
  --scan-timeout S       how long nginx waits for an instance's answer to a terminal (30)
  --office-timeout S     the same for the back office, whose confirmations wait on
                         other servers (120)
  --standby              terminals too go to the first instance, the others stand by
                         (for companies that share one archive)
  --access-log FILE      nginx's log of the requests (/var/log/nginx/quarzelsrv-access.log)
  --standalone DIR       FILE is a whole nginx.conf for `nginx -p DIR -c FILE`, with its pid,
                         logs and temporary files in DIR (a trial or a test without root)

nginx-quarzelsrv.sh probe [options] UPSTREAMS_FILE
  Asks every instance of UPSTREAMS_FILE for GET /system/health; one that does
  not answer 200 is marked "down", one that answers 200 again loses the mark,
  and nginx is reloaded when the file changed. When every instance fails none
  is marked (the Firebird server itself is then the likely fault, and nginx's
  own checks still find an instance that answers).
  --reload CMD           how nginx is reloaded (default: systemctl reload nginx)
  --every S              probe every S seconds for ever (an instance goes out after
                         --fails failed probes in a row, back after one good one);
                         without it, probe once and decide on that probe
  --fails N              (2) see --every
  --timeout S            time limit of one probe (3)
EOF
}

die() {
    echo "nginx-quarzelsrv.sh: $*" >&2
    exit 2
}

# ---------------------------------------------------------------- config

# The instances' server lines. Terminals go to the instance chosen by their
# company, so that every scan of one company archive is served by one process:
# the server serialises scans of one barcode, document, order, list or pallet
# with locks inside its process, which do not reach a second process. The
# back office goes to the first instance while it is up, for the same reason
# (confirmations, the carriers' pacing and logins are kept per process).
# The company is the key because the locks are keyed by archive: companies
# that share one archive need --standby, which sends every terminal to the
# first instance like the back office.
write_upstreams() {
    local file=$1 standby=$2
    shift 2
    local passive="max_fails=1 fail_timeout=10s"
    local tmp="$file.tmp.$$" first=1 a
    {
        echo "# QuarzelSrv instances, written by nginx-quarzelsrv.sh config; nginx-quarzelsrv.sh probe"
        echo "# adds \"down\" to an instance whose /system/health fails and removes it again."
        echo "upstream quarzelsrv_terminali {"
        echo "    zone quarzelsrv_terminali 64k;"
        if [[ -n $standby ]]; then
            for a in "$@"; do
                if ((first)); then echo "    server $a $passive;"; else echo "    server $a $passive backup;"; fi
                first=0
            done
            first=1
        else
            echo "    hash \$quarzelsrv_ditta consistent;"
            for a in "$@"; do echo "    server $a $passive;"; done
        fi
        echo "    keepalive 16;"
        echo "    keepalive_timeout 60s;"
        echo "    keepalive_requests 10000;"
        echo "}"
        echo "upstream quarzelsrv_ufficio {"
        echo "    zone quarzelsrv_ufficio 64k;"
        for a in "$@"; do
            if ((first)); then echo "    server $a $passive;"; else echo "    server $a $passive backup;"; fi
            first=0
        done
        echo "    keepalive 4;"
        echo "    keepalive_timeout 60s;"
        echo "}"
    } >"$tmp"
    mv -f "$tmp" "$file"
}

config() {
    local out="" standalone="" standby="" scan_timeout=30 office_timeout=120
    local access_log=/var/log/nginx/quarzelsrv-access.log
    local -a listens=() offices=() instances=()
    while (($#)); do
        case $1 in
            --out) out=${2:?}; shift 2 ;;
            --listen) listens+=("${2:?}"); shift 2 ;;
            --office) offices+=("${2:?}"); shift 2 ;;
            --scan-timeout) scan_timeout=${2:?}; shift 2 ;;
            --office-timeout) office_timeout=${2:?}; shift 2 ;;
            --access-log) access_log=${2:?}; shift 2 ;;
            --standalone) standalone=${2:?}; shift 2 ;;
            --standby) standby=1; shift ;;
            -h | --help) usage; exit 0 ;;
            -*) die "unknown option $1" ;;
            *) instances+=("$1"); shift ;;
        esac
    done
    [[ -n $out ]] || die "config needs --out FILE"
    ((${#instances[@]})) || die "config needs the instances (HOST:PORT ...)"
    ((${#listens[@]})) || listens=(8080)
    local a
    for a in "${instances[@]}"; do
        [[ $a =~ ^(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._-]+):[0-9]+$ ]] || die "not HOST:PORT: $a"
    done
    for a in "${offices[@]}"; do
        [[ $a =~ ^[0-9A-Fa-f:.]+(/[0-9]+)?$ ]] || die "not an address or network: $a"
    done
    [[ $scan_timeout =~ ^[0-9]+$ && $office_timeout =~ ^[0-9]+$ ]] || die "timeouts are whole seconds"

    out=$(realpath -m "$out")
    local upstreams="${out%.conf}.upstreams"
    [[ $upstreams != "$out" ]] || upstreams="$out.upstreams"
    local error_log=""
    if [[ -n $standalone ]]; then
        standalone=$(realpath -m "$standalone")
        mkdir -p "$standalone/temp"
        access_log="$standalone/access.log"
        error_log="$standalone/error.log"
    fi
    write_upstreams "$upstreams" "$standby" "${instances[@]}"

    local tmp="$out.tmp.$$"
    {
        echo "# QuarzelSrv behind nginx, written by nginx-quarzelsrv.sh config: write it again"
        echo "# rather than edit it (README.md, \"Several instances behind nginx\")."
        if [[ -n $standalone ]]; then
            cat <<EOF
worker_processes auto;
pid $standalone/nginx.pid;
error_log $error_log;
events {
    worker_connections 1024;
}
http {
client_body_temp_path $standalone/temp/body;
proxy_temp_path $standalone/temp/proxy;
fastcgi_temp_path $standalone/temp/fastcgi;
uwsgi_temp_path $standalone/temp/uwsgi;
scgi_temp_path $standalone/temp/scgi;
EOF
        fi
        cat <<EOF

# The company a terminal's request is for ("Ditta", a member of every
# warehouse request's JSON body): the instance is chosen by it. Requests
# without it (the connection test, logins, bodies too big for memory such
# as pictures) go round the instances.
map \$request_body \$quarzelsrv_ditta {
    '~"Ditta"\s*:\s*"(?<ditta>[^"]*)"' \$ditta;
    default "";
}

include $upstreams;

# One line per request; id= is also in the instance's own log line of the
# request (the instance logs nginx as the caller, this log the terminal).
log_format quarzelsrv '\$remote_addr [\$time_local] "\$request" \$status \$body_bytes_sent '
                      '\$request_time id=\$request_id upstream=\$upstream_addr '
                      'upstream_status=\$upstream_status upstream_time=\$upstream_response_time';

server {
EOF
        for a in "${listens[@]}"; do echo "    listen $a;"; done
        cat <<EOF
    access_log $access_log quarzelsrv;

    # The instances refuse bodies over 5 MiB (5242880 bytes); nginx refuses
    # them before they travel. Scans stay in memory (the company is read
    # from them); bigger bodies (pictures) go to a temporary file.
    client_max_body_size 5m;
    client_body_buffer_size 1m;
    client_header_timeout 60s;
    client_body_timeout 60s;
    send_timeout 60s;
    # Terminals keep their connection; the instances close idle ones after 120 s.
    keepalive_timeout 120s;

    # HTTP/1.1 with an empty Connection header keeps the connections to the
    # instances open between requests.
    proxy_http_version 1.1;
    proxy_set_header Connection "";
    proxy_set_header Host \$host;
    proxy_set_header X-Request-Id \$request_id;
    proxy_set_header X-Real-IP \$remote_addr;
    proxy_set_header X-Forwarded-For \$proxy_add_x_forwarded_for;
    # The instance logs this id with its request line and answers it back;
    # nginx's own answers (refusals, 502) carry it too.
    proxy_hide_header X-Request-Id;
    add_header X-Request-Id \$request_id always;
    proxy_connect_timeout 3s;
    proxy_send_timeout 60s;

    # Health, metrics and the server's description answer callers on the
    # instance's machine: through nginx every caller would be one. Matched
    # on nginx's normalised path (percent-decoded, "//", "." and ".."
    # resolved) and without regard to case, as the instances route.
    location ~* ^/system(/|\$) {
        return 404;
    }

    # The back office's routes, for the back-office networks only. A PUT
    # (/travont/RiceviDaTravont) counts as repeatable for nginx, so only a
    # request that could not be handed over ("error": refused or broken
    # connection, before an answer began) goes to the standby instance; after
    # a timeout the first instance may still be working on it.
    location ~* ^/(travont|anagrafiche)(/|\$) {
EOF
        for a in "${offices[@]}"; do echo "        allow $a;"; done
        cat <<EOF
        deny all;
        proxy_pass http://quarzelsrv_ufficio;
        proxy_read_timeout ${office_timeout}s;
        proxy_next_upstream error;
    }

    # Everything else: the terminals. A scan is a POST that writes: nginx
    # never sends it to a second instance once it has been handed to one
    # (no "non_idempotent"); a POST that could not be handed over (the
    # instance refused the connection or did not accept it within
    # proxy_connect_timeout) goes to the next. The connection test (GET) is
    # repeated on the next after an error or a timeout as well.
    location / {
        proxy_pass http://quarzelsrv_terminali;
        proxy_read_timeout ${scan_timeout}s;
        proxy_next_upstream error timeout;
        proxy_next_upstream_timeout 10s;
    }
}
EOF
        [[ -z $standalone ]] || echo "}"
    } >"$tmp"
    mv -f "$tmp" "$out"
}

# ---------------------------------------------------------------- probe

# Prints the HTTP status of GET /system/health (000 when nothing answered).
health_status() {
    curl -s -o /dev/null -w '%{http_code}' --max-time "$2" "http://$1/system/health" || true
}

probe() {
    local reload="systemctl reload nginx" every=0 fails=2 timeout=3 file=""
    while (($#)); do
        case $1 in
            --reload) reload=${2:?}; shift 2 ;;
            --every) every=${2:?}; shift 2 ;;
            --fails) fails=${2:?}; shift 2 ;;
            --timeout) timeout=${2:?}; shift 2 ;;
            -h | --help) usage; exit 0 ;;
            -*) die "unknown option $1" ;;
            *) [[ -z $file ]] || die "one upstreams file"; file=$1; shift ;;
        esac
    done
    [[ -n $file && -f $file ]] || die "probe needs the upstreams file that config wrote"
    ((every > 0)) || fails=1
    local -A failed=()
    while :; do
        probe_once "$file" "$reload" "$timeout" "$fails"
        ((every > 0)) || return 0
        sleep "$every"
    done
}

# One round: probes each instance, rewrites the file when an instance goes
# out or comes back, reloads nginx then. `failed` (the caller's) counts
# failed probes in a row.
probe_once() {
    local file=$1 reload=$2 timeout=$3 fails=$4
    local -a addresses=()
    local a line
    while IFS= read -r line; do
        [[ $line =~ ^[[:space:]]*server[[:space:]]+([^[:space:];]+) ]] || continue
        a=${BASH_REMATCH[1]}
        [[ " ${addresses[*]} " == *" $a "* ]] || addresses+=("$a")
    done <"$file"
    ((${#addresses[@]})) || die "no server lines in $file"

    local -A out=()
    local status all_out=1
    for a in "${addresses[@]}"; do
        status=$(health_status "$a" "$timeout")
        if [[ $status == 200 ]]; then
            failed[$a]=0
        else
            failed[$a]=$((${failed[$a]:-0} + 1))
            local why="HTTP $status"
            [[ $status != 000 ]] || why="no answer"
            [[ $status != 403 ]] || why="HTTP 403: add this machine's address to [SISTEMA] RetiAmmesse of the instance"
            echo "quarzelsrv $a: /system/health failed (${failed[$a]} in a row): $why" >&2
        fi
        if ((failed[$a] >= fails)); then out[$a]=1; else all_out=0; fi
    done
    if ((all_out)); then
        echo "quarzelsrv: every instance fails its health check; none taken out" >&2
        out=()
    fi

    local tmp="$file.tmp.$$" server rest
    while IFS= read -r line; do
        if [[ $line =~ ^([[:space:]]*server[[:space:]]+)([^[:space:];]+)(.*)\;[[:space:]]*$ ]]; then
            server=${BASH_REMATCH[2]}
            rest=${BASH_REMATCH[3]% down}
            if [[ -n ${out[$server]:-} ]]; then rest="$rest down"; fi
            line="${BASH_REMATCH[1]}$server$rest;"
        fi
        printf '%s\n' "$line"
    done <"$file" >"$tmp"
    if cmp -s "$tmp" "$file"; then
        rm -f "$tmp"
        return 0
    fi
    mv -f "$tmp" "$file"
    for a in "${addresses[@]}"; do
        if [[ -n ${out[$a]:-} ]]; then echo "quarzelsrv $a: out" >&2; else echo "quarzelsrv $a: in" >&2; fi
    done
    bash -c "$reload" || echo "quarzelsrv: reloading nginx failed: $reload" >&2
}

case ${1:-} in
    config) shift; config "$@" ;;
    probe) shift; probe "$@" ;;
    -h | --help) usage ;;
    *) usage >&2; exit 2 ;;
esac
