#!/usr/bin/env bash
# Peak resident memory and CPU of `velmora-cli copy` under hostile network
# input, one whole job per case against velmora-sim (loopback only):
#   answers   five gateway answers at once that never end (chunked blanks
#             after the item: each grows to the answer cap, far past 60 MB)
#   pictures  20 items whose every picture never ends (description pictures on)
#   desc30    one item with a 30 MB description and one replacement pair
#   big5      five items with 10 MB descriptions at once (pictures off)
#   ini100    a 100 MB options.ini, a 5-item job
#   mixed     big5 with description pictures on, every picture never ending:
#             the biggest answers and the picture cap at the same time
# Prints one table row per case: status, CPU seconds (user+system), peak
# RSS in MB, wall seconds. Expects a build in build/ (or VELMORA_CLI/_SIM).
set -euo pipefail
cd "$(dirname "$0")/../.."

CLI=${VELMORA_CLI:-build/bin/velmora-cli}
SIM=${VELMORA_SIM:-build/bin/velmora-sim}
WORK=$(mktemp -d /tmp/velmora-hostile.XXXXXX)
. scripts/sim-start.sh
# A catalog of hundreds of MB takes the simulator longer than the usual
# five seconds to load: wait up to a minute for its ready line.
SIM_WAIT_STEPS=1200
SIM_PID=
trap 'if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi; [ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT

GLOBAL=()
# The list file of N items: the first N of shop 2's listing, or IDS.
list_of() {
  local n=$1 out=$2
  if [ -n "${IDS:-}" ]; then
    for id in $IDS; do printf 'item||%s||9.9||http://x/item.htm?id=%s\r\n' "$id" "$id"; done > "$out"
    return
  fi
  "$CLI" "${GLOBAL[@]}" add --mode shop --list "$out.all" "http://$(field shops | cut -d, -f1)/" > /dev/null
  head -n "$n" "$out.all" > "$out"
}

options() {  # settings: description pictures on, extra text appended by the case
  printf '[DL_PIC]\r\ndownload=%s\r\ntaobao_only=假\r\nfall=1\r\n[SAVE]\r\ntype=5\r\n%s' "$1" "${2:-}" |
    iconv -f UTF-8 -t GBK
}

run_case() {  # NAME ITEMS DOWNLOAD_PICTURES [SIM ARGS...]
  local name=$1 items=$2 pictures=$3
  shift 3
  local dir="$WORK/$name"
  mkdir -p "$dir/home/options" "$dir/package"
  start_sim "$dir/sim.out" --port 0 "$@" || return 1
  GLOBAL=(--home "$dir/home" --service "$(field service)" --gateway "$(field gateway)"
          --item-host "$(field item_host)" --mall-host "$(field mall_host)")
  list_of "$items" "$dir/list.txt"
  if [ -z "${OPTIONS_FILE:-}" ]; then options "$pictures" > "$dir/home/options/options.ini"; else cp "$OPTIONS_FILE" "$dir/home/options/options.ini"; fi
  local status=0
  /usr/bin/time -f '%U %S %M %e' -o "$dir/time" "$CLI" "${GLOBAL[@]}" \
    copy --list "$dir/list.txt" --out "$dir/package/p.csv" \
    > "$dir/activity.log" 2> "$dir/err.log" || status=$?
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  SIM_PID=
  read -r user sys rss wall < <(tail -n 1 "$dir/time")
  printf '| %-9s | %s | %6.2f s | %6.1f MB | %6.1f s | %s |\n' "$name" "$status" \
    "$(echo "$user + $sys" | bc)" "$(echo "scale=1; $rss / 1024" | bc)" "$wall" \
    "$(tail -n 2 "$dir/activity.log" | head -n 1)"
}

# CASES="answers desc30" runs only those.
want() { [ -z "${CASES:-}" ] || [[ " $CASES " == *" $1 "* ]]; }

echo "| case | status | CPU | peak RSS | wall | last log line but one |"
echo "|---|---|---|---|---|---|"
want answers && run_case answers 5 假 --fault 'endless:path=/router/rest'
want pictures && run_case pictures 20 真 --fault 'endless:path=/img.taobaocdn.com/' --fault 'endless:path=/img.example-cdn.net/'

# One item whose description is 30 MB of text with pictures and a phrase
# the replacement pair rewrites all over it.
python3 - "$WORK/catalog.json" <<'PY'
import json, sys
piece = '<p>包邮 特价 <img src="http://{pichost}/img.taobaocdn.com/x.jpg"> 纯棉面料</p>\n'
desc = piece * (30 * 1024 * 1024 // len(piece.encode()))
json.dump({"items": [{"id": "900", "title": "desc30", "desc": desc}]}, open(sys.argv[1], "w"),
          ensure_ascii=False)
PY
want desc30 && IDS=900 run_case desc30 1 真 --catalog "$WORK/catalog.json"

# Five items with 10 MB descriptions (≈ 13 MB answers, just under the
# 16 MiB answer cap), fetched by the five workers at once.
if want big5; then
python3 - "$WORK/catalog5.json" <<'PY'
import json, sys
piece = '<p>包邮 特价 <img src="http://{pichost}/img.taobaocdn.com/x.jpg"> 纯棉面料</p>\n'
desc = piece * (10 * 1024 * 1024 // len(piece.encode()))
items = [{"id": str(901 + i), "title": "big%d" % i, "desc": desc} for i in range(5)]
json.dump({"items": items}, open(sys.argv[1], "w"), ensure_ascii=False)
PY
IDS="901 902 903 904 905" run_case big5 5 假 --catalog "$WORK/catalog5.json"
fi
if want mixed; then
  [ -f "$WORK/catalog5.json" ] || { echo "mixed needs big5's catalog: run it with big5"; exit 1; }
  IDS="901 902 903 904 905" run_case mixed 5 真 --catalog "$WORK/catalog5.json" \
    --fault 'endless:path=/img.taobaocdn.com/' --fault 'endless:path=/img.example-cdn.net/'
fi

# 100 MB of options.ini: the real keys, then comment lines without end.
OPTIONS_FILE="$WORK/options100.ini"
options 假 "$(printf '[REPLACE]\r\n1=包邮\r\nto1=特价\r\n')" > "$OPTIONS_FILE"
python3 - "$OPTIONS_FILE" <<'PY'
import sys
with open(sys.argv[1], "ab") as f:
    line = b";" + b"x" * 1000 + b"\r\n"
    for _ in range(100 * 1024 * 1024 // len(line)):
        f.write(line)
PY
want ini100 && run_case ini100 5 假
unset OPTIONS_FILE
