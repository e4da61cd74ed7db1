#!/usr/bin/env bash
# Installs every Debian package that building, testing, the demo installation
# and the benchmarks need. Idempotent: apt-get runs only when something is missing.
set -euo pipefail

PACKAGES=(
  # build
  g++ make cmake ninja-build ccache pkg-config
  # libraries
  libboost1.81-dev libboost-json1.81-dev libspdlog-dev libfmt-dev
  firebird-dev libcurl4-openssl-dev libpugixml-dev libturbojpeg0-dev libcups2-dev
  libsystemd-dev
  # engines and tools the tests and the demo run
  firebird3.0-server-core firebird3.0-server firebird3.0-utils
  cups cups-daemon cups-client qpdf curl iproute2 procps
  # the Debian package (make deb) and its tests
  dpkg-dev file systemd
  # tests and fuzzing
  libgtest-dev clang libclang-rt-14-dev
  # benchmarks
  wrk nginx-light
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
# Node.js and npm run the OpenAPI validator of the tests (its packages are
# installed by the test build into build/.../node-tools). A machine that has
# them from elsewhere (a node package that bundles npm) keeps them: Debian's
# npm would conflict with it.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# The Firebird server package asks for the SYSDBA password on its first install
# and would start a system service; the project starts its own server when a
# test needs one.
if printf '%s\n' "${missing[@]}" | grep -q '^firebird3.0-server$'; then
  debconf-set-selections <<'DEB'
firebird3.0-server shared/firebird/enabled boolean false
firebird3.0-server shared/firebird/sysdba_password/first_install password quillomby
DEB
fi

echo "install-deps: installing ${missing[*]}"
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
