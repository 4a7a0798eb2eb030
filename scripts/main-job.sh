#!/usr/bin/env bash
# The main job against velmora-sim: collect a simulated shop's items with
# `velmora-cli add --mode shop`, then copy them into a data package with
# `velmora-cli copy`. Expects the build in build/ (scripts/run-main-job makes it).
set -euo pipefail
cd "$(dirname "$0")/.."

CLI=${VELMORA_CLI:-build/src/cli/velmora-cli}
SIM=${VELMORA_SIM:-build/tools/sim/velmora-sim}
WORK=$(mktemp -d /tmp/velmora-main-job.XXXXXX)
mkdir -p "$WORK/home/options"

"$SIM" --port 0 --log "$WORK/requests.log" > "$WORK/sim.out" 2> "$WORK/sim.err" &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q '^velmora-sim ready' "$WORK/sim.out" 2>/dev/null && break
  sleep 0.05
done
READY=$(grep '^velmora-sim ready' "$WORK/sim.out") || { echo "main-job: the simulator did not start"; cat "$WORK/sim.err"; exit 1; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$READY"; }
SHOP=$(field shops | cut -d, -f2)   # 127.0.0.3: the 旺铺 layout
GLOBAL=(--home "$WORK/home" --service "$(field service)" --gateway "$(field gateway)"
        --item-host "$(field item_host)" --mall-host "$(field mall_host)")

echo "== collecting the items of shop http://$SHOP/"
"$CLI" "${GLOBAL[@]}" add --mode shop --list "$WORK/list.txt" "http://$SHOP/"
echo "== $(wc -l < "$WORK/list.txt") items in $WORK/list.txt"

if "$CLI" --help | grep -q '^  copy'; then
  echo "== copying them into a data package"
  "$CLI" "${GLOBAL[@]}" copy --list "$WORK/list.txt" --out "$WORK/package/data.csv"
  echo "== package: $WORK/package/data.csv"
else
  echo "== velmora-cli has no copy command yet; the list is ready for it"
fi
