#!/bin/sh
# Runs COMMAND as if this machine had the package's files installed, and
# changes nothing on the machine: run under "unshare --mount", it works in a
# private mount namespace where
#   /etc                is STATE/etc, a copy of the machine's (users and
#                       groups made there stay there),
#   /var/lib            is STATE/var-lib (the package's home, dpkg's
#                       statoverride file),
#   /run                is STATE/run (with systemd/system in it, systemd
#                       seems to run),
#   /lib/systemd/system holds only STATE/units,
# and STATE/bin comes first on PATH (fakes of systemctl and
# deb-systemd-invoke that record how they were called).
# Usage: unshare --mount sandbox.sh STATE COMMAND [ARG...]
set -e
state=$1
shift
mount --make-rprivate /
mount --bind "$state/etc" /etc
mount --bind "$state/var-lib" /var/lib
mount --bind "$state/run" /run
mount --bind "$state/units" /lib/systemd/system
PATH="$state/bin:$PATH"
export PATH
exec "$@"
