# Sourced by the scripts that drive orvantis-demo on a screen of their own
# (journey.sh, screenshots.sh): a virtual screen, a session bus with the
# accessibility bus on it, and a window manager. The caller defines fail()
# and an array pids, to which every process started here is added.

# Waits up to $1 seconds for the command after it to succeed.
wait_until() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
nonempty() { [ -s "$1" ]; }

# start_desktop_session SIZE OUT: Xvfb with a screen of SIZE (e.g. 1600x1000)
# on a free display, then the buses and openbox; logs and handshakes in OUT.
# Exports DISPLAY and DBUS_SESSION_BUS_ADDRESS.
start_desktop_session() {
  local size=$1 out=$2
  # The screen, on a display number that is free.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$out/display" >"$out/xvfb.log" 2>&1 &
  pids+=($!)
  wait_until 20 nonempty "$out/display" || fail "Xvfb did not start (see $out/xvfb.log)"
  DISPLAY=:$(head -n 1 "$out/display")
  export DISPLAY

  # A session bus, and on it the accessibility bus with its registry.
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$out/bus" >"$out/dbus.log" 2>&1 &
  pids+=($!)
  wait_until 20 nonempty "$out/bus" || fail "the session bus did not start (see $out/dbus.log)"
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$out/bus")
  export DBUS_SESSION_BUS_ADDRESS
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$out/at-spi.log" 2>&1 &
  pids+=($!)
  wait_until 20 a11y_bus || fail "the accessibility bus did not start (see $out/at-spi.log)"

  # A window manager: it gives the keyboard focus to the window a user works in.
  openbox --sm-disable --startup "touch '$out/wm-ready'" >"$out/openbox.log" 2>&1 &
  pids+=($!)
  wait_until 20 test -e "$out/wm-ready" || fail "openbox did not start (see $out/openbox.log)"
}

a11y_bus() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1
}
