#!/usr/bin/env bash
# Creates the demo installation in DIR unless it exists: the INI files of the
# home directory. Usage: make-demo.sh DIR [PORT]
set -euo pipefail
dir=${1:?usage: make-demo.sh DIR [PORT]}
port=${2:-8080}
src="$(cd "$(dirname "$0")/.." && pwd)/demo"

if [ -f "$dir/ParametriQuarzelFerrant.ini" ]; then
  exit 0
fi
mkdir -p "$dir/logs"
sed "s/@PORT@/$port/" "$src/ParametriQuarzelFerrant.ini.in" > "$dir/ParametriQuarzelFerrant.ini"
echo "demo installation created in $dir"
