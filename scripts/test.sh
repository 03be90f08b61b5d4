#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds and runs every test: the normal build,
# the GUI journey through its accessibility tree, the end-to-end run on the
# real HID path in a virtual machine, the installed files and the Debian
# package, a syntax check of the Windows-only files, an AddressSanitizer +
# UBSan build, a ThreadSanitizer build of the non-UI layers, and a short run
# of each fuzz target, and the Windows cross build with its tests under Wine,
# its zip and its installer. Exit code: the first failure's.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
passed=0
failed=0
# Runs ctest in a build folder and adds its counts to the totals.
run_ctest() {
  local dir=$1
  shift
  set +e
  "$@" ctest --test-dir "$dir" --output-on-failure -j"$jobs" 2>&1 | tee "$dir/ctest.log"
  local status=${PIPESTATUS[0]}
  set -e
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$dir/ctest.log" | tail -n 1)
  if [ -n "$line" ]; then
    local total fails
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    fails=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + total - fails))
    failed=$((failed + fails))
  fi
  return "$status"
}
# Runs the end-to-end run in a virtual machine on a build folder; counts its
# steps. Reported as skipped, never as passed, when it says QEMU is missing
# (exit code 77; scripts/setup.sh installs QEMU).
skipped=0
run_e2e() {
  set +e
  scripts/e2e-vm.sh "$1" 2>&1 | tee "$1/e2e.log"
  local status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -eq 77 ]; then
    skipped=$((skipped + 1))
    return 0
  fi
  local line
  line=$(grep -E '^e2e: [0-9]+ passed, [0-9]+ failed' "$1/e2e.log" | tail -n 1)
  if [ -n "$line" ]; then
    passed=$((passed + $(sed -E 's/^e2e: ([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.*, ([0-9]+) failed.*/\1/' <<<"$line")))
  else
    failed=$((failed + 1))
  fi
  return "$status"
}
# Runs a checking script (the GUI journey, the package test, ...); counts as one test.
run_check() {
  set +e
  "$@"
  local status=$?
  set -e
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
  return "$status"
}
jobs=${JOBS:-2}
common=(-G Ninja -DORVANTIS_WERROR=ON)

echo "== normal build"
cmake -S . -B build "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
run_ctest build

echo "== GUI journey: orvantis-demo under Xvfb, driven through the accessibility tree"
run_check scripts/journey.sh build

echo "== end-to-end: the virtual instrument on the real Linux HID path, in a virtual machine"
run_e2e build

echo "== installed files, desktop entry, metainfo; the Debian package: lintian, apt-get install in a fresh root"
run_check scripts/package-test.sh build

echo "== Windows-only files: syntax check with MinGW-w64"
run_check scripts/windows-check.sh

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan "${common[@]}" -DCMAKE_BUILD_TYPE=Debug "-DORVANTIS_SANITIZE=address;undefined"
cmake --build build-asan -j"$jobs"
run_ctest build-asan env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

echo "== ThreadSanitizer build (protocol, config, comm, core, simulator)"
cmake -S . -B build-tsan "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DORVANTIS_SANITIZE=thread -DORVANTIS_UI=OFF
cmake --build build-tsan -j"$jobs"
run_ctest build-tsan env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"

echo "== fuzz targets"
scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

echo "== Windows: cross build with MinGW-w64, its tests under Wine, the zip and the installer"
run_windows() {
  rm -f build-windows/windows.log
  set +e
  scripts/windows-build.sh build-windows && scripts/windows-test.sh build-windows build 2>&1 | tee build-windows/windows.log
  local status=$?
  set -e
  local line
  line=$(grep -E '^windows: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped' build-windows/windows.log 2>/dev/null | tail -n 1)
  if [ -n "$line" ]; then
    passed=$((passed + $(sed -E 's/^windows: ([0-9]+) passed.*/\1/' <<<"$line")))
    failed=$((failed + $(sed -E 's/.*, ([0-9]+) failed.*/\1/' <<<"$line")))
    skipped=$((skipped + $(sed -E 's/.*, ([0-9]+) skipped.*/\1/' <<<"$line")))
  else
    failed=$((failed + 1))
  fi
  return "$status"
}
run_windows

echo "tests: $passed passed, $failed failed$([ "$skipped" -eq 0 ] || echo ", $skipped skipped")"
