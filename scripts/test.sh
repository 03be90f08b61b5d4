#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds and runs every test: the normal build,
# the GUI journey through its accessibility tree, the end-to-end run on the
# real HID path in a virtual machine, the installed files and the Debian
# package, a syntax check of the Windows-only files, an AddressSanitizer +
# UBSan build, a ThreadSanitizer build of the non-UI layers, a short run
# of each fuzz target, and the Windows build (cross-built with MinGW-w64 from
# the kit in ../shared/windows-kit/) with its tests under Wine.
#
# Every stage runs whatever an earlier one did. A stage's output goes to the
# terminal and to test-logs/<stage>.log. Its counts are taken from the last line
# of its output of the form "<name>: N passed, M failed[, K skipped]"; a stage
# without such a line counts as one test (exit 0: passed, 77: skipped, else
# failed), and a stage that exits non-zero always counts at least one failure;
# a stage whose line counts nothing at all counts as failed (skipped when it
# exits 77).
# A stage that needs a build folder whose build failed counts as failed.
# The test stages count through scripts/ctest-counts.py (its rules are in its
# docstring), which the first stage checks on planted faults.
# The end of the output lists the stages with their counts, and under a stage
# that failed, the failures its log names. The last line is
# "tests: N passed, M failed, K skipped"; the exit code is 1 when M > 0.
#
#   TEST_ONLY=REGEX scripts/test.sh   runs only the stages whose names match
#   JOBS=N, FUZZ_SECONDS=S            build jobs (2), seconds per fuzz target (20)
set -uo pipefail
cd "$(dirname "$0")/.."

export QT_QPA_PLATFORM=offscreen
jobs=${JOBS:-2}
logs=$PWD/test-logs
mkdir -p "$logs"
passed=0
failed=0
skipped=0
SKIPPED=77
summary=()

# stage NAME COMMAND...: runs one stage and adds its counts to the totals.
stage() {
  local name=$1
  shift
  if [ -n "${TEST_ONLY:-}" ] && ! grep -qE "$TEST_ONLY" <<<"$name"; then
    echo "== $name: not selected by TEST_ONLY"
    return 0
  fi
  local log="$logs/$(tr -c 'A-Za-z0-9_\n-' '_' <<<"$name").log"
  echo
  echo "== $name"
  local started status
  started=$(date +%s)
  ("$@") 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  local p=0 f=0 s=0 line
  line=$(grep -E '^[A-Za-z0-9_ -]+: [0-9]+ passed, [0-9]+ failed' "$log" | grep -v '^Totals:' | tail -n 1)
  if [ -n "$line" ]; then
    p=$(sed -E 's/^[^:]*: ([0-9]+) passed.*/\1/' <<<"$line")
    f=$(sed -E 's/^[^:]*: [0-9]+ passed, ([0-9]+) failed.*/\1/' <<<"$line")
    if grep -qE ', [0-9]+ skipped' <<<"$line"; then
      s=$(sed -E 's/.*, ([0-9]+) skipped.*/\1/' <<<"$line")
    fi
    if [ "$status" -ne 0 ] && [ "$status" -ne "$SKIPPED" ] && [ "$f" -eq 0 ]; then
      f=1
    fi
    if [ $((p + f + s)) -eq 0 ] && [ "$status" -eq "$SKIPPED" ]; then
      s=1
    elif [ $((p + f + s)) -eq 0 ]; then
      echo "== $name: counted nothing"
      f=1
    fi
  elif [ "$status" -eq 0 ]; then
    p=1
  elif [ "$status" -eq "$SKIPPED" ]; then
    s=1
  else
    f=1
  fi
  passed=$((passed + p))
  failed=$((failed + f))
  skipped=$((skipped + s))
  local counted="$p passed, $f failed, $s skipped, exit $status ($(($(date +%s) - started)) s)"
  echo "== $name: $counted"
  summary+=("$name: $counted")
  if [ "$f" -gt 0 ]; then
    # What failed, by name, so that the end of the output says it.
    local what
    what=$(grep -E '^(failed: |FAIL!|[a-z0-9-]+: FAILED|e2e-step: FAIL)' "$log" | head -n 20 | sed 's/^/  /')
    summary+=("${what:-  (no failure named in $log)}")
  fi
}

