#!/bin/sh
# The command line's peak memory for the largest memory the demo simulates
# (200,000 records, family 4), per format, with /usr/bin/time -v; and the
# same demo's --list, which holds the simulated meter alone: what an export
# adds is the difference. One line of name=value pairs (kB, seconds).
#
#   bench/cli_memory.sh [BUILD]
set -eu
build=${1:-build}
demo=$build/bin/orvantis-demo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
peak() {
    /usr/bin/time -v "$@" 2>"$work/time" >/dev/null
    sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time"
}
meter="--records 200000 --family 4 --no-wire-delay"
# shellcheck disable=SC2086
sim=$(peak "$demo" --list $meter)
line="cli_200k_meter_alone_kb=$sim"
for format in json csv xls; do
    # shellcheck disable=SC2086
    kb=$(peak "$demo" --export "$work/out.$format" --quiet $meter)
    line="$line cli_200k_${format}_peak_kb=$kb cli_200k_${format}_added_kb=$((kb - sim))"
done
echo "$line"
