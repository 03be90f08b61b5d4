#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages the build, the tests and the
# demo need, when any is missing. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache  # ccache: builds of unchanged sources are quick
  clang libclang-rt-14-dev            # libFuzzer targets
  qt6-base-dev libgl-dev libegl-dev   # Qt 6 Core/Gui/Widgets/Test
  qt6-svg-dev                         # charts saved as SVG
  libhidapi-dev                       # hidraw backend
  libbenchmark-dev                    # bench/
  fonts-noto-cjk                      # Chinese texts render
  qt6-translations-l10n               # Qt's own texts in Chinese (qtbase_zh_CN)
  xvfb xauth x11-apps imagemagick     # screenshots of the real window
  xterm xdotool                       # the README's screenshots (scripts/screenshots.sh)
  libfreexl-dev                       # tests read exported workbooks back
  poppler-utils                       # tests read reports back (pdftotext, pdfinfo, pdftoppm)
  libudev-dev                         # Linux hot-plug monitor
  qemu-system-x86 cpio                # end-to-end run on a real HID path in a VM
  udev                                # the udev daemon in that VM (tools/vm/image.sh)
  dbus at-spi2-core python3-pyatspi   # accessibility journey test (scripts/journey.sh)
  libx11-6                            # the journey's key codes of the modifiers
  xclip                               # the journey reads the rows it copied
  openbox                             # a window manager for the journey and screenshots
  desktop-file-utils appstream        # validators of the desktop entry and metainfo
  mmdebstrap lintian dpkg-dev file    # Debian package test
  g++-mingw-w64-x86-64                # syntax check of the Windows-only files
  g++-mingw-w64-x86-64-posix mingw-w64-tools qt6-base-dev-tools  # the Windows cross build
  wine wine64 nsis zip fonts-dejavu-core  # the Windows tests under Wine, the zip and the installer
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
