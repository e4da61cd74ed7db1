#!/usr/bin/env bash
# Creates what is missing of the demo installation in DIR: the INI files of
# the home directory and the embedded databases (user database, company
# warehouse and document archives, shipment database) built from db/schema
# and demo/.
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

# With QUARZEL_DB_SERVER set (e.g. localhost), the server reaches every
# database through that Firebird server instead of the embedded engine.
server=${QUARZEL_DB_SERVER:-}
# The server INI also names the shipment office's user and company, and
# where the user database is (the keys of ParametriQuarzelDovrel.ini).
if [ ! -f "$dir/ParametriQuarzelFerrant.ini" ]; then
  sed "s/@PORT@/$port/; s|@DB@|$db|g${server:+; s|^PercorsoDatabase=|Nome Server=$server\r\nPercorsoDatabase=|}" \
    "$root/demo/ParametriQuarzelFerrant.ini.in" > "$dir/ParametriQuarzelFerrant.ini"
  echo "demo: $dir/ParametriQuarzelFerrant.ini"
fi
if [ ! -f "$dir/ParametriQuarzelDovrel.ini" ]; then
  if [ -n "$server" ]; then
    printf '[CONFIG]\r\nNome Server=%s\r\nPercorsoDatabase=%s\r\n' "$server" "$db/utenti.fdb" \
      > "$dir/ParametriQuarzelDovrel.ini"
  else
    printf '[CONFIG]\r\nPercorsoDatabase=%s\r\n' "$db/utenti.fdb" > "$dir/ParametriQuarzelDovrel.ini"
  fi
  echo "demo: $dir/ParametriQuarzelDovrel.ini"
fi
if [ ! -f "$db/utenti.fdb" ]; then
  data=$(mktemp)
  sed "s|@DB@|${server:+$server:}$db|g; s|@HOME@|$dir|g" "$root/demo/users-data.sql" > "$data"
  "$dbinit" "$db/utenti.fdb" "$root/db/schema/users.sql" "$root/db/schema/users-languages.sql" "$data"
  rm -f "$data"
  echo "demo: user database $db/utenti.fdb"
fi
if [ ! -d "$dir/bin" ]; then
  cp -r "$root/demo/bin" "$dir/bin"
  echo "demo: label templates $dir/bin/report"
fi
# Picture uploads land in scan/; the qpdf merge runs qpdf/qpdf, here
# Debian's qpdf.
mkdir -p "$dir/scan"
# Copies of the requests to the carriers' services and of their replies.
mkdir -p "$dir/brt" "$dir/glsnl" "$dir/dpdnl"
chmod 700 "$dir/brt" "$dir/glsnl" "$dir/dpdnl"
if [ ! -e "$dir/qpdf/qpdf" ] && [ -x /usr/bin/qpdf ]; then
  mkdir -p "$dir/qpdf"
  ln -s /usr/bin/qpdf "$dir/qpdf/qpdf"
  echo "demo: $dir/qpdf/qpdf -> /usr/bin/qpdf"
fi
# $1 database, $2 data file with @COMPANY@ and @HOME@, then the schema files.
create() {
  local file=$1 data=$2 tmp
  shift 2
  tmp=$(mktemp)
  sed "s|@COMPANY@|$(dirname "$file")|g; s|@HOME@|$dir|g" "$data" > "$tmp"
  "$dbinit" "$file" "$@" "$tmp"
  rm -f "$tmp"
}
# The shipment database of the shipment office (user "ufficio", company
# SPEDIZIONI): its parameter table, shipments, terminals, parties, codes.
mkdir -p "$db/ferrant"
if [ ! -f "$db/ferrant/spedizioni.fdb" ]; then
  create "$db/ferrant/spedizioni.fdb" "$root/demo/ferrant-data.sql" \
    "$root/db/schema/tabx.sql" "$root/db/schema/ferrant.sql"
  echo "demo: shipment database $db/ferrant/spedizioni.fdb"
fi
for company in demo-srl societa-nord; do
  mkdir -p "$db/$company"
  if [ ! -f "$db/$company/archivio.fdb" ]; then
    create "$db/$company/archivio.fdb" "$root/demo/warehouse-data.sql" \
      "$root/db/schema/tabx.sql" "$root/db/schema/warehouse.sql" "$root/db/schema/lavori-aperti.sql" \
      "$root/db/schema/guardie.sql"
    echo "demo: warehouse archive $db/$company/archivio.fdb"
  fi
  if [ ! -f "$db/$company/archivioqnb.fdb" ]; then
    create "$db/$company/archivioqnb.fdb" "$root/demo/documents-data.sql" "$root/db/schema/documents.sql"
    echo "demo: document archive $db/$company/archivioqnb.fdb"
  fi
  if [ ! -f "$db/$company/crm.fdb" ]; then
    create "$db/$company/crm.fdb" "$root/demo/crm-data.sql" "$root/db/schema/tabx.sql" "$root/db/schema/crm.sql"
    echo "demo: CRM archive $db/$company/crm.fdb"
  fi
  if [ ! -f "$db/$company/dispenser.fdb" ]; then
    create "$db/$company/dispenser.fdb" "$root/demo/dispenser-data.sql" "$root/db/schema/tabx.sql" \
      "$root/db/schema/dispenser.sql"
    echo "demo: Dispenser and label archive $db/$company/dispenser.fdb"
  fi
done
