#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given seconds
# (default 20) on a copy of its committed seed corpus. Any crash, leak or sanitizer
# report fails the target. Last line: "fuzz: N passed, M failed" (one per target).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DORVANTIS_WERROR=ON -DORVANTIS_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"${JOBS:-2}" --target orvantis_fuzzers

passed=0
failed=0
for target in build-fuzz/bin/fuzz_*; do
  name=$(basename "$target")
  corpus=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "-- $name (${seconds}s)"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "$corpus" 2>"build-fuzz/$name.log"; then
    tail -n 60 "build-fuzz/$name.log"
    failed=$((failed + 1))
  else
    grep -E 'stat::number_of_executed_units' "build-fuzz/$name.log" || true
    passed=$((passed + 1))
  fi
  rm -rf "$corpus"
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
