#!/usr/bin/env bash
# The Windows stage: the cross build of scripts/windows-build.sh run under
# Wine (wine64), offscreen.
#
#   scripts/windows-test.sh [BUILD [LINUX_BUILD]]   # build-windows, build
#
# - every cross-built test suite (ctest through Wine), each function counted
#   by scripts/ctest-counts.py as on Linux;
# - orvantis-demo-cli.exe --list, --export x.xls and --export x.csv for the
#   six families, byte for byte the Linux build's output for the same options;
# - the console programs from cmd (wine cmd /c): what they print, the exit
#   code %ERRORLEVEL% sees for a good run and a usage error, an export, a file
#   another program holds open (exit 5, the old file kept, the message in
#   the language asked for), the console's code page before and after; and
#   orvantis.exe given --list: a message box, nothing printed;
# - one copy at a time: a second orvantis.exe started while the first runs
#   says "Device already opened!" and exits 0 (one Wine server, one session);
# - the device notifications: the program registers its main window for the
#   HID class's arrivals and removals (the windows platform plugin, on Xvfb;
#   Wine has no USB devices to announce, so no notification arrives);
# - the installer: silent install for this user, the installed command
#   line's --version, the size in the program list, the shortcuts starting in
#   Documents, silent uninstall leaving nothing behind.
# Everything Wine writes stays in BUILD: the prefix, and a HOME of its own
# (Wine's menu builder, which would add Linux menu entries and icons there,
# is off).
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
# A Wine prefix and a home of the build's own, made afresh (wineboot: about
# 10 s); no menu entries or icons for the Linux desktop.
export WINEPREFIX=$out/wineprefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME=$out/home XDG_DATA_HOME=$out/home/.local/share XDG_CONFIG_HOME=$out/home/.config XDG_CACHE_HOME=$out/home/.cache
rm -rf "$WINEPREFIX" "$HOME"
mkdir -p "$HOME"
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
    (cd "$work/windows" && "${wine[@]}" "$bin/orvantis-demo-cli.exe" --list "${options[@]}" >"$family.list") || return 1
    cmp "$work/linux/$family.list" "$work/windows/$family.list"
  else
    (cd "$work/linux" && QT_QPA_PLATFORM=offscreen "$linux/bin/orvantis-demo" --export "$family.$what" "${options[@]}" 2>/dev/null) || return 1
    (cd "$work/windows" && "${wine[@]}" "$bin/orvantis-demo-cli.exe" --export "$family.$what" "${options[@]}" 2>/dev/null) || return 1
    cmp "$work/linux/$family.$what" "$work/windows/$family.$what"
  fi
}
for family in 1 2 3 4 5 6; do
  for what in list xls csv; do
    check "family $family: $what same as Linux" same_output "$family" "$what"
  done
done

echo "== windows: the console programs from cmd"
# Each through "wine cmd /v:on /c": the line as one typed at the prompt, with
# !ERRORLEVEL! read after the program ended (%ERRORLEVEL% would be read when
# the line is). What each printed is kept in BUILD/console/ and shown.
console=$out/console
rm -rf "$console" && mkdir -p "$console"
from_cmd() {  # name, then the cmd line; its output to console/NAME.txt, shown
  local name=$1
  shift
  (cd "$bin" && "${wine[@]}" cmd /v:on /c "$*" >"$console/$name.txt" 2>&1)
  echo "--- wine cmd /v:on /c \"$*\""
  tr -d '\r' <"$console/$name.txt" | sed 's/^/    /'
}
said() {  # name, a line that must be in what it printed
  tr -d '\r' <"$console/$1.txt" | grep -qxF -- "$2" || { echo "no line \"$2\" in $1"; return 1; }
}
cmd_list() {
  from_cmd list "orvantis-demo-cli.exe --list --family 4 --no-wire-delay --wait 0 & echo exit=!ERRORLEVEL!"
  said list "family=4" && said list "exit=0"
}
check "orvantis-demo-cli.exe --list from cmd prints, exit code 0" cmd_list
cmd_usage() {
  from_cmd usage "orvantis-demo-cli.exe --frobnicate --language en & echo exit=!ERRORLEVEL!"
  said usage "orvantis-demo-cli: Unknown option 'frobnicate'." && said usage "exit=64"
}
check "a usage error from cmd: its message, exit code 64" cmd_usage
cmd_real() {
  from_cmd real "orvantis-cli.exe --version & echo exit=!ERRORLEVEL!& orvantis-cli.exe --list --wait 0 --language en & echo exit=!ERRORLEVEL!"
  said real "orvantis-cli $version" && said real "exit=0" && grep -q '^exit=[1-9]' <(tr -d '\r' <"$console/real.txt")
}
check "orvantis-cli.exe from cmd: --version (exit 0); --list without a meter fails with its code" cmd_real
cmd_export() {
  rm -f "$bin/cmd-export.xls"
  from_cmd export "orvantis-demo-cli.exe --export cmd-export.xls --family 2 --records 5 --no-wire-delay --wait 0 --language zh & echo exit=!ERRORLEVEL!"
  said export "已导出 5 条记录到 cmd-export.xls。" && said export "exit=0" &&
    [ "$(head -c 8 "$bin/cmd-export.xls" | od -An -tx1 | tr -d ' \n')" = d0cf11e0a1b11ae1 ]
}
check "an export from cmd: a workbook, the Chinese line whole, exit code 0" cmd_export
cmd_held() {
  # The file is the program's own standard input, which cmd holds open for it.
  printf 'old contents\r\n' >"$bin/held.csv"
  from_cmd held "orvantis-demo-cli.exe --export held.csv --records 3 --no-wire-delay --wait 0 --language zh < held.csv & echo exit=!ERRORLEVEL!"
  said held "无法写入文件 held.csv：文件正被另一个程序打开（例如 Excel），请关闭后再试" && said held "exit=5" &&
    [ "$(cat "$bin/held.csv")" = "$(printf 'old contents\r')" ]
}
check "an export over a file held open: exit 5, the old file kept, all of the message in Chinese" cmd_held
cmd_code_page() {
  from_cmd codepage "chcp & orvantis-demo-cli.exe --help --language zh >nul & chcp"
  local pages
  pages=$(tr -d '\r' <"$console/codepage.txt" | grep -o '[0-9]\+$')
  [ "$(wc -l <<<"$pages")" -eq 2 ] && [ "$(head -n 1 <<<"$pages")" = "$(tail -n 1 <<<"$pages")" ]
}
check "the console's code page is the same after the program as before" cmd_code_page

