#!/usr/bin/env bash
# Three workstations at once on one DBFNTX table and its DBV file, shared,
# with record and file locks; one is killed with SIGKILL while it works.
# Then the DBV file must pass `dbv check`, and every note the table
# designates must read back, through the store and through
# `dbv export --table`.
#   workstations.sh HBMK2 DBV.HBC WORKSTATION.PRG DBV WORK [OPERATIONS]
set -euo pipefail
hbmk2=$1 hbc=$2 source=$3 dbv=$4 work=$5 operations=${6:-150}
rm -rf "$work"
mkdir -p "$work"
cd "$work"
"$hbmk2" "$source" "$hbc" -q0 -o./workstation >build.log 2>&1 || { cat build.log; exit 1; }
./workstation init

pids=()
# Workstation 2 works until it is killed, while the others do their share.
for id in 1 2 3; do
  count=$operations
  [ $id -eq 2 ] && count=1000000
  ./workstation work $id $count 2>"work.$id.err" &
  pids+=($!)
done
victim=${pids[1]}
for _ in $(seq 1 3000); do
  [ -e started.2 ] && break
  if ! kill -0 "$victim" 2>/dev/null; then break; fi
  sleep 0.01
done
[ -e started.2 ] || { echo "workstation 2 did not start its work"; cat work.2.err; exit 1; }
sleep 0.0$((RANDOM % 10))
kill -KILL "$victim" 2>/dev/null || { echo "workstation 2 ended before it was killed:"; cat work.2.err; exit 1; }
status=0
for id in 1 3; do
  if ! wait "${pids[$((id - 1))]}"; then
    echo "workstation $id failed:"
    cat "work.$id.err"
    status=1
  fi
done
wait "$victim" 2>/dev/null || true
[ $status -eq 0 ] || exit 1

"$dbv" check ORDERS.DBV
"$dbv" export ORDERS.DBV --table ORDERS.dbf --field NOTE >export.jsonl
./workstation verify export.jsonl
