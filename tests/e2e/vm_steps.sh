#!/bin/sh
# The steps of the end-to-end run, inside the virtual machine (busybox sh,
# as root; scripts/e2e-vm.sh copies the installed programs to /usr and the
# test programs beside them; the image holds Debian's udev daemon, started by
# the last steps). Each step ends with a line
# "e2e-step: PASS <name>" or "e2e-step: FAIL <name>"; the exit code is the
# number of failed steps.

# A test function that hangs fails after two minutes instead of holding the
# machine until its time runs out.
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/run/root-runtime QTEST_FUNCTION_TIMEOUT=120000
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
failed=0

step() { # step NAME COMMAND...
  name=$1
  shift
  echo "== e2e: $name (at $(cut -d' ' -f1 /proc/uptime) s)"
  if "$@"; then
    echo "e2e-step: PASS $name"
  else
    echo "e2e-step: FAIL $name"
    failed=$((failed + 1))
  fi
}

# wait_for_line FILE TEXT SECONDS: TEXT appears in FILE (fixed string).
wait_for_line() {
  n=$(($3 * 10))
  until grep -qF "$2" "$1"; do
    n=$((n - 1))
    [ "$n" -gt 0 ] || return 1
    usleep 100000
  done
}

# qtest PROGRAM [FUNCTION...]: a QtTest program whose every function runs and
# passes; a skipped function fails the step as well.
qtest() {
  "$@" > /tmp/qtest.out 2>&1
  code=$?
  cat /tmp/qtest.out
  [ "$code" = 0 ] || return 1
  if grep -q '^SKIP' /tmp/qtest.out; then
    echo "a skipped function counts as failed here"
    return 1
  fi
  grep -q '^Totals: [0-9]* passed, 0 failed, 0 skipped' /tmp/qtest.out
}

# Debian's udev daemon, started the way a booted system starts it: the
# daemon, then every device announced again, then its queue drained.
start_udev() {
  /usr/lib/systemd/systemd-udevd --daemon || return 1
  udevadm trigger --action=add || return 1
  udevadm settle --timeout=60 || return 1
  [ -S /run/udev/control ] || { echo "the daemon runs but made no /run/udev/control"; return 1; }
  echo "systemd-udevd $(udevadm --version) runs (pid $(pidof systemd-udevd)), $(ls /usr/lib/udev/rules.d | wc -l) rules"
}

# The live monitor test, on the daemon's events.
udev_monitor() {
  qtest tst_udev_monitor || return 1
  grep -q 'listening to the "udev" source' /tmp/qtest.out || { echo "the monitor did not listen to udev"; return 1; }
}

# A user's program, with a runtime folder of its own.
as_user() {
  su user -c "mkdir -p -m 700 /tmp/user-runtime && cd /home/user && \
    HOME=/home/user XDG_RUNTIME_DIR=/tmp/user-runtime QT_QPA_PLATFORM=offscreen \
    QTEST_FUNCTION_TIMEOUT=120000 exec $*"
}

# The permission case: the instrument's node is root's (devtmpfs, no udev
# rule applies), so a user's program finds the instrument and may not open it.
no_permission() {
  orvantis-virtual-instrument --family 1 --records 5 > /tmp/vi.out 2> /tmp/vi.err &
  instrument=$!
  wait_for_line /tmp/vi.out ready 60 || { cat /tmp/vi.err; kill "$instrument"; return 1; }
  node=$(sed -n 's/^ready.* //p' /tmp/vi.out)
  ls -l "$node"
  ok=0
  if [ "$(stat -c '%U:%G %a' "$node")" != "root:root 600" ]; then
    echo "the node is not root's alone"
    ok=1
  fi

  # The program itself: the line on standard error, in its starting language.
  line="无权限打开仪器（$node）：请安装 udev 规则，详见 README。"
  as_user orvantis > /tmp/orvantis.out 2> /tmp/orvantis.err &
  program=$!
  if wait_for_line /tmp/orvantis.err "$line" 60; then
    echo "orvantis as user, on standard error: $(grep -F "$line" /tmp/orvantis.err)"
  else
    echo "orvantis as user never said: $line"
    cat /tmp/orvantis.err
    ok=1
  fi
  kill "$program" 2> /dev/null
  wait "$program" 2> /dev/null

  # The window's notice and lamp, as the same user.
  as_user tst_e2e_window permission_notice || ok=1

  kill "$instrument"
  wait "$instrument"
  return $ok
}

# Two meters at once, one with two interfaces: --list shows a block for
# each, --export wants one chosen and reads the one --serial names.
several_meters() {
  orvantis-virtual-instrument --family 1 --records 5 > /tmp/vi1.out 2> /tmp/vi1.err &
  first=$!
  orvantis-virtual-instrument --family 4 --records 7 --interfaces 2 > /tmp/vi2.out 2> /tmp/vi2.err &
  second=$!
  ok=0
  wait_for_line /tmp/vi1.out ready 60 && wait_for_line /tmp/vi2.out ready 60 || ok=1
  node1=$(sed -n 's/^ready.* //p' /tmp/vi1.out)
  node2=$(sed -n 's/^ready.* //p' /tmp/vi2.out)
  orvantis --list --wait 5 > /tmp/list.out 2> /tmp/list.err || ok=1
  cat /tmp/list.out /tmp/list.err
  [ "$(grep -c '^serial=' /tmp/list.out)" = 2 ] || ok=1
  grep -qx "path=$node1" /tmp/list.out || ok=1
  grep -qx "path=$node2" /tmp/list.out || ok=1
  [ "$(grep -c '^$' /tmp/list.out)" = 1 ] || ok=1
  orvantis --export /tmp/none.csv --language en > /dev/null 2> /tmp/none.err
  code=$?
  cat /tmp/none.err
  [ "$code" = 64 ] && grep -qx 'several instruments attached; choose one with --serial' /tmp/none.err || ok=1
  [ ! -e /tmp/none.csv ] || ok=1
  orvantis --export - --format csv --serial 23074001 --quiet > /tmp/chosen.csv || ok=1
  [ "$(wc -l < /tmp/chosen.csv)" = 8 ] || ok=1
  kill "$first" "$second"
  wait "$first" "$second"
  return $ok
}

benchmark() {
  bench_uhid 1000 > /tmp/bench.out || return 1
  cat /tmp/bench.out
  grep -q '^uhid_read_ms_per_block=' /tmp/bench.out && grep -q '^uhid_round_trip_ms=' /tmp/bench.out
}

ls -l /dev/uhid
for function in identity_and_settings records_compared faults_survived unplug_during_a_read node_locked_while_open \
  hotplug_monitor; do
  step "hidapi $function" qtest tst_e2e_hidapi "$function"
done
step "window: ready and Read Records" qtest tst_e2e_window read_records_in_the_window
step "permission: a user without the udev rule" no_permission
step "command line: several meters" several_meters
step "benchmark" benchmark
# From here on udev's daemon runs (until then the kernel's events are the
# only ones, and no rule touches the instrument's node).
step "udev: the daemon started" start_udev
step "udev: the live monitor hears the instrument come and go" udev_monitor
step "udev: the window's hot-plug through udev" qtest tst_e2e_window hot_plug_through_udev
exit "$failed"
