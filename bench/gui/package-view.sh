#!/usr/bin/env bash
# "数据包预览" over a package of ITEMS items under an X server: the time to a
# usable list, the scroll through every row, the peak memory
# (gui_package_view_bench), while the window manager's ping probe
# (gui_wm_ping_probe) pings the window every 20 ms.
#   bench/gui/package-view.sh [build-dir] [runs=3] [items=1000] [display=:24]
# Prints each run's figures and gives status 0 when every run answered every
# ping within 50 ms.
set -euo pipefail
cd "$(dirname "$0")/../.."
builddir="${1:-build}"
runs="${2:-3}"
items="${3:-1000}"
display="${4:-:24}"
for target in bench/gui/gui_package_view_bench bench/gui/gui_wm_ping_probe; do
  [ -x "$builddir/$target" ] || { echo "missing $builddir/$target (configure with -DVELMORA_BUILD_BENCH=ON)"; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 50); do DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

bench="$builddir/bench/gui/gui_package_view_bench"
DISPLAY="$display" QT_QPA_PLATFORM=xcb "$bench" "$work/package" "$items"
status=0
for run in $(seq 1 "$runs"); do
  DISPLAY="$display" "$builddir/bench/gui/gui_wm_ping_probe" "数据包预览" 20 >"$work/probe$run.out" &
  probe=$!
  sleep 0.3
  DISPLAY="$display" QT_QPA_PLATFORM=xcb "$bench" "$work/package" >"$work/bench$run.out" 2>&1 ||
    { echo "run $run: the bench failed"; cat "$work/bench$run.out"; status=1; }
  wait "$probe" || status=$((status == 0 ? $? : status))
  printf 'run %d: %s; %s\n' "$run" "$(tail -n 1 "$work/bench$run.out")" "$(tail -n 1 "$work/probe$run.out")"
  grep '^slow answer' "$work/probe$run.out" | sed 's/^/  /' || true
done
exit "$status"
