#!/usr/bin/env bash
# The desktop walk: the built program under Xvfb with a window manager
# (openbox) and a notification area (trayer), driven through the X server by
# clicks and keys (xdotool) as a seller would: first start with a service
# that refuses -> "离线试用" -> a trial shop from page "开始" read in
# "店铺采集" -> "生成数据包" -> summary -> close to the tray -> a second start
# (brings the first forward and ends) -> "连接设置…" -> own App Key -> a job
# refused by the gateway -> "连接设置…" in its summary -> back to the trial
# -> "退出系统".
#
#   tests/desktop/walk.sh BIN_DIR      (BIN_DIR: velmora and velmora-sim)
#
# The program publishes where its controls are (VELMORA_WIDGET_MAP); the walk
# reads that to aim its clicks and to see what shows. Everything stays on
# loopback. Status 0 when every step showed what it should, 77 (skipped)
# when a desktop tool is missing, 1 otherwise. Every process it started is
# gone when it ends.
set -uo pipefail
bin="$(cd "${1:?usage: walk.sh BIN_DIR}" && pwd)"
for tool in Xvfb openbox xdotool trayer xdpyinfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/setup.sh)"; exit 77; }
done

work="$(mktemp -d /tmp/velmora-walk.XXXXXX)"
pids=()
# Newest first, so nothing loses its display before it is told to end;
# what does not end at once is killed.
cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do
    pid="${pids[$i]}"
    kill "$pid" 2>/dev/null || continue
    for _ in $(seq 1 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo "== $*"; }
fail() {
  echo "FAIL: $*"
  echo "--- what shows:"; cat "$work/map" 2>/dev/null
  exit 1
}

# Xvfb picks a free display itself and names it once it is ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"
xdpyinfo >/dev/null 2>&1 || fail "Xvfb does not answer on $DISPLAY"
openbox >/dev/null 2>&1 &
pids+=($!)
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
pids+=($!)

# The gateway and item hosts of the seller's own key: a simulator of the
# walk's own, which refuses keys it does not know.
"$bin/velmora-sim" --port 0 >"$work/sim.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 50); do grep -q '^velmora-sim ready' "$work/sim.out" && break; sleep 0.1; done
port="$(sed -n 's/^velmora-sim ready port=\([0-9]*\).*/\1/p' "$work/sim.out")"
[ -n "$port" ] || fail "velmora-sim did not start"
mkdir -p "$work/prog/options" "$work/home"
printf '[SERVER]\r\nservice=http://127.0.0.1:1\r\ngateway=127.0.0.1:%s\r\nitem_host=127.0.0.1:%s\r\nmall_host=localhost:%s\r\n' \
  "$port" "$port" "$port" >"$work/prog/options/options.ini"
export HOME="$work/home" VELMORA_HOME="$work/prog" VELMORA_WIDGET_MAP="$work/map" QT_QPA_PLATFORM=xcb
sleep 0.5  # the notification area takes its selection

# The map's box ("x y w h") and text of a control or window.
box_of() { awk -F'\t' -v n="$1" '$1 == n { print $2; exit }' "$work/map" 2>/dev/null; }
text_of() { awk -F'\t' -v n="$1" '$1 == n { print $3; exit }' "$work/map" 2>/dev/null; }
# wait_for NAME [TEXT-PATTERN] [SECONDS]: until NAME shows (with its text
# matching), then a moment for the window manager to map and place a window
# that just came, so a click lands in it and not in the one beneath.
wait_for() {
  local deadline=$((SECONDS + ${3:-20}))
  until [ -n "$(box_of "$1")" ] && [[ "$(text_of "$1")" =~ ${2:-} ]]; do
    [ "$SECONDS" -ge "$deadline" ] && fail "waited for $1 ${2:+showing \"$2\"}"
    sleep 0.2
  done
  sleep 0.3
}
wait_gone() {
  local deadline=$((SECONDS + ${2:-10}))
  while [ -n "$(box_of "$1")" ]; do
    [ "$SECONDS" -ge "$deadline" ] && fail "$1 still shows"
    sleep 0.2
  done
}
# click NAME [DX DY]: the control's centre (or that point of it).
click() {
  local b x y w h
  b="$(box_of "$1")"
  [ -n "$b" ] || fail "no $1 on the screen"
  read -r x y w h <<<"$b"
  xdotool mousemove --sync $((x + ${2:-$((w / 2))})) $((y + ${3:-$((h / 2))})) click 1
}
# The window whose title is exactly TITLE, activated, then KEYS.
keys_to() {
  local id
  id="$(xdotool search --onlyvisible --name "^$1\$" | head -n 1)"
  [ -n "$id" ] || fail "no window \"$1\""
  xdotool windowactivate --sync "$id" && sleep 0.2 && xdotool key --clearmodifiers "${@:2}"
}
# nav N CONTROL: navigation item N (Alt+N) until CONTROL shows; a key can
# reach a window the moment before it takes the focus, so up to three tries.
nav() {
  for _ in 1 2 3; do
    # A click on the banner gives the window the focus the way a seller's
    # does; the key then goes to it.
    click "MainWindow/画板8"
    xdotool key --clearmodifiers "alt+$1"
    for _ in $(seq 1 10); do [ -n "$(box_of "$2")" ] && return 0; sleep 0.2; done
  done
  fail "Alt+$1 did not show $2"
}

