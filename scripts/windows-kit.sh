#!/usr/bin/env bash
# Makes the Windows kit that scripts/windows-build.sh builds against, from
# Debian's own sources, for people without ../shared/windows-kit/:
#
#   scripts/windows-kit.sh [CACHE]     # CACHE defaults to ~/.cache/orvantis-windows-kit
#
# Qt 6 (qtbase: Core, Gui, Widgets, Test, the windows/offscreen/minimal
# platform plugins, the windowsvista style) cross-built for x86_64-w64-mingw32
# with posix threads, hidapi's Windows backend and FreeXL (the tests' workbook
# reader, over the small iconv of packaging/windows/kit/: Debian has no iconv
# for MinGW). Qt's host tools are Debian's qt6-base-dev-tools, which must be
# the same Qt version as the source. `apt-get source` needs a deb-src entry
# for Debian's archive. About 80 minutes on two cores; CI uses the archive.
#
# Result: CACHE/kit (use it with ORVANTIS_WINDOWS_KIT=CACHE/kit) and
# CACHE/orvantis-windows-kit-qt<version>-mingw64.tar.xz.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
cache=$(mkdir -p "${1:-$HOME/.cache/orvantis-windows-kit}" && cd "${1:-$HOME/.cache/orvantis-windows-kit}" && pwd)
prefix=$cache/kit
toolchain=$source/cmake/mingw64-toolchain.cmake
export ORVANTIS_WINDOWS_PREFIX=$prefix
jobs=${JOBS:-2}
triplet=x86_64-w64-mingw32
mkdir -p "$prefix" "$cache/src"

qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools | sed -E 's/^[0-9]+://; s/[+~-].*//')
echo "windows-kit: Qt $qt_version (as qt6-base-dev-tools), hidapi and FreeXL into $prefix"
cd "$cache/src"
for package in qt6-base hidapi freexl; do
  ls -d "$cache"/src/"$package"-*/ >/dev/null 2>&1 || apt-get source "$package"
done
qt_src=$(ls -d "$cache"/src/qtbase-everywhere-src-*/ "$cache"/src/qt6-base-*/ 2>/dev/null | head -n 1)
hidapi_src=$(ls -d "$cache"/src/hidapi-*/ | head -n 1)
freexl_src=$(ls -d "$cache"/src/freexl-*/ | head -n 1)

# Qt: shared, release, no OpenGL/D-Bus/ICU/network/SQL/printing. Qt 6.4 builds
# its Windows platform plugin with DirectWrite only beside Direct2D: the patch
# makes it use FreeType/GDI when Direct2D is off.
if [ ! -f "$prefix/lib/libQt6Widgets.a" ]; then
  patch -d "$qt_src" -p1 -N -r - <"$source/packaging/windows/kit/qt-directwrite.patch" || true
  rm -rf "$cache/build-qt" && mkdir -p "$cache/build-qt" && cd "$cache/build-qt"
  nice -n 19 "$qt_src/configure" -prefix "$prefix" -release -shared -xplatform win32-g++ \
    -qt-host-path /usr -nomake examples -nomake tests -no-pkg-config \
    -no-opengl -no-dbus -no-icu -no-zstd -no-direct2d \
    -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-doubleconversion \
    -no-feature-sql -no-feature-network -no-feature-concurrent -no-feature-xml \
    -no-feature-printsupport -no-feature-vulkan -no-feature-tabletevent \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  nice -n 19 cmake --build . --parallel "$jobs"
  cmake --install .
fi

# hidapi's Windows backend.
if [ ! -f "$prefix/bin/libhidapi.dll" ]; then
  nice -n 19 cmake -S "$hidapi_src" -B "$cache/build-hidapi" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON
  nice -n 19 cmake --build "$cache/build-hidapi" --parallel "$jobs"
  cmake --install "$cache/build-hidapi"
fi

# FreeXL, static, over the iconv of packaging/windows/kit/.
if [ ! -f "$prefix/lib/libfreexl.a" ]; then
  shim=$source/packaging/windows/kit
  mkdir -p "$cache/build-iconv" "$prefix/include" "$prefix/lib"
  $triplet-gcc-posix -O2 -c "$shim/iconv.c" -I"$shim" -o "$cache/build-iconv/iconv.o"
  $triplet-gcc-posix -O2 -c "$shim/localcharset.c" -I"$shim" -o "$cache/build-iconv/localcharset.o"
  $triplet-ar rcs "$prefix/lib/libiconv.a" "$cache/build-iconv/iconv.o"
  $triplet-ar rcs "$prefix/lib/libcharset.a" "$cache/build-iconv/localcharset.o"
  cp "$shim/iconv.h" "$shim/localcharset.h" "$prefix/include/"
  rm -rf "$cache/build-freexl" && mkdir -p "$cache/build-freexl" && cd "$cache/build-freexl"
  nice -n 19 "$freexl_src/configure" --host=$triplet --prefix="$prefix" --enable-static --disable-shared \
    CC=$triplet-gcc-posix CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" LIBS="-liconv -lcharset" >/dev/null
  nice -n 19 make -j"$jobs" >/dev/null
  make install >/dev/null
fi

# pkg-config files that hold wherever the kit is unpacked.
sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$prefix"/lib/pkgconfig/*.pc
archive=$cache/orvantis-windows-kit-qt$qt_version-mingw64.tar.xz
tar -C "$prefix" -cJf "$archive" .
echo "windows-kit: $archive ($(du -h "$archive" | cut -f1)); ORVANTIS_WINDOWS_KIT=$prefix scripts/windows-build.sh"
