#!/usr/bin/env bash
# The main job against velmora-sim: collect a simulated shop's items with
# `velmora-cli add --mode shop`, copy them into a data package with
# `velmora-cli copy`, print the summary and where the package is, stop the
# simulator. Expects the build in build/ (scripts/run-main-job makes it).
set -euo pipefail
cd "$(dirname "$0")/.."

CLI=${VELMORA_CLI:-build/bin/velmora-cli}
SIM=${VELMORA_SIM:-build/bin/velmora-sim}
WORK=$(mktemp -d /tmp/velmora-main-job.XXXXXX)
mkdir -p "$WORK/home/options" "$WORK/package"

. scripts/sim-start.sh
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true' EXIT
start_sim "$WORK/sim.out" --port 0 --log "$WORK/requests.log" || exit 1
SHOP=$(field shops | cut -d, -f2)   # 127.0.0.3: the 旺铺 layout
GLOBAL=(--home "$WORK/home" --service "$(field service)" --gateway "$(field gateway)"
        --item-host "$(field item_host)" --mall-host "$(field mall_host)")

echo "== collecting the items of shop http://$SHOP/"
"$CLI" "${GLOBAL[@]}" add --mode shop --list "$WORK/list.txt" "http://$SHOP/" > "$WORK/add.log"
echo "== $(wc -l < "$WORK/list.txt") items in $WORK/list.txt"

# Settings: description pictures on (failed ones deleted after one more
# try), prices at 110 %, layout 5.x. The settings file is GBK.
printf '[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\n[PR_INFO]\r\np_type=真\r\nn_type=假\r\nprice=110\r\nprice_num=\r\nnum=100\r\n[SAVE]\r\ntype=5\r\n' |
  iconv -f UTF-8 -t GBK > "$WORK/home/options/options.ini"

echo "== copying them into a data package"
status=0
"$CLI" "${GLOBAL[@]}" copy --list "$WORK/list.txt" --out "$WORK/package/data.csv" \
  > "$WORK/activity.log" || status=$?
tail -n 3 "$WORK/activity.log"
echo "== package: $WORK/package/data.csv"
echo "== pictures: $WORK/package/data/"
echo "== activity log: $WORK/activity.log"
exit "$status"
