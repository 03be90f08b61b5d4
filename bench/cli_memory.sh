#!/bin/sh
# The command line's peak memory for the largest memory the demo simulates
# (200,000 records, family 4), per format, with /usr/bin/time -v; and the
# same demo's --list, which holds the simulated meter alone: what an export
# adds is the difference; and each export's wall time, with JSON's over
# CSV's (goal: at most 1.3). One line of name=value pairs (kB, seconds).
#
#   bench/cli_memory.sh [BUILD]
set -eu
build=${1:-build}
demo=$build/bin/orvantis-demo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
peak() {
    /usr/bin/time -f '%M %e' -o "$work/time" "$@" >/dev/null
    cut -d ' ' -f 1 "$work/time"
}
seconds() { cut -d ' ' -f 2 "$work/time"; }
meter="--records 200000 --family 4 --no-wire-delay"
# shellcheck disable=SC2086
sim=$(peak "$demo" --list $meter)
line="cli_200k_meter_alone_kb=$sim"
for format in json csv xls; do
    # shellcheck disable=SC2086
    kb=$(peak "$demo" --export "$work/out.$format" --quiet $meter)
    s=$(seconds)
    eval "s_$format=$s"
    line="$line cli_200k_${format}_peak_kb=$kb cli_200k_${format}_added_kb=$((kb - sim)) cli_200k_${format}_s=$s"
done
# shellcheck disable=SC2154
line="$line cli_200k_json_over_csv_ratio=$(awk -v j="$s_json" -v c="$s_csv" 'BEGIN { printf "%.2f", j / c }')"
echo "$line"
