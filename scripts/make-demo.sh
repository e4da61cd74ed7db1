#!/usr/bin/env bash
# Creates what is missing of the demo installation in DIR: the INI files of
# the home directory and the embedded databases (user database, company
# warehouse and document archives) built from db/schema and demo/.
# Usage: make-demo.sh DIR [PORT] [BUILD_DIR]
set -euo pipefail
dir=${1:?usage: make-demo.sh DIR [PORT] [BUILD_DIR]}
port=${2:-8080}
root="$(cd "$(dirname "$0")/.." && pwd)"
build=${3:-$root/build/release}
dbinit="$build/quarzel-dbinit"
mkdir -p "$dir/logs" "$dir/db"
dir=$(cd "$dir" && pwd)
db="$dir/db"

if [ ! -f "$dir/ParametriQuarzelFerrant.ini" ]; then
  sed "s/@PORT@/$port/" "$root/demo/ParametriQuarzelFerrant.ini.in" > "$dir/ParametriQuarzelFerrant.ini"
  echo "demo: $dir/ParametriQuarzelFerrant.ini"
fi
if [ ! -f "$dir/ParametriQuarzelDovrel.ini" ]; then
  printf '[CONFIG]\r\nPercorsoDatabase=%s\r\n' "$db/utenti.fdb" > "$dir/ParametriQuarzelDovrel.ini"
  echo "demo: $dir/ParametriQuarzelDovrel.ini"
fi
if [ ! -f "$db/utenti.fdb" ]; then
  data=$(mktemp)
  sed "s|@DB@|$db|g" "$root/demo/users-data.sql" > "$data"
  "$dbinit" "$db/utenti.fdb" "$root/db/schema/users.sql" "$root/db/schema/users-languages.sql" "$data"
  rm -f "$data"
  echo "demo: user database $db/utenti.fdb"
fi
for company in demo-srl societa-nord; do
  if [ ! -f "$db/$company/archivio.fdb" ]; then
    mkdir -p "$db/$company"
    "$dbinit" "$db/$company/archivio.fdb" "$root/db/schema/tabx.sql" "$root/db/schema/warehouse.sql" \
      "$root/demo/warehouse-data.sql"
    echo "demo: warehouse archive $db/$company/archivio.fdb"
  fi
  if [ ! -f "$db/$company/archivioqnb.fdb" ]; then
    "$dbinit" "$db/$company/archivioqnb.fdb" "$root/db/schema/documents.sql" "$root/demo/documents-data.sql"
    echo "demo: document archive $db/$company/archivioqnb.fdb"
  fi
done
