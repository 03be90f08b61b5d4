#!/bin/sh
# The steps of the Windows build's run on the real HID path, inside the
# virtual machine (busybox sh, as root; scripts/e2e-wine-hid.sh copies in the
# Linux programs at /usr, Wine at its Debian paths and the Windows build with
# the stand-in cfgmgr32.dll in /opt/orvantis-windows). The virtual instrument
# makes a hidraw node through uhid; Wine's winebus driver passes that node to
# Windows programs as a HID device, and orvantis-cli.exe reaches it through
# hidapi's Windows backend, hid.dll and hidclass, as on Windows.
# Each step ends with "e2e-step: PASS <name>" or "e2e-step: FAIL <name>"; the
# exit code is the number of failed steps.

export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/run/root-runtime HOME=/root
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# Wine as installed by Debian's wine64, called by its loader directly; the
# stand-in cfgmgr32.dll beside the program is taken before Wine's own.
export WINEPREFIX=/tmp/wineprefix WINEARCH=win64 WINEDEBUG=-all WINESERVER=/usr/lib/wine/wineserver64
export WINEDLLOVERRIDES="mscoree,mshtml=;cfgmgr32=n,b"
# Wine hands no QT_* variable to Windows programs; WINEQT_x arrives as QT_x.
export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
wine=/usr/lib/wine/wine64
windows=/opt/orvantis-windows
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
  until grep -qsF "$2" "$1"; do
    n=$((n - 1))
    [ "$n" -gt 0 ] || return 1
    usleep 100000
  done
}

# Debian's udev daemon, as on a booted system: winebus learns of the
# instruments plugged in while Wine runs from its events.
start_udev() {
  /usr/lib/systemd/systemd-udevd --daemon || return 1
  udevadm trigger --action=add || return 1
  udevadm settle --timeout=60 || return 1
  [ -S /run/udev/control ] || { echo "the daemon runs but made no /run/udev/control"; return 1; }
}

# The prefix scripts/e2e-wine-hid.sh made, unpacked; the server stays up for
# every step, and the first boot of the session starts Wine's services, the
# device drivers among them.
prefix() {
  mkdir -p "$WINEPREFIX" && tar -C "$WINEPREFIX" -xf /opt/wineprefix.tar || return 1
  rm /opt/wineprefix.tar
  $WINESERVER -p || return 1
  $wine wineboot > /tmp/wineboot.log 2>&1 || { cat /tmp/wineboot.log; return 1; }
  echo "wine $($wine --version), prefix ready"
}

# A virtual instrument: start_instrument NAME OPTIONS...; its node in $node.
start_instrument() {
  label=$1
  shift
  orvantis-virtual-instrument "$@" > "/tmp/$label.out" 2> "/tmp/$label.err" &
  instrument=$!
  wait_for_line "/tmp/$label.out" ready 60 || { cat "/tmp/$label.err"; return 1; }
  node=$(sed -n 's/^ready.* //p' "/tmp/$label.out")
  echo "virtual instrument $* on $node"
}
stop_instrument() {
  kill "$instrument" 2> /dev/null
  wait "$instrument" 2> /dev/null
}

# win OUT ERR ARGS...: orvantis-cli.exe in a folder of its own; its exit code.
win() {
  out=$1 err=$2
  shift 2
  mkdir -p /tmp/win
  (cd /tmp/win && $wine "$windows/orvantis-cli.exe" "$@" > "$out" 2> "$err")
}

# --list through Wine names the same meter as the Linux program on hidraw,
# line for line but for the path, which is Windows' interface path of the
# instrument's USB ids.
list_same() {
  orvantis --list --language en --wait 20 > /tmp/linux.list 2> /tmp/linux.list.err || { cat /tmp/linux.list.err; return 1; }
  win /tmp/win.list /tmp/win.list.err --list --language en --wait 20
  code=$?
  cat /tmp/win.list /tmp/win.list.err
  [ "$code" = 0 ] || { echo "orvantis-cli.exe --list: exit code $code"; return 1; }
  path=$(sed -n 's/^path=//p' /tmp/win.list | tr -d '\r')
  case $path in
    '\\?\hid#vid_2047&pid_0301#'*) ;;
    *) echo "orvantis-cli.exe --list: path=$path, not the HID interface of 2047:0301"; return 1 ;;
  esac
  grep -v '^path=' /tmp/linux.list > /tmp/linux.rest
  tr -d '\r' < /tmp/win.list | grep -v '^path=' > /tmp/win.rest
  diff /tmp/linux.rest /tmp/win.rest
}

# An export through Wine is byte for byte the Linux program's export of the
# same meter.
export_same() {
  format=$1
  rm -f "/tmp/linux.$format" "/tmp/win/read.$format"
  (cd /tmp && orvantis --export "linux.$format" --language en --wait 20 > /tmp/linux.export 2>&1) ||
    { cat /tmp/linux.export; return 1; }
  win /tmp/win.export /tmp/win.export.err --export "read.$format" --language en --wait 20
  code=$?
  cat /tmp/win.export /tmp/win.export.err
  [ "$code" = 0 ] || { echo "orvantis-cli.exe --export read.$format: exit code $code"; return 1; }
  ls -l "/tmp/linux.$format" "/tmp/win/read.$format"
  cmp "/tmp/linux.$format" "/tmp/win/read.$format"
}

# A meter that goes away in the middle of the read: orvantis-cli.exe fails the
# way the Linux program fails on its own such meter (the same exit code, not
# 0, and the same first line), and leaves no file.
unplugged_export() {
  start_instrument vi-unplug-windows --family 1 --records 200 --fault unplug@1 || return 1
  win /tmp/win.unplug /tmp/win.unplug.err --export unplugged.xls --language en --wait 60
  code=$?
  stop_instrument
  start_instrument vi-unplug-linux --family 1 --records 200 --fault unplug@1 || return 1
  (cd /tmp && orvantis --export unplugged.xls --language en --wait 20 > /tmp/linux.unplug 2>&1)
  linux_code=$?
  stop_instrument
  grep -v '^Reading records' /tmp/linux.unplug
  cat /tmp/win.unplug /tmp/win.unplug.err
  echo "exit codes: orvantis $linux_code, orvantis-cli.exe $code"
  [ "$linux_code" != 0 ] && [ "$code" = "$linux_code" ] || return 1
  [ ! -e /tmp/unplugged.xls ] && [ ! -e /tmp/win/unplugged.xls ] || { echo "a file was left behind"; return 1; }
  linux_line=$(grep -v '^Reading records' /tmp/linux.unplug | head -n 1)
  # (Wine's own Unix side may warn on standard error: not the program's.)
  win_line=$(cat /tmp/win.unplug /tmp/win.unplug.err | tr -d '\r' | grep -v -e '^Reading records' -e '^Fontconfig ' |
    head -n 1)
  [ -n "$linux_line" ] && [ "$win_line" = "$linux_line" ] || { echo "first lines differ"; return 1; }
}

step "udev daemon" start_udev
step "wine prefix" prefix
for family in 1 4; do
  if step "family $family: virtual instrument" start_instrument "vi$family" --family "$family" --records 25; then
    step "family $family: orvantis-cli.exe --list through Wine's HID" list_same
    step "family $family: orvantis-cli.exe --export xls through Wine's HID" export_same xls
    step "family $family: orvantis-cli.exe --export csv through Wine's HID" export_same csv
    stop_instrument
  fi
done
step "unplug: orvantis-cli.exe --export fails as on Linux" unplugged_export
$WINESERVER -k 2> /dev/null
exit "$failed"
