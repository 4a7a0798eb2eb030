#!/usr/bin/env bash
# Starts velmora under Xvfb and saves a picture of each page into
# docs/screenshots/. The credential document comes from a throw-away local
# service folder (file://), or from VELMORA_SERVICE when it is set (for
# example the address of a running velmora-sim).
#   scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
builddir="${1:-build}"

if [ ! -x "$builddir/src/gui/velmora" ]; then
  cmake -S . -B "$builddir" -G Ninja -DVELMORA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$builddir" --target velmora
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/options" "$work/service"
service="${VELMORA_SERVICE:-file://$work/service}"
cat >"$work/service/appjiami3.xml" <<'XML'
<?xml version="1.0" encoding="gb2312"?>
<keys><key appkey="12345678" appsecret="abcdefghijklmnopqrstuvwxyz012345"/></keys>
XML
printf '[SERVER]\r\nservice=%s\r\n' "$service" >"$work/home/options/options.ini"

mkdir -p docs/screenshots
VELMORA_HOME="$work/home" VELMORA_SCREENSHOTS="$PWD/docs/screenshots" \
  xvfb-run -a -s "-screen 0 1280x900x24" "$builddir/src/gui/velmora"
ls -l docs/screenshots