# needs DIR COMMAND...: runs COMMAND only when the last build of DIR succeeded.
needs() {
  local dir=$1
  shift
  if [ ! -e "$dir/.build-ok" ]; then
    echo "the build in $dir failed or did not run"
    return 1
  fi
  "$@"
}

# build_tree DIR CMAKE-OPTIONS...: configures and builds DIR; marks it built.
build_tree() {
  local dir=$1
  shift
  rm -f "$dir/.build-ok"
  local launcher=()
  if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$dir" -G Ninja -DORVANTIS_WERROR=ON "${launcher[@]}" "$@" &&
    cmake --build "$dir" -j"$jobs" &&
    touch "$dir/.build-ok"
}

# ctest_counted DIR [ENV...]: runs the tests of DIR and prints their counts
# (scripts/ctest-counts.py): every QtTest function and every other test counts
# once; a test that did not run, or a QtTest program that did not run all the
# functions it lists, counts as failed. No tests at all is an error.
ctest_counted() {
  local dir=$1
  shift
  local junit=$dir/ctest-junit.xml
  rm -f "$junit"
  env "$@" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" --output-junit "$PWD/$junit" \
    --test-output-size-passed 1000000 --test-output-size-failed 1000000
  local status=$?
  env "$@" scripts/ctest-counts.py "$junit" --build "$dir" || return 1
  return "$status"
}

stage "setup" scripts/setup.sh
stage "counting script: planted faults" scripts/tests/test_ctest_counts.py

stage "normal build" build_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage "normal tests" needs build ctest_counted build

stage "GUI journey: orvantis-demo under Xvfb, driven through the accessibility tree" \
  needs build scripts/journey.sh build

stage "end-to-end: the virtual instrument on the real Linux HID path, in a virtual machine" \
  needs build scripts/e2e-vm.sh build

stage "installed files, desktop entry, metainfo; the Debian package" \
  needs build scripts/package-test.sh build

stage "Windows-only files: syntax check with MinGW-w64" scripts/windows-check.sh

stage "AddressSanitizer + UndefinedBehaviorSanitizer build" \
  build_tree build-asan -DCMAKE_BUILD_TYPE=Debug "-DORVANTIS_SANITIZE=address;undefined"
stage "AddressSanitizer + UndefinedBehaviorSanitizer tests" \
  needs build-asan ctest_counted build-asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

stage "ThreadSanitizer build (protocol, config, comm, core, simulator)" \
  build_tree build-tsan -DCMAKE_BUILD_TYPE=Debug -DORVANTIS_SANITIZE=thread -DORVANTIS_UI=OFF
stage "ThreadSanitizer tests" \
  needs build-tsan ctest_counted build-tsan \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"

stage "fuzz targets" scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

# windows_build: the cross build, its zip and its installer; marks it built.
windows_build() {
  rm -f build-windows/.build-ok
  scripts/windows-build.sh build-windows && touch build-windows/.build-ok
}
stage "Windows: cross build, zip and installer" windows_build
stage "Windows: tests under Wine" needs build-windows scripts/windows-test.sh build-windows build

# once_more COMMAND...: runs COMMAND, and once more when it fails (not when it
# is skipped); both runs stay in the log, and a pass on the second run says so.
# For the Windows HID run only: Wine's HID bus has been seen, once, not to
# offer a node that came back under the name it had before.
once_more() {
  "$@"
  local status=$?
  if [ "$status" -eq 0 ] || [ "$status" -eq "$SKIPPED" ]; then
    return "$status"
  fi
  echo "== failed (exit $status); the whole run once more:"
  "$@"
  status=$?
  [ "$status" -eq 0 ] && echo "== passed on the second run (the first one failed: see above)"
  return "$status"
}
stage "Windows on the real HID path: orvantis-cli.exe under Wine, in the virtual machine" \
  needs build needs build-windows once_more scripts/e2e-wine-hid.sh build build-windows

echo
echo "== stages"
printf '%s\n' "${summary[@]}"
echo
echo "tests: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
