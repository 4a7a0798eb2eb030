#!/usr/bin/env bash
# The main job against the bundled simulator: start velmora-sim on loopback,
# list the items of its first shop, copy them into a data package with
# velmora-cli, print the summary and where the package is, stop the simulator.
# Expects a built tree (scripts/run-main-job builds it first).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-main-job.XXXXXX")

"$build/tools/sim/velmora-sim" --port 0 --log "$work/sim-requests.log" \
  >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT

ready=""
for _ in $(seq 100); do
  ready=$(grep -m1 '^velmora-sim ready' "$work/sim.out" || true)
  [ -n "$ready" ] && break
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "main-job: velmora-sim did not start:" >&2
  cat "$work/sim.err" >&2
  exit 1
fi
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<"$ready"; }
service=$(field service)
gateway=$(field gateway)
item_host=$(field item_host)
mall_host=$(field mall_host)
shops=$(field shops)
shop=${shops%%,*}
echo "velmora-sim: $service (shop $shop)"

# The shop's three listing pages give its item ids; the list file is
# name||ID||price||address per line, CR LF.
for page in 1 2 3; do
  curl -s "http://$shop/search.htm?pageNum=$page"
done | grep -ao 'item\.htm?id=[0-9]*' | sed 's/.*id=//' | awk '!seen[$0]++' >"$work/ids"
while read -r id; do
  printf 'item %s||%s||||http://%s/item.htm?id=%s\r\n' "$id" "$id" "$item_host" "$id"
done <"$work/ids" >"$work/list.txt"
echo "list: $(wc -l <"$work/ids") items in $work/list.txt"

# Settings: description pictures on (failed ones deleted after one more
# try), prices at 110 %, layout 5.x. The settings file is GBK.
mkdir -p "$work/home/options" "$work/package"
printf '[DL_PIC]\r\ndownload=真\r\ntaobao_only=假\r\nfall=3\r\n[PR_INFO]\r\np_type=真\r\nn_type=假\r\nprice=110\r\nprice_num=\r\nnum=100\r\n[SAVE]\r\ntype=5\r\n' |
  iconv -f UTF-8 -t GBK >"$work/home/options/options.ini"

status=0
"$build/src/cli/velmora-cli" --home "$work/home" --service "$service" --gateway "$gateway" \
  --item-host "$item_host" --mall-host "$mall_host" \
  copy --list "$work/list.txt" --out "$work/package/package.csv" \
  >"$work/activity.log" || status=$?

tail -n 3 "$work/activity.log"
echo "package: $work/package/package.csv"
echo "pictures: $work/package/package/"
echo "activity log: $work/activity.log"
exit "$status"
