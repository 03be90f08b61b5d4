#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds and runs every test: the normal build,
# an AddressSanitizer + UBSan build, a ThreadSanitizer build of the non-UI
# layers, and a short run of each fuzz target. Exit code: the first failure's.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
jobs=${JOBS:-2}
common=(-G Ninja -DORVANTIS_WERROR=ON)

echo "== normal build"
cmake -S . -B build "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan "${common[@]}" -DCMAKE_BUILD_TYPE=Debug "-DORVANTIS_SANITIZE=address;undefined"
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== ThreadSanitizer build (protocol, config, comm, core, simulator)"
cmake -S . -B build-tsan "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DORVANTIS_SANITIZE=thread -DORVANTIS_UI=OFF
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs"

echo "== fuzz targets"
scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
