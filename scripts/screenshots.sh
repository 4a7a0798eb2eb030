#!/usr/bin/env bash
# Starts velmora under Xvfb and saves pictures into docs/screenshots/: each
# page (start, collect, settings, help), then the seller's path against a
# velmora-sim started here: a shop read in "店铺采集" (crawl.png), copied with
# "生成数据包" (job.png, with three items made to fail, and summary.png).
#   scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${1:-build}"

if [ ! -x "$builddir/src/gui/velmora" ] || [ ! -x "$builddir/tools/sim/velmora-sim" ]; then
  cmake -S . -B "$builddir" -G Ninja -DVELMORA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$builddir" --target velmora velmora-sim
fi

work="$(mktemp -d)"
sim_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home/options"

# Listing page 3 comes late, so the crawl can be seen running; the first
# three gateway calls fail, so the job shows failures.
"$builddir/tools/sim/velmora-sim" --port 0 --hosts 2 \
  --fault 'latency:path=/search.htm,query=pageNum=3,ms=3000' \
  --fault 'latency:path=/search.htm,query=pageNum,ms=400' \
  --fault 'status:path=/router/rest,times=3' >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q ' ready ' "$work/sim.out" && break; sleep 0.1; done
ready="$(grep ' ready ' "$work/sim.out")" || { cat "$work/sim.out"; exit 1; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$ready"; }
port="$(field port)"
printf '[SERVER]\r\nservice=%s\r\ngateway=%s\r\nitem_host=%s\r\nmall_host=%s\r\n' \
  "$(field service)" "$(field gateway)" "$(field item_host)" "$(field mall_host)" \
  >"$work/home/options/options.ini"

mkdir -p docs/screenshots
VELMORA_HOME="$work/home" VELMORA_SCREENSHOTS="$PWD/docs/screenshots" \
  VELMORA_SCREENSHOT_SHOP="http://127.0.0.2:$port/" \
  xvfb-run -a -s "-screen 0 1366x768x24" "$builddir/src/gui/velmora"
ls -l docs/screenshots
