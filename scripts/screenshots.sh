#!/usr/bin/env bash
# Takes again the README's pictures in docs/ from orvantis-demo on a virtual
# X screen (Xvfb, openbox): the records page in Chinese and in English, the
# spectrum dialog and the "Simulated instrument" window, worked through the
# accessibility tree by tools/screenshots.py; and a terminal (xterm) running
# the demo's command line.
#
#   scripts/screenshots.sh [BUILD]      BUILD: a built folder, default build
#
# BUILD/screenshots/ keeps the logs. Every process started here is stopped
# on the way out, also after a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build}")
bin=$build/bin
out=$build/screenshots
docs=$PWD/docs
[ -x "$bin/orvantis-demo" ] || { echo "screenshots: $bin/orvantis-demo is missing: build first" >&2; exit 2; }
rm -rf "$out"
mkdir -p "$out" "$docs"

home=$(mktemp -d -t orvantis-screenshots.XXXXXX)
mkdir -m 700 "$home/runtime"
export XDG_RUNTIME_DIR=$home/runtime XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_DATA_HOME=$home/data

pids=()
cleanup() {
  local status=$? pid
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$home"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "screenshots: $*" >&2
  exit 1
}

. scripts/desktop-session.sh
start_desktop_session 1440x900 "$out"

# The windows: a family-4 meter (named records with spectra).
timeout --kill-after=5 120 /usr/bin/python3 tools/screenshots.py --ready "$out/listening" \
  --pid-file "$out/demo.pid" --out "$docs" --screenshot "$out/failure.png" &
driver=$!
pids+=("$driver")
wait_until 30 test -e "$out/listening" || fail "the driver is not listening"
(cd "$out" && exec env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  "$bin/orvantis-demo" --family 4 --records 20 --no-wire-delay) >"$out/demo.log" 2>&1 &
pids+=($!)
echo "$!" >"$out/demo.pid.new" && mv "$out/demo.pid.new" "$out/demo.pid"
wait "$driver" || fail "the windows' pictures were not taken (see $out/demo.log)"

# The terminal: the command line's --list and --export, as a user types them.
cat >"$out/session.sh" <<'EOF'
cd "$1"
run() {
  printf '\033[1m$ %s\033[0m\n' "$*"
  "$@"
}
run orvantis-demo --list --family 4 --records 2000
run orvantis-demo --export records.xls --family 4 --records 2000 --language en
run ls -l records.xls
touch "$1/terminal-done"
sleep 60
EOF
PATH=$bin:$PATH xterm -geometry 92x14 -fa 'DejaVu Sans Mono' -fs 11 -bg white -fg black \
  -xrm 'XTerm*cursorColor: white' -e sh -c 'echo "$WINDOWID" >"$1/terminal.id"; exec sh "$1/session.sh" "$1"' sh "$out" \
  >"$out/xterm.log" 2>&1 &
pids+=($!)
wait_until 120 test -e "$out/terminal-done" || fail "the terminal session did not end (see $out/xterm.log)"
sleep 1  # the last lines drawn
import -window "$(cat "$out/terminal.id")" "$docs/terminal-export.png"
echo "screenshots: $docs/terminal-export.png"
