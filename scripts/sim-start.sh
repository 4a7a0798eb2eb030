# Sourced by the scripts that drive velmora-sim. start_sim OUT ARGS... starts
# "$SIM" with ARGS in the background (its output in OUT, SIM_PID its process)
# and waits for its ready line; READY holds that line, field NAME reads a
# value from it; server_options prints the [SERVER] section of options.ini
# that points the program at it. SIM_WAIT_STEPS (of 50 ms, default 100) is
# how long the ready line may take.
start_sim() {
  local out=$1
  shift
  "$SIM" "$@" > "$out" 2> "$out.err" &
  SIM_PID=$!
  for _ in $(seq 1 "${SIM_WAIT_STEPS:-100}"); do
    grep -q '^velmora-sim ready' "$out" 2>/dev/null && break
    sleep 0.05
  done
  READY=$(grep '^velmora-sim ready' "$out") || { echo "the simulator did not start"; cat "$out.err"; return 1; }
}
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$READY"; }
server_options() {
  printf '[SERVER]\r\nservice=%s\r\ngateway=%s\r\nitem_host=%s\r\nmall_host=%s\r\n' \
    "$(field service)" "$(field gateway)" "$(field item_host)" "$(field mall_host)"
}
