#!/bin/sh
# The nightly job of the README, run exactly as written there, over four
# nights against the demo's meter: 40, 55, 10 and 12 records, the memory
# cleared after the second night. Every record of every memory must be
# exported exactly once, each in the run after it was stored. The manual
# page must show the same script.
#
#   nightly_recipe.sh DEMO README MANUAL
set -u
demo=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readme=$2
manual=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The script: the README's block that starts "#!/bin/sh" then "# meter-nightly".
awk 'prev == "      #!/bin/sh" && $0 ~ /^      # meter-nightly/ { on = 1; print "#!/bin/sh" }
     on && $0 == "" { exit }
     on { print substr($0, 7) }
     { prev = $0 }' "$readme" >"$work/meter-nightly"
grep -q -- '--from' "$work/meter-nightly" || fail "no nightly script in $readme"
# The manual page's copy, roff escapes undone.
awk '/meter\\-nightly: / { on = 1; print "#!/bin/sh" }
     on && /^\.fi/ { exit }
     on { print }' "$manual" | sed 's/\\-/-/g' >"$work/manual-nightly"
cmp -s "$work/meter-nightly" "$work/manual-nightly" ||
    fail "the manual page's script differs from the README's: $(diff "$work/meter-nightly" "$work/manual-nightly")"

# The meter of each night is the demo's with that many records; `date` names
# the night.
mkdir -p "$work/bin" "$work/home/meter"
cat >"$work/bin/orvantis" <<EOF
#!/bin/sh
exec "$demo" --family 4 --records "\$(cat "$work/records")" --no-wire-delay --language en "\$@"
EOF
cat >"$work/bin/date" <<EOF
#!/bin/sh
cat "$work/night"
EOF
chmod +x "$work/bin/orvantis" "$work/bin/date" "$work/meter-nightly"

# The rows of a JSON export, one per line as the program writes them.
rows() { sed -n 's/^ *\({"number":.*}\),\{0,1\}$/\1/p' "$1"; }

night=0
for records in 40 55 10 12; do
    night=$((night + 1))
    echo "$records" >"$work/records"
    echo "night$night" >"$work/night"
    HOME="$work/home" PATH="$work/bin:$PATH" "$work/meter-nightly" 2>"$work/err" ||
        fail "night $night: exit $? ($(cat "$work/err"))"
    # What the meter held that night, read whole.
    "$work/bin/orvantis" --export "$work/whole.json" --quiet || fail "night $night: the whole read failed"
    case $night in
    1) first=1 ;;  # everything
    2) first=41 ;; # what came after night 1
    3) first=1 ;;  # cleared: everything again
    4) first=11 ;;
    esac
    exported="$work/home/meter/night$night.json"
    [ -f "$exported" ] || fail "night $night: no file $exported ($(ls "$work/home/meter"))"
    rows "$work/whole.json" | tail -n "+$first" >"$work/expected"
    rows "$exported" >"$work/got"
    [ "$(wc -l <"$work/expected")" -eq $((records - first + 1)) ] || fail "night $night: the whole read's rows"
    cmp -s "$work/expected" "$work/got" ||
        fail "night $night: rows $first..$records expected, got numbers $(grep -o '"number":[0-9]*' "$work/got" | cut -d: -f2 | tr '\n' ' ')"
    [ "$(cat "$work/home/meter/next")" = $((records + 1)) ] || fail "night $night: next is $(cat "$work/home/meter/next")"
    echo "night $night: $records records, rows $first..$records exported"
done
echo "PASS"
