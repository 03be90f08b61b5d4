#!/usr/bin/env bash
# A syntax-only compile of the code that only a Windows build compiles, with
# the MinGW-w64 cross compiler (posix threads: the C++ thread library) and
# warnings as errors. Nothing is linked or run: there is no Windows Qt here,
# so the Linux Qt headers stand in; with the compiler's _WIN32 they take
# their Windows branches (Q_OS_WIN), which is what these files test.
#
#   scripts/windows-check.sh
#
# The Linux Qt headers declare some functions twice, once with Qt's export
# macro and once without, which the compiler's Windows target reports as a
# dllimport mismatch; -Wno-attributes leaves that out (the cross build with
# the Windows kit's own headers keeps every warning). ORVANTIS_VERSION, which
# the build gives the command line, stands in as "0", ORVANTIS_APP_ID as "orvantis".
#
# Files: those built only on Windows (src/*/*_win.cpp), and those with
# a Windows branch of their own (Q_OS_WIN). Exit code 0 when all compile.
set -euo pipefail
cd "$(dirname "$0")/.."

compiler=x86_64-w64-mingw32-g++-posix
qt=$(pkg-config --variable=includedir Qt6Core)
[ -d "$qt/QtCore" ] || qt=/usr/include/x86_64-linux-gnu/qt6

mapfile -t files < <({
  ls src/*/*_win.cpp
  grep -rlE 'Q_OS_WIN|_WIN32' src --include='*.cpp' | grep -v '_win\.cpp$'
} | sort -u)

failed=0
for file in "${files[@]}"; do
  if "$compiler" -std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -Wno-attributes \
    -DUNICODE -D_UNICODE -DORVANTIS_VERSION='"0"' -DORVANTIS_APP_ID='"orvantis"' -Isrc -I. -I"$qt" -I"$qt/QtCore" -I"$qt/QtGui" -I"$qt/QtWidgets" "$file"; then
    echo "windows: $file compiles"
  else
    echo "windows: FAILED: $file"
    failed=1
  fi
done
exit "$failed"
