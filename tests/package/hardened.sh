#!/bin/sh
# Runs COMMAND under the hardening of quarzelsrv.service, as far as a machine
# without systemd as PID 1 allows. Run under "unshare --mount", so that all
# of it stays in a private mount namespace:
#   ProtectSystem=strict   the whole file system read-only ...
#   ReadWritePaths=        ... except WRITABLE
#   PrivateTmp=yes         /tmp a new, empty tmpfs (WRITABLE stays where it
#                          is, also when it lies under /tmp)
#   ProtectHome=yes        /home, /root and /run/user empty and closed
#   User=, Group=,         COMMAND runs as USER:GROUP without supplementary
#   NoNewPrivileges=yes    groups or new privileges, in WRITABLE
# Usage: unshare --mount hardened.sh USER GROUP WRITABLE COMMAND [ARG...]
set -e
user=$1
group=$2
writable=$3
shift 3
mount --make-rprivate /
# The working directory keeps WRITABLE reachable once the new /tmp hides it.
cd "$writable"
# Every mount read-only but the kernel's API file systems (mount points
# hidden by other mounts or with blanks in their names are skipped).
awk '{ print $2 }' /proc/self/mounts | while read -r mountpoint; do
    case "$mountpoint" in
        /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) ;;
        *) mount -o remount,bind,ro "$mountpoint" 2>/dev/null || true ;;
    esac
done
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
mkdir -p "$writable"
mount --no-canonicalize --bind /proc/self/cwd "$writable"
mount -o remount,bind,rw "$writable"
for dir in /home /root /run/user; do
    if [ -d "$dir" ]; then
        mount -t tmpfs -o ro,mode=000 tmpfs "$dir"
    fi
done
cd "$writable"
exec setpriv --reuid="$user" --regid="$group" --clear-groups --no-new-privs "$@"
