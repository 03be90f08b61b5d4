#!/usr/bin/env bash
# The end-to-end run on the real Linux HID path, in one throw-away virtual
# machine (QEMU, Debian's kernel with its hid, hid-generic and uhid drivers):
# orvantis-virtual-instrument makes the simulated instrument a real HID
# device, and the program's own code reaches it through hidapi and hidraw.
#
#   scripts/e2e-vm.sh [BUILD]    BUILD: a built build folder (default: build)
#
# In the machine (tests/e2e/vm_steps.sh): the transport, identity, settings,
# whole reads of families 1, 4 and 6, a corrupt reply and a stall, an unplug
# in the middle of a read and the hot-plug monitor (tst_e2e_hidapi); the
# window reaching ready and reading every record (tst_e2e_window); the real
# program run by a user who may not open the node; the benchmark (bench_uhid);
# then, with Debian's udev daemon started, the live udev monitor
# (tst_udev_monitor, none of it skipped) and the window's hot-plug through
# the daemon's events.
#
# The machine's image is built from Debian packages by tools/vm/image.sh into
# BUILD/vm and kept there. Prints the machine's console, then one line per
# step and, last, "e2e: N passed, M failed". Exit code: 0 when every step
# passed, 1 otherwise, 77 when QEMU, cpio or udev is missing (nothing ran).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
SKIPPED=77

for tool in qemu-system-x86_64 cpio udevadm; do
  if ! command -v "$tool" > /dev/null; then
    echo "e2e: skipped, $tool is not installed (scripts/setup.sh installs it)"
    exit "$SKIPPED"
  fi
done
for program in orvantis orvantis-virtual-instrument tst_e2e_hidapi tst_e2e_window tst_udev_monitor bench_uhid; do
  [ -x "$build/bin/$program" ] || { echo "e2e: $build/bin/$program is missing (build $build first)" >&2; exit 1; }
done

work=$build/vm
tools/vm/image.sh "$work"

# The installed tree (programs, resources, udev rule) is the machine's /usr;
# the test programs go beside the programs, so that they find the resources
# and the virtual instrument the way an installed program does.
rm -rf "$work/install"
cmake --install "$build" --prefix "$work/install/usr" --strip > /dev/null
offscreen=$(find /usr/lib -path '*/qt6/plugins/platforms/libqoffscreen.so' | head -n 1)
[ -n "$offscreen" ] || { echo "e2e: Qt's offscreen platform plugin is missing" >&2; exit 1; }

console=$work/console.log
started=$(date +%s)
set +e
tools/vm/run.sh -w "$work" -t 420 \
  -f "$work/install/usr=/usr" -f "$offscreen" \
  -x "$build/bin/tst_e2e_hidapi=/usr/bin/tst_e2e_hidapi" \
  -x "$build/bin/tst_e2e_window=/usr/bin/tst_e2e_window" \
  -x "$build/bin/tst_udev_monitor=/usr/bin/tst_udev_monitor" \
  -x "$build/bin/bench_uhid=/usr/bin/bench_uhid" \
  tests/e2e/vm_steps.sh | tee "$console"
status=${PIPESTATUS[0]}
set -e

passed=$(grep -c '^e2e-step: PASS' "$console" || true)
failed=$(grep -c '^e2e-step: FAIL' "$console" || true)
echo
grep '^e2e-step:' "$console" || true
grep -E '^uhid_[a-z_]+=' "$console" || true
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  echo "e2e: the machine ended with status $status before its steps were done"
  failed=1
fi
echo "e2e: $((passed)) passed, $((failed)) failed ($(($(date +%s) - started)) s in the machine)"
[ "$failed" -eq 0 ]
