#!/usr/bin/env bash
# Checks what a user installs: `cmake --install` of a build folder into a
# staging root (every file where it belongs, the desktop entry and the
# metainfo validated), the Debian package made from it by CPack (its fields,
# lintian), and that package installed with apt-get into a fresh minimal
# Debian root, where the programs run.
#
#   scripts/package-test.sh [BUILD]     BUILD: a built folder, default build
#
# Everything it makes stays in BUILD/package/: the staging root, the
# package, lintian's report. The Debian root is made by mmdebstrap in a
# temporary folder and removed by it; it needs root and Debian's archive.
# Exit code 0 when every check passed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build}")
out=$build/package
fail() {
  echo "package: FAILED: $*" >&2
  exit 1
}
rm -rf "$out"
mkdir -p "$out"

echo "package: cmake --install into a staging root"
stage=$out/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$out/install.log"
app_id=$(sed -n 's/^ORVANTIS_APP_ID:[A-Z]*=//p' "$build/CMakeCache.txt")
expected=(
  usr/bin/orvantis
  usr/bin/orvantis-demo
  usr/share/orvantis/config/meterno
  usr/share/orvantis/ui/psblue.css
  usr/share/orvantis/image/app_icon_trimmed.ico
  usr/lib/udev/rules.d/70-orvantis.rules
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  usr/share/doc/orvantis/copyright
  usr/share/doc/orvantis/changelog.gz
  usr/share/doc/orvantis/records.schema.json
)
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/orvantis.png")
done
for path in "${expected[@]}"; do
  [ -e "$stage/$path" ] || fail "cmake --install left out /$path"
done
for size in 16 22 24 32 48 64 128 256 512; do
  file "$stage/usr/share/icons/hicolor/${size}x${size}/apps/orvantis.png" | grep -q "PNG image data, $size x $size," ||
    fail "the ${size}x${size} icon is not a $size x $size PNG"
done
# Every program has its manual page.
for program in "$stage"/usr/bin/*; do
  page=$(basename "$program")
  [ -e "$stage/usr/share/man/man1/$page.1.gz" ] || fail "$page has no manual page"
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$stage/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "the manual page $page.1 has faults: $warnings"
done
echo "package: ${#expected[@]} files in place"
# The staged tree is a prefix like any other: its programs find their
# resource tree relative to themselves.
"$stage/usr/bin/orvantis" --version >/dev/null
"$stage/usr/bin/orvantis-demo" --export "$out/staged.csv" --records 10 --no-wire-delay 2>/dev/null
[ "$(wc -l <"$out/staged.csv")" -eq 11 ] || fail "the staged orvantis-demo wrote no header and 10 records"
echo "package: the staged programs run"

echo "package: desktop-file-validate, appstreamcli validate"
desktop-file-validate "$stage/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/$app_id.metainfo.xml"

echo "package: cpack -G DEB"
(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) || {
  cat "$out/cpack.log"
  fail "cpack"
}
debs=("$out"/orvantis_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -e "${debs[0]}" ] || fail "cpack made no single orvantis_*.deb"
deb=${debs[0]}
dpkg-deb --info "$deb" >"$out/info.txt"
dpkg-deb --contents "$deb" >"$out/contents.txt"
depends=$(dpkg-deb --field "$deb" Depends)
recommends=$(dpkg-deb --field "$deb" Recommends)
echo "package: $(basename "$deb"): Depends: $depends"
echo "package: Recommends: $recommends"
for library in libqt6widgets6 libqt6svg6 libhidapi-hidraw0 libudev1 libc6; do
  grep -q "\\b$library\\b" <<<"$depends" || fail "Depends names no $library"
done
[ "$recommends" = "fonts-noto-cjk, qt6-translations-l10n" ] || fail "Recommends is not fonts-noto-cjk, qt6-translations-l10n"
grep -q ' ./usr/lib/udev/rules.d/70-orvantis.rules$' "$out/contents.txt" || fail "the package holds no udev rule"

echo "package: lintian"
# Overrides, each with its reason, live in packaging/debian/lintian-overrides
# (installed with the package); lintian reads them from there.
set +e
lintian --fail-on error,warning --display-info --show-overrides --tag-display-limit 0 "$deb" >"$out/lintian.txt" 2>&1
lintian_status=$?
set -e
sed 's/^/  /' "$out/lintian.txt"
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings (see $out/lintian.txt)"

echo "package: apt-get install in a fresh Debian root"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
# The checks run inside the root, after the package is installed; the root
# itself is thrown away (output format null).
cat >"$out/inside.sh" <<'EOF'
set -eu
cd /tmp
orvantis --version
orvantis-demo --export x.csv --records 10 --no-wire-delay --language en
lines=$(wc -l <x.csv)
[ "$lines" -eq 11 ] || { echo "x.csv has $lines lines, not a header and 10 records"; exit 1; }
head -c 3 x.csv | od -An -tx1 | grep -q 'ef bb bf' || { echo "x.csv has no byte-order mark"; exit 1; }
orvantis-demo --export x.xls --records 10 --no-wire-delay
[ -s x.xls ] || { echo "x.xls was not written"; exit 1; }
[ -e /usr/lib/udev/rules.d/70-orvantis.rules ] || { echo "no udev rule"; exit 1; }
echo "inside: orvantis --version ran; orvantis-demo wrote x.csv ($lines lines) and x.xls"
EOF
start=$(date +%s)
set +e
mmdebstrap --variant=apt --mode=root --format=null --skip=output/mknod \
  --customize-hook="copy-in '$deb' '$out/inside.sh' /tmp" \
  --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends /tmp/'"$(basename "$deb")" \
  --customize-hook='chroot "$1" sh /tmp/inside.sh' \
  --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q orvantis' \
  --customize-hook='test ! -e "$1/usr/lib/udev/rules.d/70-orvantis.rules"' \
  "$suite" /dev/null >"$out/mmdebstrap.log" 2>&1
status=$?
set -e
grep -E '^(inside:|orvantis|Setting up orvantis|Removing orvantis|x\.csv|no udev)' "$out/mmdebstrap.log" | sed 's/^/  /'
[ "$status" -eq 0 ] || {
  tail -n 30 "$out/mmdebstrap.log" | sed 's/^/  /'
  fail "the package test in a fresh Debian root (see $out/mmdebstrap.log)"
}
echo "package: installed, ran and purged in a fresh $suite root in $(($(date +%s) - start)) s"
echo "package: passed"
