#!/usr/bin/env bash
# Starts velmora under Xvfb and saves pictures into docs/screenshots/: each
# page (start, collect, settings, help), then the seller's path against a
# velmora-sim started here: a shop read in "店铺采集" (crawl.png), copied with
# "生成数据包" (job.png, with three items made to fail, and summary.png); then
# the set-up window for an untrusted https service (start-failed.png); then a
# seller's first hour with an empty home: the set-up window (setup.png),
# "离线试用", the trial's shops in the log (trial-collect.png), the first shop
# read and copied (trial-crawl.png, trial-job.png, trial-summary.png) and
# "打开文件夹" handed to a stand-in opener that records the folder.
#   scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${1:-build}"

if [ ! -x "$builddir/bin/velmora" ] || [ ! -x "$builddir/bin/velmora-sim" ]; then
  cmake -S . -B "$builddir" -G Ninja -DVELMORA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$builddir" --target velmora velmora-sim
fi

work="$(mktemp -d)"
mkdir -p "$work/home/options"
SIM="$builddir/bin/velmora-sim"
. scripts/sim-start.sh
trap 'kill "$SIM_PID" 2>/dev/null || true; rm -rf "$work"' EXIT

# Listing page 3 comes late, so the crawl can be seen running; the first
# three gateway calls answer that the item is gone (a 5xx would be tried
# again and pass), so the job shows failures.
start_sim "$work/sim.out" --port 0 --hosts 2 --tls \
  --fault 'latency:path=/search.htm,query=pageNum=3,ms=3000' \
  --fault 'latency:path=/search.htm,query=pageNum,ms=400' \
  --fault 'gone:times=3'
port="$(field port)"
server_options >"$work/home/options/options.ini"

mkdir -p docs/screenshots
HOME="$work/home" VELMORA_HOME="$work/home" VELMORA_SCREENSHOTS="$PWD/docs/screenshots" \
  VELMORA_SCREENSHOT_SHOP="http://127.0.0.2:$port/" \
  xvfb-run -a -s "-screen 0 1366x768x24" "$builddir/bin/velmora"

# The set-up window when the credential service's https certificate is not
# trusted (no ca_file): start-failed.png.
mkdir -p "$work/untrusted/options"
printf '[SERVER]\r\nservice=https://127.0.0.1:%s\r\n' "$(field tls_port)" \
  >"$work/untrusted/options/options.ini"
HOME="$work/untrusted" VELMORA_HOME="$work/untrusted" VELMORA_SCREENSHOTS="$PWD/docs/screenshots" \
  xvfb-run -a -s "-screen 0 1366x768x24" "$builddir/bin/velmora"
# The first hour: nothing configured. The trial finds velmora-sim on PATH
# (an installed program finds it beside itself); the desktop's opener is a
# stand-in that notes what it was asked to open.
mkdir -p "$work/first" "$work/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' "$work/opened" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
PATH="$work/bin:$PATH" HOME="$work/first" VELMORA_HOME="$work/first" \
  VELMORA_SCREENSHOTS="$PWD/docs/screenshots" VELMORA_SCREENSHOT_SETUP=trial \
  xvfb-run -a -s "-screen 0 1366x768x24" "$builddir/bin/velmora"
echo "opened: $(cat "$work/opened")"
test "$(cat "$work/opened")" = "$work/first/Documents/Velmora数据包"
echo "options.ini of the first start:"; cat "$work/first/options/options.ini"
ls -l docs/screenshots