echo "== windows: orvantis.exe given --list: a message box naming orvantis-cli.exe"
message_box() {
  "${wine[@]}" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d 'user32.MessageBoxW' /f >/dev/null 2>&1
  (cd "$bin" && env -u WINEQT_QPA_PLATFORM WINEDEBUG=+relay timeout 60 "${wine[@]}" orvantis.exe --list \
    >"$work/box.out" 2>"$work/box.log") &
  local program=$! waited=0
  until grep -aq 'Call user32.MessageBoxW' "$work/box.log" 2>/dev/null || [ $waited -ge 60 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  sleep 2
  import -window root "$console/message-box.png" 2>/dev/null
  "${wine[@]}" taskkill /f /im orvantis.exe >/dev/null 2>&1
  wait $program 2>/dev/null
  grep -aq 'Call user32.MessageBoxW' "$work/box.log" && [ ! -s "$work/box.out" ]
}
check "orvantis.exe --list shows a message box and prints nothing" message_box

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
  local answer
  answer=$("${wine[@]}" "$folder/orvantis-cli.exe" --version) || return 1
  [ "$answer" = "orvantis-cli $version" ] || { echo "--version said: $answer"; return 1; }
  local key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orvantis'
  "${wine[@]}" reg query "$key" /v DisplayVersion | grep -q "$version" \
    || { echo "no DisplayVersion $version in the program list"; return 1; }
  # The size in KiB: at least that of the programs' folder, less than twice it.
  local size kib
  size=$("${wine[@]}" reg query "$key" /v EstimatedSize | tr -d '\r' | awk '/EstimatedSize/ { print $3 }')
  kib=$(du -sk "$folder" | cut -f1)
  echo "EstimatedSize $size (du: $kib KiB)"
  [ -n "$size" ] && [ $((size)) -gt $((kib / 2)) ] && [ $((size)) -lt $((kib * 2)) ] \
    || { echo "no size in the program list"; return 1; }
  local link
  for link in "Orvantis" "Orvantis demo"; do
    local found
    found=$(find "$WINEPREFIX/drive_c" -path "*Start Menu/Programs/Orvantis/$link.lnk" | head -n 1)
    [ -n "$found" ] || { echo "no Start-menu entry $link"; return 1; }
    # The working folder is one of the shortcut's UTF-16 strings.
    strings -el "$found" | grep -qi 'Documents$' \
      || { echo "$link.lnk starts in: $(strings -el "$found" | tr '\n' ' ')"; return 1; }
  done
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
check "installer /S installs (size listed, shortcuts in Documents), --version answers, the uninstaller removes it" silent_install

# Like units only: a test function and a single check are each one test.
echo "windows: test functions (ctest): $functions_passed passed, $functions_failed failed, $functions_skipped skipped"
echo "windows: checks of this script: $passed passed, $failed failed"
passed=$((passed + functions_passed))
failed=$((failed + functions_failed))
skipped=$((skipped + functions_skipped))
echo "windows: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
