#!/usr/bin/env bash
# The window as a window manager sees it: during a 1000-item job against
# velmora-sim (no added latency, description pictures and price adjustment
# on) a ping (_NET_WM_PING) goes to the real velmora window every 20 ms, and
# the time to each answer is measured from outside (gui_wm_ping_probe).
# The program is driven through its event loop (VELMORA_DRIVE_SHOP): the
# shop read in "店铺采集", copied with "生成数据包"; it ends by itself.
#   bench/gui/wm-ping.sh [build-dir] [runs=5] [items=1000] [display=:23]
# Prints each run's figures (answers, median, 99th percentile, worst) and
# gives status 0 when every run answered every ping within 50 ms.
set -euo pipefail
cd "$(dirname "$0")/../.."
builddir="${1:-build}"
runs="${2:-5}"
items="${3:-1000}"
display="${4:-:23}"
for target in bin/velmora bin/velmora-sim bench/gui/gui_wm_ping_probe; do
  [ -x "$builddir/$target" ] || { echo "missing $builddir/$target (configure with -DVELMORA_BUILD_BENCH=ON)"; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
SIM_PID=""
cleanup() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# One shop of ITEMS items on 127.0.0.2.
{
  printf '{"shops":[{"host":2,"name":"bench","layout":"wangpu","items":['
  for ((i = 0; i < items; ++i)); do
    [ "$i" -gt 0 ] && printf ','
    printf '"%d"' $((20000000000 + i))
  done
  printf ']}]}'
} >"$work/catalog.json"
SIM="$builddir/bin/velmora-sim"
. scripts/sim-start.sh
start_sim "$work/sim.out" --port 0 --hosts 2 --catalog "$work/catalog.json"
port="$(field port)"

Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

status=0
for run in $(seq 1 "$runs"); do
  home="$work/home$run"
  mkdir -p "$home/options"
  {
    server_options
    # 下载描述图片 and 价格调整 on, package format 5.
    printf '[DL_PIC]\r\ndownload=\xd5\xe6\r\nfall=3\r\n[PR_INFO]\r\np_type=\xd5\xe6\r\nprice=120\r\nprice_num=1\r\n[SAVE]\r\ntype=5\r\n'
  } >"$home/options/options.ini"
  DISPLAY="$display" "$builddir/bench/gui/gui_wm_ping_probe" "Velmora V3" 20 >"$work/probe$run.out" &
  probe=$!
  sleep 0.3
  start=$(date +%s.%N)
  DISPLAY="$display" HOME="$home" VELMORA_HOME="$home" VELMORA_DRIVE_SHOP="http://127.0.0.2:$port/" \
    "$builddir/bin/velmora" >"$work/velmora$run.out" 2>&1 || { echo "run $run: velmora failed"; status=1; }
  end=$(date +%s.%N)
  wait "$probe" || status=$((status == 0 ? $? : status))
  rows=$(grep -c . "$home"/Documents/Velmora数据包/csv*.csv 2>/dev/null || echo 0)
  printf 'run %d: %.1f s, package lines %s; %s\n' "$run" "$(echo "$end - $start" | bc)" "$rows" \
    "$(tail -n 1 "$work/probe$run.out")"
  grep '^slow answer' "$work/probe$run.out" | sed 's/^/  /' || true
done
exit "$status"
