#!/usr/bin/env bash
# kill -9 and --resume, RUNS times: each run starts `velmora-cli copy` on the
# main job's shop (72 items, description pictures on, prices at 110 %), kills
# it at a random moment, then continues it with `copy --resume` and compares
# the package with the one an uninterrupted job wrote. Picture file names
# carry the moment they were made, so both packages are compared with every
# 32-digit picture name replaced by one mark, record by record in ID order;
# each picture a package names must be in its folder.
#   bench/copyjob/kill-resume.sh [runs=10]
# Status 0 when every run gave the uninterrupted package.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-10}
CLI=${VELMORA_CLI:-build/bin/velmora-cli}
SIM=${VELMORA_SIM:-build/bin/velmora-sim}
WORK=$(mktemp -d /tmp/velmora-kill-resume.XXXXXX)
. scripts/sim-start.sh
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; rm -rf "$WORK"' EXIT
# Each gateway answer takes 40 ms, so the job lasts long enough to be hit.
start_sim "$WORK/sim.out" --port 0 --fault 'latency:path=/router/rest,ms=40' || exit 1
SHOP=$(field shops | cut -d, -f2)
GLOBAL=(--home "$WORK/home" --service "$(field service)" --gateway "$(field gateway)"
        --item-host "$(field item_host)" --mall-host "$(field mall_host)")
mkdir -p "$WORK/home/options"
printf '[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\n[PR_INFO]\r\np_type=真\r\nn_type=假\r\nprice=110\r\nprice_num=\r\nnum=100\r\n[SAVE]\r\ntype=5\r\n' |
  iconv -f UTF-8 -t GBK > "$WORK/home/options/options.ini"
"$CLI" "${GLOBAL[@]}" add --mode shop --list "$WORK/list.txt" "http://$SHOP/" > /dev/null

# The package as a comparable text: header kept, lines of the records
# sorted, picture names and the package's own folder masked; fails when a
# named picture file is missing.
normalized() {
  local csv=$1 folder=${1%.csv}
  local missing
  missing=$(comm -23 <(grep -ao '[0-9a-f]\{32\}' "$csv" | sort -u) \
                     <(find "$folder" -type f -printf '%f\n' | sed 's/\..*//' | sort -u) | wc -l)
  [ "$missing" -eq 0 ] || { echo "$csv: $missing pictures named but missing" >&2; return 1; }
  head -n 3 "$csv"
  # Description pictures are named by their full path: the folder differs.
  tail -n +4 "$csv" | sed -e "s#$folder#PACKAGE#g" -e 's/[0-9a-f]\{32\}/#/g' | LC_ALL=C sort
}

mkdir -p "$WORK/ref"
start=$(date +%s.%N)
"$CLI" "${GLOBAL[@]}" copy --list "$WORK/list.txt" --out "$WORK/ref/p.csv" > "$WORK/ref.log" 2>&1
took=$(echo "$(date +%s.%N) - $start" | bc)
normalized "$WORK/ref/p.csv" > "$WORK/ref.txt"
echo "uninterrupted job: $(($(wc -l < "$WORK/ref/p.csv") - 3)) records in ${took%??????} s"

failures=0
for run in $(seq 1 "$runs"); do
  dir="$WORK/run$run"
  mkdir -p "$dir"
  # Somewhere between 5 % and 95 % of the uninterrupted job's time.
  at=$(echo "scale=3; $took * $((5 + RANDOM % 91)) / 100" | bc)
  "$CLI" "${GLOBAL[@]}" copy --list "$WORK/list.txt" --out "$dir/p.csv" > "$dir/first.log" 2>&1 &
  pid=$!
  sleep "$at"
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kept=$(($(grep -c . "$dir/p.csv.journal" 2>/dev/null || echo 1) - 1))
  status=0
  "$CLI" "${GLOBAL[@]}" copy --resume --list "$WORK/list.txt" --out "$dir/p.csv" > "$dir/resume.log" 2>&1 || status=$?
  if [ "$status" -eq 0 ] && normalized "$dir/p.csv" > "$dir/p.txt" && cmp -s "$WORK/ref.txt" "$dir/p.txt"; then
    result="same package"
  else
    result="DIFFERENT (status $status)"
    failures=$((failures + 1))
  fi
  printf 'run %2d: killed after %5.2f s with %2d records kept; resumed: %s\n' "$run" "$at" "$kept" "$result"
done
[ "$failures" -eq 0 ]
