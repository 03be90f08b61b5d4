#!/usr/bin/env bash
# The Windows build on the real HID path, under Wine, in the throw-away
# virtual machine of scripts/e2e-vm.sh: orvantis-virtual-instrument makes the
# simulated instrument a hidraw node through uhid, Wine's winebus driver
# passes the node to Windows programs, and orvantis-cli.exe reads it through
# hidapi's Windows backend, Wine's hid.dll and hidclass.
#
#   scripts/e2e-wine-hid.sh [BUILD [WINDOWS_BUILD]]    # build, build-windows
#
# BUILD: a Linux build folder with orvantis and orvantis-virtual-instrument
# built; WINDOWS_BUILD: the folder of scripts/windows-build.sh (orvantis-cli.exe
# and what it loads in WINDOWS_BUILD/build/bin).
#
# hidapi's Windows backend does not start on Wine 8.0 as it is: cfgmgr32.dll
# lacks CM_Get_Device_Interface_PropertyW and has only a stub for
# CM_Get_Device_Interface_ListW. tools/wine-hid/cfgmgr32_shim.c provides
# them; it is built here with MinGW and put beside orvantis-cli.exe in a copy of
# the program's folder, for this run only.
#
# In the machine (tests/e2e/wine_hid_steps.sh): the udev daemon, the Wine
# prefix made here, then for families 1 and 4 (each instrument plugged in
# while Wine runs, with the USB wire timing) --list and --export (xls, csv) by
# orvantis-cli.exe compared with the Linux program's on the same node, and an
# export from a meter unplugged in the middle of the read, failing as the
# Linux program fails. Prints the machine's console, one line per step, and
# "e2e-wine-hid: N passed, M failed". Exit code: 0 when every step passed, 1
# otherwise, 77 when QEMU, cpio, udev, Wine, MinGW or the Windows build is
# missing (nothing ran). It takes about 5 minutes under software emulation,
# most of it Wine starting each program.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
windows_build=${2:-build-windows}
SKIPPED=77
skip() {
  echo "e2e-wine-hid: skipped, $*"
  exit "$SKIPPED"
}

for tool in qemu-system-x86_64 cpio udevadm x86_64-w64-mingw32-gcc; do
  command -v "$tool" > /dev/null || skip "$tool is not installed"
done
# Debian's wine64: the loader and the server at Debian's paths.
wine_lib=/usr/lib/x86_64-linux-gnu/wine
for file in /usr/lib/wine/wine64 /usr/lib/wine/wineserver64 "$wine_lib/x86_64-unix/winebus.so" /usr/share/wine/wine.inf; do
  [ -e "$file" ] || skip "$file is missing (Debian's wine64)"
done
windows_bin=$windows_build/build/bin
[ -f "$windows_bin/orvantis-cli.exe" ] && [ -f "$windows_bin/libhidapi.dll" ] && [ -f "$windows_bin/platforms/qoffscreen.dll" ] ||
  skip "no Windows build in $windows_build (scripts/windows-build.sh)"
for program in orvantis orvantis-virtual-instrument; do
  [ -x "$build/bin/$program" ] || { echo "e2e-wine-hid: $build/bin/$program is missing (build $build first)" >&2; exit 1; }
done

work=$build/vm
tools/vm/image.sh "$work"

# The Windows program's folder as shipped (the program, the DLLs, Qt's
# plugins, the resources), without the test programs, and the stand-in.
stage=$(cd "$work" && pwd)/wine-hid
rm -rf "$stage"
mkdir -p "$stage/windows"
(cd "$windows_bin" && find . -maxdepth 1 -type f \( -name '*.dll' -o -name orvantis-cli.exe \) -print0 |
  xargs -0 cp -t "$stage/windows/")
for folder in platforms styles imageformats translations config image ui; do
  [ ! -d "$windows_bin/$folder" ] || cp -r "$windows_bin/$folder" "$stage/windows/"
done
x86_64-w64-mingw32-gcc -O2 -Wall -Wextra -Werror -shared -o "$stage/windows/cfgmgr32.dll" \
  tools/wine-hid/cfgmgr32_shim.c tools/wine-hid/cfgmgr32_shim.def -lsetupapi
x86_64-w64-mingw32-strip "$stage/windows/cfgmgr32.dll"

# The Wine prefix, made here (wineboot takes minutes under the machine's
# software emulation, seconds here) with a home folder of its own, and
# carried in as an archive: its drive links (z: is /) must stay links.
prefix=$stage/prefix
(
  export WINEPREFIX=$prefix HOME=$stage/home WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$HOME"
  wineboot -i > "$stage/wineboot.log" 2>&1 || { cat "$stage/wineboot.log" >&2; exit 1; }
  # winebus starts its udev bus (hidraw nodes, evdev nodes) only when SDL is
  # switched off or fails to start; evdev nodes are left out.
  winebus='HKLM\System\CurrentControlSet\Services\winebus'
  wine reg add "$winebus" /v "Enable SDL" /t REG_DWORD /d 0 /f > /dev/null
  wine reg add "$winebus" /v DisableInput /t REG_DWORD /d 1 /f > /dev/null
  wineserver -w
)
tar -C "$prefix" -cf "$stage/prefix.tar" .
rm -rf "$prefix" "$stage/home"

offscreen=$(find /usr/lib -path '*/qt6/plugins/platforms/libqoffscreen.so' | head -n 1)
[ -n "$offscreen" ] || { echo "e2e-wine-hid: Qt's offscreen platform plugin is missing" >&2; exit 1; }
fonts=/usr/share/fonts/truetype/dejavu
[ -d "$fonts" ] || skip "$fonts is missing (fonts-dejavu-core)"

# Wine's Windows side is about 640 MB and the prefix as much again: both live
# in the machine's memory. glibc loads libgcc_s when a thread ends, and Wine
# loads FreeType: neither is seen by ldd.
console=$work/wine-hid-console.log
started=$(date +%s)
set +e
VM_TCG_CPU=max,-smap tools/vm/run.sh -w "$work" -t 900 -m 6144 \
  -x "$build/bin/orvantis=/usr/bin/orvantis" \
  -x "$build/bin/orvantis-virtual-instrument=/usr/bin/orvantis-virtual-instrument" \
  -f "$build/bin/config=/usr/bin/config" -f "$build/bin/image=/usr/bin/image" -f "$build/bin/ui=/usr/bin/ui" \
  -f "$offscreen" -f "$fonts" -f /etc/fonts \
  -f /usr/lib/wine -f "$wine_lib" -f /usr/share/wine \
  -f "$(realpath /lib/x86_64-linux-gnu/libgcc_s.so.1)=/lib/x86_64-linux-gnu/libgcc_s.so.1" \
  -f "$(realpath /usr/lib/x86_64-linux-gnu/libfreetype.so.6)=/usr/lib/x86_64-linux-gnu/libfreetype.so.6" \
  -f "$stage/prefix.tar=/opt/wineprefix.tar" \
  -f "$stage/windows=/opt/orvantis-windows" \
  tests/e2e/wine_hid_steps.sh | tee "$console"
status=${PIPESTATUS[0]}
set -e

passed=$(grep -c '^e2e-step: PASS' "$console" || true)
failed=$(grep -c '^e2e-step: FAIL' "$console" || true)
echo
grep '^e2e-step:' "$console" || true
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  echo "e2e-wine-hid: the machine ended with status $status before its steps were done"
  failed=1
fi
echo "e2e-wine-hid: $((passed)) passed, $((failed)) failed ($(($(date +%s) - started)) s in the machine)"
[ "$failed" -eq 0 ]
