#!/usr/bin/env bash
# The Windows stage: the cross build of scripts/windows-build.sh run under
# Wine (wine64), offscreen.
#
#   scripts/windows-test.sh [BUILD [LINUX_BUILD]]   # build-windows, build
#
# - every cross-built test suite (ctest through Wine), each function counted
#   by scripts/ctest-counts.py as on Linux;
# - orvantis-demo.exe --list, --export x.xls and --export x.csv for the six
#   families, byte for byte the Linux build's output for the same options;
# - one copy at a time: a second orvantis.exe started while the first runs
#   says "Device already opened!" and exits 0 (one Wine server, one session);
# - the device notifications: the program registers its main window for the
#   HID class's arrivals and removals (the windows platform plugin, on Xvfb;
#   Wine has no USB devices to announce, so no notification arrives);
# - the installer: silent install for this user, the installed program's
#   --version, silent uninstall leaving nothing behind.
# Ends with "windows: N passed, M failed, K skipped", counting each test
# function and each check of this script once; exit code 0 when none failed.
set -uo pipefail
cd "$(dirname "$0")/.."
out=$(cd "${1:-build-windows}" && pwd)
linux=$(cd "${2:-build}" && pwd)
bin=$out/build/bin
version=$(sed -nE 's/^project\(Orvantis VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)

passed=0
failed=0
skipped=0
check() {  # name, then the command; counts it
  local name=$1
  shift
  if "$@"; then
    echo "windows: ok: $name"
    passed=$((passed + 1))
  else
    echo "windows: FAILED: $name"
    failed=$((failed + 1))
  fi
}

work=$(mktemp -d)
# A virtual X screen for the whole stage: Wine's desktop process, started with
# the prefix, draws the windows of the windows platform plugin there (the
# tests themselves run offscreen).
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.2; done
export DISPLAY=:$(cat "$work/display")
# A Wine prefix of the build's own, made afresh (wineboot: about 10 s).
export WINEPREFIX=$out/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
wineboot -i >/dev/null 2>&1
# The wine server stays up for the whole stage: one started by the first test
# would hold ctest's output pipe open until that test's time-out.
wineserver -p
wine wineboot >/dev/null 2>&1
trap 'wineserver -k 2>/dev/null; kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
# Wine hands no QT_* variable of the Unix side to Windows programs; WINEQT_x
# arrives as QT_x. QtTest logs to the debugger channel without a console.
# The offscreen plugin reads its fonts from one folder.
export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
wine=(wine)

echo "== windows: test suites under Wine"
# Counted like the Linux stages, by scripts/ctest-counts.py from ctest's JUnit
# file: each test function once, a program that did not run or did not run
# all the functions it lists (asked under Wine) as failed.
junit=$out/ctest-junit.xml
rm -f "$junit"
ctest --test-dir "$out/build" --output-on-failure --no-tests=error -j"${JOBS:-2}" --timeout 300 \
  --output-junit "$junit" --test-output-size-passed 1000000 --test-output-size-failed 1000000 2>&1 | tee "$out/ctest.log"
scripts/ctest-counts.py "$junit" --build "$out/build" | tee "$out/ctest-counts.log"
line=$(grep -E '^ctest: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$out/ctest-counts.log" | tail -n 1)
if [ -n "$line" ]; then
  read -r functions_passed functions_failed functions_skipped < <(sed -E 's/^ctest: ([0-9]+) passed, ([0-9]+) failed, ([0-9]+) skipped$/\1 \2 \3/' <<<"$line")
else
  echo "windows: FAILED: the test functions could not be counted"
  functions_passed=0 functions_failed=1 functions_skipped=0
fi

echo "== windows: the demo's files and lists, byte for byte the Linux build's"
mkdir -p "$work/linux" "$work/windows"
same_output() {  # family, what (list, xls, csv)
  local family=$1 what=$2 options=(--family "$1" --no-wire-delay --wait 0)
  if [ "$what" = list ]; then
    QT_QPA_PLATFORM=offscreen "$linux/bin/orvantis-demo" --list "${options[@]}" >"$work/linux/$family.list" || return 1
    (cd "$work/windows" && "${wine[@]}" "$bin/orvantis-demo.exe" --list "${options[@]}" >"$family.list") || return 1
    cmp "$work/linux/$family.list" "$work/windows/$family.list"
  else
    (cd "$work/linux" && QT_QPA_PLATFORM=offscreen "$linux/bin/orvantis-demo" --export "$family.$what" "${options[@]}" 2>/dev/null) || return 1
    (cd "$work/windows" && "${wine[@]}" "$bin/orvantis-demo.exe" --export "$family.$what" "${options[@]}" 2>/dev/null) || return 1
    cmp "$work/linux/$family.$what" "$work/windows/$family.$what"
  fi
}
for family in 1 2 3 4 5 6; do
  for what in list xls csv; do
    check "family $family: $what same as Linux" same_output "$family" "$what"
  done
done

echo "== windows: one copy at a time (the session's mutex)"
second_refused() {
  "${wine[@]}" "$bin/orvantis.exe" >"$work/first.log" 2>&1 &
  local first=$!
  # The first copy is up once it has read its resources and opened its
  # (offscreen) window: give it time, then check it still runs.
  local waited=0
  while [ $waited -lt 10 ] && kill -0 $first 2>/dev/null; do
    sleep 1
    waited=$((waited + 1))
  done
  kill -0 $first 2>/dev/null || { echo "the first copy ended: $(cat "$work/first.log")"; return 1; }
  timeout 120 "${wine[@]}" "$bin/orvantis.exe" >"$work/second.out" 2>"$work/second.err"
  local status=$?
  local still=0
  kill -0 $first 2>/dev/null && still=1
  kill $first 2>/dev/null
  wait $first 2>/dev/null
  echo "second copy: exit $status, stderr: $(cat "$work/second.err")"
  # A window program's stderr is a text stream: "\r\n" ends its lines.
  [ $status -eq 0 ] && tr -d '\r' <"$work/second.err" | grep -qx 'Device already opened!' && [ $still -eq 1 ]
}
check "a second orvantis.exe says \"Device already opened!\" and exits 0" second_refused

echo "== windows: device notifications (the windows platform plugin on a virtual X screen)"
# Wine announces no USB devices, so no WM_DEVICECHANGE arrives; what it shows
# is that the main window registers for the HID class's notifications and
# gets a handle back. Wine's relay log, for that one function only.
notifications_registered() {
  "${wine[@]}" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d 'user32.RegisterDeviceNotificationW' /f >/dev/null 2>&1
  local waited=0
  (cd "$bin" && env -u WINEQT_QPA_PLATFORM WINEDEBUG=+relay \
    timeout 60 "${wine[@]}" orvantis.exe >"$work/relay.log" 2>&1) &
  local program=$!
  until grep -aq 'Ret  user32.RegisterDeviceNotificationW' "$work/relay.log" 2>/dev/null || [ $waited -ge 60 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  "${wine[@]}" taskkill /f /im orvantis.exe >/dev/null 2>&1
  wait $program 2>/dev/null
  grep -a 'RegisterDeviceNotificationW' "$work/relay.log"
  grep -aqE 'Ret  user32.RegisterDeviceNotificationW\(\) retval=0*[1-9a-f][0-9a-f]*' "$work/relay.log"
}
check "the main window registers for HID arrival and removal notifications" notifications_registered

echo "== windows: the installer, silent"
silent_install() {
  local setup=$out/orvantis-$version-setup.exe
  "${wine[@]}" "$setup" /S /CurrentUser || return 1
  local installed
  installed=$(find "$WINEPREFIX/drive_c" -path '*Orvantis/orvantis.exe' | head -n 1)
  [ -n "$installed" ] || { echo "no orvantis.exe installed"; return 1; }
  local folder
  folder=$(dirname "$installed")
  local said
  said=$("${wine[@]}" "$installed" --version) || return 1
  [ "$said" = "orvantis $version" ] || { echo "--version said: $said"; return 1; }
  "${wine[@]}" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvantis' /v DisplayVersion \
    | grep -q "$version" || { echo "no DisplayVersion $version in the program list"; return 1; }
  find "$WINEPREFIX/drive_c" -path '*Start Menu/Programs/Orvantis/Orvantis demo.lnk' | grep -q . \
    || { echo "no Start-menu entry for the demo"; return 1; }
  "${wine[@]}" "$folder/uninstall.exe" /S /CurrentUser || return 1
  # The uninstaller copies itself away and goes on from there.
  local waited=0
  while [ -e "$folder" ] && [ $waited -lt 60 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  [ ! -e "$folder" ] || { echo "left behind: $(find "$folder")"; return 1; }
  ! "${wine[@]}" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvantis' >/dev/null 2>&1
}
check "installer /S installs, the program starts (--version), the uninstaller removes it" silent_install

# Like units only: a test function and a single check are each one test.
echo "windows: test functions (ctest): $functions_passed passed, $functions_failed failed, $functions_skipped skipped"
echo "windows: checks of this script: $passed passed, $failed failed"
passed=$((passed + functions_passed))
failed=$((failed + functions_failed))
skipped=$((skipped + functions_skipped))
echo "windows: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
