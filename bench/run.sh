#!/usr/bin/env bash
# Every benchmark, against the release build in BUILD_DIR.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=${1:-build/release}
"$here/spine.sh" "$build"
"$here/terminals.sh" "$build"
"$here/outbound.sh" "$build"
"$here/positioning.sh" "$build"
"$here/burst.sh" "$build"
"$here/prints.sh" "$build"
