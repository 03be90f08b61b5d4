#!/usr/bin/env bash
# Cross-builds Orvantis for 64-bit Windows with MinGW-w64 and warnings as
# errors: the window programs orvantis.exe and orvantis-demo.exe, their
# command lines orvantis-cli.exe and orvantis-demo-cli.exe (console
# programs), and every test that needs no Linux device layer. Then the portable folder and its zip, and the installer:
#
#   scripts/windows-build.sh [BUILD]        # BUILD defaults to build-windows
#
#   BUILD/build/bin/                          the build, DLLs beside it (tests run here)
#   BUILD/orvantis-<version>-windows-x64.zip  the portable folder, zipped
#   BUILD/orvantis-<version>-setup.exe        the installer (NSIS)
#
# The kit (Qt, hidapi and FreeXL built for Windows) is the archive named by
# ORVANTIS_WINDOWS_KIT (an archive or an unpacked folder), else
# ../shared/windows-kit/ beside the checkout; scripts/windows-kit.sh makes
# one from Debian's sources. It is unpacked into BUILD/kit once.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
out=$(mkdir -p "${1:-build-windows}" && cd "${1:-build-windows}" && pwd)
jobs=${JOBS:-2}
triplet=x86_64-w64-mingw32
gcc_runtime=$(dirname "$($triplet-g++-posix -print-libgcc-file-name)")

kit=${ORVANTIS_WINDOWS_KIT:-$source/../shared/windows-kit/orvantis-windows-kit-qt6.4.2-mingw64.tar.xz}
prefix=$out/kit
if [ -d "$kit" ]; then
  prefix=$(cd "$kit" && pwd)
elif [ -f "$kit" ]; then
  stamp="$(stat -c '%s %Y' "$kit") $kit"
  if [ "$(cat "$prefix/.unpacked" 2>/dev/null)" != "$stamp" ]; then
    echo "windows-build: unpacking $kit"
    rm -rf "$prefix" && mkdir -p "$prefix"
    tar -C "$prefix" -xJf "$kit"
    echo "$stamp" >"$prefix/.unpacked"
  fi
else
  echo "windows-build: no kit at $kit (set ORVANTIS_WINDOWS_KIT, or run scripts/windows-kit.sh)" >&2
  exit 1
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$source" -B "$out/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source/cmake/mingw64-toolchain.cmake" \
  -DORVANTIS_WINDOWS_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DORVANTIS_WERROR=ON -DORVANTIS_BENCH=OFF "${launcher[@]}"
cmake --build "$out/build" -j"$jobs"

# What windeployqt would gather: the DLLs the programs and tests load, and
# Qt's plugins (platforms, the style, the .ico reader of the window's icon),
# beside them in the build folder.
bin=$out/build/bin
runtime_dlls=("$gcc_runtime/libstdc++-6.dll" "$gcc_runtime/libgcc_s_seh-1.dll" "/usr/$triplet/lib/libwinpthread-1.dll")
qt_dlls=("$prefix/bin/Qt6Core.dll" "$prefix/bin/Qt6Gui.dll" "$prefix/bin/Qt6Widgets.dll" "$prefix/bin/libhidapi.dll")
cp -u "${runtime_dlls[@]}" "${qt_dlls[@]}" "$prefix/bin/Qt6Test.dll" "$bin/"
for plugin in platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll styles/qwindowsvistastyle.dll \
  imageformats/qico.dll; do
  mkdir -p "$bin/$(dirname "$plugin")"
  cp -u "$prefix/plugins/$plugin" "$bin/$plugin"
done
# Qt's own texts in Chinese (Yes/No, the file dialog): the catalogue of the
# same Qt version from Debian's qt6-translations-l10n, in "translations"
# beside the programs, where the program looks for it.
qt_catalogue=/usr/share/qt6/translations/qtbase_zh_CN.qm
mkdir -p "$bin/translations"
cp -u "$qt_catalogue" "$bin/translations/"

# The portable folder: the programs, what they load, the resource tree, the
# licence and a short README, with the debugging symbols stripped.
version=$(sed -nE 's/^project\(Orvantis VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
name=orvantis-$version-windows-x64
folder=$out/package/$name
rm -rf "$out/package" && mkdir -p "$folder/platforms" "$folder/styles" "$folder/imageformats"
cp "$bin/orvantis.exe" "$bin/orvantis-cli.exe" "$bin/orvantis-demo.exe" "$bin/orvantis-demo-cli.exe" "${runtime_dlls[@]}" "${qt_dlls[@]}" "$folder/"
cp "$prefix/plugins/platforms/qwindows.dll" "$folder/platforms/"
cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$folder/styles/"
cp "$prefix/plugins/imageformats/qico.dll" "$folder/imageformats/"  # the window's icon
mkdir -p "$folder/translations" && cp "$qt_catalogue" "$folder/translations/"
cp -r resources/. "$folder/"
$triplet-strip --strip-unneeded "$folder"/*.exe "$folder"/*.dll "$folder"/*/*.dll
sed 's/$/\r/' LICENSE >"$folder/LICENSE.txt"
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' packaging/windows/README.txt.in >"$folder/README.txt"
rm -f "$out/$name.zip"
(cd "$out/package" && zip -q -r -X "$out/$name.zip" "$name")

# The installer.
makensis -V2 -DVERSION="$version" -DSOURCE="$folder" -DOUTFILE="$out/orvantis-$version-setup.exe" \
  packaging/windows/orvantis.nsi
echo "windows-build: $(du -h "$out/$name.zip" | cut -f1) $out/$name.zip"
echo "windows-build: $(du -h "$out/orvantis-$version-setup.exe" | cut -f1) $out/orvantis-$version-setup.exe"