step "first start: the service refuses, the set-up window says so"
"$bin/velmora" >>"$work/velmora.out" 2>&1 &
first=$!
pids+=("$first")
wait_for "SetupWindow/原因" "连接被拒绝"
click "SetupWindow/离线试用"

step "离线试用: the main window with the trial's shops"
wait_for "MainWindow" "离线试用（模拟市场）"
wait_for "MainWindow/试用店铺地址" "http://"
shop="$(text_of "MainWindow/试用店铺地址" | sed 's/.*href="\([^"]*\)".*/\1/; s/".*//')"
click "MainWindow/试用店铺地址" 20 8
wait_for "MainWindow/编辑框1" "^http://"
step "店铺采集 of $(text_of "MainWindow/编辑框1")"
click "MainWindow/添加到列表"
wait_for "MainWindow/透明标签4" "^[1-9]"
# Done when the busy indicator has gone and the count stays.
deadline=$((SECONDS + 30))
while :; do
  count="$(text_of "MainWindow/透明标签4")"
  sleep 1
  [ -z "$(box_of "MainWindow/读取列表")" ] && [ "$count" = "$(text_of "MainWindow/透明标签4")" ] && break
  [ "$SECONDS" -ge "$deadline" ] && fail "the crawl did not end"
done
echo "   $count items listed"

step "生成数据包 -> summary"
click "MainWindow/开始"
wait_for "SummaryWindow/透明标签1" "^复制已经完成：$" 60
ls "$HOME"/Documents/Velmora数据包/*.csv >/dev/null 2>&1 || fail "no package in ~/Documents/Velmora数据包"
echo "   package: $(ls "$HOME"/Documents/Velmora数据包/*.csv)"
keys_to "$(text_of SummaryWindow)" alt+F4
wait_gone "SummaryWindow"

step "close to the tray"
keys_to "$(text_of MainWindow)" alt+F4
wait_gone "MainWindow"
[ -z "$(box_of ExitConfirmWindow)" ] || fail "closing asked to end: no notification area?"
kill -0 "$first" || fail "the program ended on close"

step "second start: hands over, brings the first forward, ends"
"$bin/velmora" >>"$work/velmora.out" 2>&1 &
second=$!
for _ in $(seq 1 50); do kill -0 "$second" 2>/dev/null || break; sleep 0.1; done
kill -0 "$second" 2>/dev/null && { kill "$second"; fail "the second start kept running"; }
wait "$second" || fail "the second start ended with status $?"
wait_for "MainWindow" "离线试用"
kill -0 "$first" || fail "the first program is gone"

step "连接设置… on page 下载配置: own App Key"
nav 5 "MainWindow/连接设置"
click "MainWindow/连接设置"
wait_for "SetupWindow/退出" "^关闭$"
click "SetupWindow/App Key"
xdotool type --delay 20 "walk-key-01"
click "SetupWindow/App Secret"
xdotool type --delay 20 "0123456789abcdefABCDEF0123456789"
click "SetupWindow/保存并使用"
wait_gone "SetupWindow"
[[ "$(text_of MainWindow)" != *离线试用* ]] || fail "the title still says 离线试用"

step "a job with the refused key: its summary offers 连接设置…"
nav 4 "MainWindow/开始"
click "MainWindow/开始"
wait_for "SummaryWindow/写文件失败" "App Key 被拒绝" 60
click "SummaryWindow/连接设置"
wait_for "SetupWindow/当前 App Key" "wa\*+01"

step "back to the trial"
click "SetupWindow/离线试用"
wait_gone "SetupWindow" 20
wait_for "MainWindow" "离线试用（模拟市场）"

step "退出系统"
children="$(pgrep -P "$first")"
keys_to "$(text_of MainWindow)" alt+7
wait_for "ExitConfirmWindow/按钮1"
click "ExitConfirmWindow/按钮1"
for _ in $(seq 1 50); do kill -0 "$first" 2>/dev/null || break; sleep 0.1; done
kill -0 "$first" 2>/dev/null && fail "the program did not end"
wait "$first" || fail "the program ended with status $?"
for child in $children; do
  for _ in $(seq 1 30); do kill -0 "$child" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$child" 2>/dev/null && fail "process $child (the trial's simulator) outlived the program"
done
echo "walk passed"
