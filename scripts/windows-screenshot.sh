#!/usr/bin/env bash
# Takes docs/windows-demo.png: orvantis-demo.exe of the Windows build under
# Wine on a virtual X screen, with the windows platform plugin, after Read
# Records on a family-4 meter (named records with spectra).
#
#   scripts/windows-screenshot.sh [BUILD]    # the folder of scripts/windows-build.sh
#
# Needs Xvfb, xdotool and ImageMagick (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(cd "${1:-build-windows}" && pwd)
work=$(mktemp -d)
export WINEPREFIX=$out/wineprefix-shot WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'wineserver -k 2>/dev/null; kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.2; done
export DISPLAY=:$(cat "$work/display")
wineboot -i >/dev/null 2>&1
(cd "$out/build/bin" && wine orvantis-demo.exe --family 4 --records 20 --no-wire-delay >"$work/demo.log" 2>&1) &
window=
for _ in $(seq 60); do
  window=$(xdotool search --name '^Orvantis V' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 1
done
[ -n "$window" ] || { echo "windows-screenshot: no window" >&2; exit 1; }
sleep 5  # connected to the simulated meter
# Read Records: the button's place on the screen (READ_AT, x y; Wine draws
# the window unmaximised without a window manager).
read -r x y <<<"${READ_AT:-639 179}"
xdotool mousemove "$x" "$y" click 1
sleep 8
import -window root docs/windows-demo.png
echo "windows-screenshot: docs/windows-demo.png"
