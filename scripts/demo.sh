#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds, and starts the program on the
# simulated instrument.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"${JOBS:-2}" --target orvantis-demo
exec build/bin/orvantis-demo "$@"
