#!/usr/bin/env bash
# Pictures of the copy job's windows (the summary with its buttons, the
# marked failed rows, the questions "文件已存在，是否覆盖？" and
# "上次的采集没有完成，是否继续？") into docs/screenshots/: velmora under Xvfb
# against velmora-sim, whose gateway answers slowly and fails two items.
#   scripts/job-screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${1:-build}"
CLI="$builddir/bin/velmora-cli"
SIM="$builddir/bin/velmora-sim"

work="$(mktemp -d)"
mkdir -p "$work/home/options"
. scripts/sim-start.sh
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
start_sim "$work/sim.out" --port 0 --latency 150
shop=$(field shops | cut -d, -f2)
"$CLI" --home "$work/home" --service "$(field service)" --gateway "$(field gateway)" \
  --item-host "$(field item_host)" --mall-host "$(field mall_host)" \
  add --mode shop --list "$work/all.txt" "http://$shop/" > /dev/null
head -n 12 "$work/all.txt" > "$work/list.txt"

# Two of the twelve fail over every credential (the simulator's rules are
# fixed at its start, so it is restarted with them).
kill "$SIM_PID"; wait "$SIM_PID" 2>/dev/null || true
port=$(field service | sed 's/.*://')
fail1=$(sed -n '3p' "$work/list.txt" | awk -F'\\|\\|' '{print $2}')
fail2=$(sed -n '8p' "$work/list.txt" | awk -F'\\|\\|' '{print $2}')
start_sim "$work/sim.out" --port "$port" --latency 150 \
  --fault "apierror:item=$fail1" --fault "apierror:item=$fail2"
{ server_options; printf '[SAVE]\r\ntype=5\r\n'; } > "$work/home/options/options.ini"

mkdir -p docs/screenshots
HOME="$work/home" VELMORA_HOME="$work/home" VELMORA_SCREENSHOTS="$work/pages" \
  VELMORA_SCREENSHOT_LIST="$work/list.txt" \
  xvfb-run -a -s "-screen 0 1280x900x24" "$builddir/bin/velmora"
cp "$work/pages/summary.png" docs/screenshots/after-job-summary.png
for f in collect-after-job.png ask-overwrite.png ask-continue.png summary-continued.png; do
  cp "$work/pages/$f" docs/screenshots/
done
ls -l docs/screenshots
