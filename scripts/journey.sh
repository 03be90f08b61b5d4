#!/usr/bin/env bash
# The GUI journey: starts orvantis-demo on a virtual X screen (Xvfb, with the
# openbox window manager), with a session bus and an accessibility bus of its
# own, and lets tests/journey/journey.py work the real windows through the
# accessibility tree only.
#
#   scripts/journey.sh [BUILD]      BUILD: a build folder, default build
#
# BUILD/journey/ keeps the logs, the exported workbook and, after a failure,
# a screenshot of the screen. Exit code 0 when the journey passed. Every
# process started here is stopped on the way out, also after a failure or
# an interrupt.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build}")
bin=$build/bin
out=$build/journey
python=/usr/bin/python3  # the system's, which holds pyatspi
for needed in "$bin/orvantis-demo" "$bin/workbook_cells"; do
  if [ ! -x "$needed" ]; then
    echo "journey: $needed is missing: build first" >&2
    exit 2
  fi
done
rm -rf "$out"
mkdir -p "$out"

# Runtime, configuration and cache folders of this run alone: the bus
# sockets and the save dialog's remembered folder go there, not to $HOME.
home=$(mktemp -d -t orvantis-journey.XXXXXX)
mkdir -m 700 "$home/runtime"
export XDG_RUNTIME_DIR=$home/runtime XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_DATA_HOME=$home/data
# Every process of this run inherits the mark, so a stray one (a service the
# accessibility bus started) can still be found by its id at the end.
export ORVANTIS_JOURNEY_RUN=$home

pids=()
# Asks the processes to end, then ends those still there after 5 s.
stop() {
  local pid
  for pid in "$@"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for _ in $(seq 50); do
    local alive=0
    for pid in "$@"; do
      kill -0 "$pid" 2>/dev/null && alive=1
    done
    [ "$alive" = 0 ] && return 0
    sleep 0.1
  done
  for pid in "$@"; do
    kill -KILL "$pid" 2>/dev/null || true
  done
}
cleanup() {
  local status=$? pid strays=()
  trap - EXIT INT TERM
  stop "${pids[@]}"
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  for environ in $(grep -lzxF "ORVANTIS_JOURNEY_RUN=$home" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] || strays+=("$pid")
  done
  if [ ${#strays[@]} -gt 0 ]; then
    echo "journey: stopping processes left behind: ${strays[*]}"
    stop "${strays[@]}"
  fi
  rm -rf "$home"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

fail() {
  echo "journey: $*" >&2
  exit 1
}

. scripts/desktop-session.sh
start_desktop_session 1600x1000 "$out"

# The journey listens on the bus first (see journey.py), then the program
# starts. Qt puts its widgets on the accessibility bus when the bus says
# assistive technology is on (a desktop sets IsEnabled), or always with
# QT_LINUX_ACCESSIBILITY_ALWAYS_ON.
timeout --kill-after=5 100 "$python" tests/journey/journey.py --ready "$out/listening" --pid-file "$out/demo.pid" \
  --workbook "$out/journey.xls" --reader "$bin/workbook_cells" --screenshot "$out/failure.png" &
driver=$!
pids+=("$driver")
listening() { [ -e "$out/listening" ] || ! kill -0 "$driver" 2>/dev/null; }
wait_until 30 listening && [ -e "$out/listening" ] || echo "journey: the driver is not listening" >&2
(cd "$out" && exec env QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$bin/orvantis-demo") \
  >"$out/demo.log" 2>&1 &
demo=$!
pids+=("$demo")
echo "$demo" >"$out/demo.pid.new" && mv "$out/demo.pid.new" "$out/demo.pid"

set +e
wait "$driver"
status=$?
set -e
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "journey: FAILED: no end within 100 s"
  timeout 20 import -window root "$out/failure.png" >/dev/null 2>&1 && echo "journey: screenshot of the screen: $out/failure.png"
fi
if [ "$status" -eq 0 ]; then
  # The journey closed the program; it must have ended by itself, cleanly.
  set +e
  wait "$demo"
  demo_status=$?
  set -e
  if [ "$demo_status" -ne 0 ]; then
    echo "journey: FAILED: the program ended with exit code $demo_status"
    status=1
  fi
fi
if [ "$status" -ne 0 ]; then
  echo "journey: the program's output ($out/demo.log):"
  tail -n 30 "$out/demo.log" | sed 's/^/  /'
fi
exit "$status"
