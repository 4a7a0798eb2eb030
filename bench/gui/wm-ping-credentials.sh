#!/usr/bin/env bash
# Does the window answer its window manager while the credentials are fetched
# from a service that accepts the connection and never answers? Measured from
# outside with gui_wm_ping_probe (the _NET_WM_PING protocol), a ping every
# 20 ms:
#   1. the splash ("Velmora 启动") for SECONDS while the start's fetch waits;
#   2. the set-up window ("连接设置") for SECONDS after "重试" (Enter in the
#      service box) against the same service.
#
#   bench/gui/wm-ping-credentials.sh [BUILD=build] [SECONDS=5] [DISPLAY=:24]
#
# Needs -DVELMORA_BUILD_BENCH=ON (the probe), Xvfb, xdotool and python3 (the
# silent service). Status 0 when both phases answered every ping within
# 50 ms.
set -euo pipefail
cd "$(dirname "$0")/../.."
builddir="${1:-build}"
seconds="${2:-5}"
display="${3:-:24}"
for target in bin/velmora bench/gui/gui_wm_ping_probe; do
  [ -x "$builddir/$target" ] || { echo "missing $builddir/$target (configure with -DVELMORA_BUILD_BENCH=ON)"; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Accepts (the kernel does, into the backlog) and never answers.
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(64)
print(s.getsockname()[1], flush=True); time.sleep(600)' >"$work/port" &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"

Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$work/home/options"
printf '[SERVER]\r\nservice=http://127.0.0.1:%s/svc\r\n' "$port" >"$work/home/options/options.ini"
status=0
# start_probe TITLE-PREFIX: pings the next window of that name to be mapped.
start_probe() {
  DISPLAY="$display" "$builddir/bench/gui/gui_wm_ping_probe" "$1" 20 >"$work/probe.out" &
  probe=$!
}
# stop_probe LABEL: after SECONDS, the probe's figures.
stop_probe() {
  sleep "$seconds"
  kill -INT "$probe" 2>/dev/null || true
  wait "$probe" || status=1
  printf '%s: %s\n' "$1" "$(tail -n 1 "$work/probe.out")"
  grep '^slow answer' "$work/probe.out" | sed 's/^/  /' || true
}

start_probe "Velmora 启动"
DISPLAY="$display" HOME="$work/home" VELMORA_HOME="$work/home" "$builddir/bin/velmora" \
  >"$work/velmora.out" 2>&1 &
pids+=($!)
stop_probe "splash, start's fetch"
# The fetch ends on its own time-out (15 s); then the set-up window.
for _ in $(seq 1 300); do
  id="$(DISPLAY="$display" xdotool search --onlyvisible --name '^连接设置$' 2>/dev/null | head -n 1)" || true
  [ -n "$id" ] && break
  sleep 0.1
done
[ -n "$id" ] || { echo "the set-up window did not come"; exit 1; }
# The window hides when chosen and shows again (where it was) to wait.
start_probe "连接设置"
sleep 0.3
DISPLAY="$display" xdotool windowfocus --sync "$id" key Return
stop_probe "set-up window, 重试"
exit "$status"
