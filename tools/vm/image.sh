#!/usr/bin/env bash
# Builds the image of a throw-away virtual machine with the kernel's HID
# drivers, from Debian's own packages:
#
#   tools/vm/image.sh WORK
#
#   WORK/image/vmlinuz    the kernel of Debian's linux-image-amd64
#   WORK/image/base.cpio  busybox, the modules hid, hid-generic and uhid with
#                         what they need, users root and user (uid 1000), /init,
#                         and Debian's udev daemon (not started by /init)
#
# The kernel and busybox are fetched with apt-get download into WORK/debs and
# kept there: a second run reuses them and rebuilds only what is missing (or
# an image of an older make-up). The udev daemon is the host's, from Debian's
# udev package (scripts/setup.sh installs it): udevadm, which runs as the
# daemon when called systemd-udevd, the package's helpers and rules, and the
# libraries they load. /init
# mounts /proc, /sys, /dev (devtmpfs: nodes are root's, mode 0600), loads the
# modules, runs /payload/run (tools/vm/run.sh puts it there), prints
# "ORVANTIS-VM-STATUS=<its exit code>" and powers the machine off.
#
# Needs apt-get, dpkg-deb, cpio, the udev package; xz or zstd only for
# compressed modules.
set -euo pipefail

# Raised whenever the image's make-up changes: an image of another one is
# built again.
MAKE_UP=2

work=${1:?usage: tools/vm/image.sh WORK}
mkdir -p "$work/debs" "$work/image"
work=$(cd "$work" && pwd)
debs=$work/debs
image=$work/image
modules=(hid hid-generic uhid)

say() { echo "vm-image: $*" >&2; }

# The kernel package the meta-package points at.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1
}

# The .deb of a package in WORK/debs, downloading it when missing.
deb_of() {
  local package=$1 found
  found=$(find "$debs" -maxdepth 1 -name "${package}_*.deb" | head -n 1)
  if [ -z "$found" ]; then
    say "downloading $package"
    # apt's sandbox user may not write there; the warning about it is noise.
    (cd "$debs" && apt-get download -q "$package" 2>&1 | grep -v 'unsandboxed' >&2 || true)
    found=$(find "$debs" -maxdepth 1 -name "${package}_*.deb" | head -n 1)
  fi
  [ -n "$found" ] || { say "cannot download $package"; return 1; }
  echo "$found"
}

if [ -s "$image/vmlinuz" ] && [ -s "$image/base.cpio" ] && [ "$(cat "$image/make-up" 2>/dev/null)" = "$MAKE_UP" ]; then
  exit 0
fi
udevadm=$(command -v udevadm || true)
if [ -z "$udevadm" ] || ! dpkg-query -W -f='${Status}' udev 2>/dev/null | grep -q 'install ok installed'; then
  say "Debian's udev package is not installed (scripts/setup.sh installs it)"
  exit 1
fi

kernel=$(kernel_package)
if [ -z "$kernel" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  say "the package lists don't know linux-image-amd64: apt-get update"
  $sudo apt-get update -q >&2
  kernel=$(kernel_package)
fi
[ -n "$kernel" ] || { say "no kernel package found (linux-image-amd64)"; exit 1; }
kernel_deb=$(deb_of "$kernel")
busybox_deb=$(deb_of busybox-static)

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# Only the kernel itself, the HID drivers and the list of built-in modules
# are unpacked; everything else stays in the package.
say "unpacking $(basename "$kernel_deb")"
dpkg-deb --fsys-tarfile "$kernel_deb" |
  tar -x -C "$tree" --wildcards \
    './boot/vmlinuz-*' './lib/modules/*/modules.builtin' './lib/modules/*/kernel/drivers/hid/*'
release=$(ls "$tree/lib/modules")
module_dir=$tree/lib/modules/$release

# The file of a module: its name with '-' or '_', any compression.
module_file() {
  local name=$1
  find "$module_dir/kernel" \( -name "$name.ko*" -o -name "${name//-/_}.ko*" -o -name "${name//_/-}.ko*" \) |
    head -n 1
}
built_in() {
  grep -qE "/(${1}|${1//-/_}|${1//_/-})\.ko$" "$module_dir/modules.builtin"
}
# The module's object code, uncompressed, on stdout.
module_code() {
  case "$1" in
    *.ko.xz) xz -dc "$1" ;;
    *.ko.zst) zstd -qdc "$1" ;;
    *.ko.gz) gzip -dc "$1" ;;
    *) cat "$1" ;;
  esac
}

root=$tree/root
mkdir -p "$root"/{bin,dev,proc,sys,tmp,run,etc,payload,lib/modules}
order=()
# Loads dependencies first: each module's "depends=" line names them.
add_module() {
  local name=$1 file dependency
  for loaded in "${order[@]:-}"; do [ "$loaded" = "$name" ] && return 0; done
  built_in "$name" && return 0
  file=$(module_file "$name")
  [ -n "$file" ] || { say "module $name is not in drivers/hid of $release"; exit 1; }
  module_code "$file" > "$root/lib/modules/$name.ko"
  for dependency in $(tr '\0' '\n' < "$root/lib/modules/$name.ko" | sed -n 's/^depends=//p' | tr ',' ' '); do
    add_module "$dependency"
  done
  order+=("$name")
}
for module in "${modules[@]}"; do add_module "$module"; done
printf '%s\n' "${order[@]}" > "$root/lib/modules/order"
say "kernel $release, modules: ${order[*]}"

dpkg-deb --fsys-tarfile "$busybox_deb" | tar -x -C "$tree" ./bin/busybox
mv "$tree/bin/busybox" "$root/bin/busybox"

# The udev daemon. Its rules are read from /usr/lib/udev/rules.d (where the
# program's own rule is installed too), its helpers from /lib/udev.
add_libraries() {
  local library
  while read -r library; do
    [ -e "$root$library" ] && continue
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done < <(ldd "$1" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p; s/^\t\(\/[^ ]*\) .*/\1/p')
  if ldd "$1" | grep -q 'not found'; then
    say "$1 misses libraries: $(ldd "$1" | grep 'not found' | tr -s '\n\t' ' ')"
    exit 1
  fi
}
mkdir -p "$root/usr/bin" "$root/usr/lib/systemd" "$root/usr/lib/udev/rules.d" "$root/lib/udev" "$root/etc/udev"
cp -L "$udevadm" "$root/usr/bin/udevadm"
ln -s ../../bin/udevadm "$root/usr/lib/systemd/systemd-udevd"
add_libraries "$root/usr/bin/udevadm"
while read -r file; do
  [ -f "$file" ] && [ ! -L "$file" ] || continue
  case $file in
    */rules.d/*.rules) cp "$file" "$root/usr/lib/udev/rules.d/" ;;
    /lib/udev/* | /usr/lib/udev/*)
      if [ -x "$file" ] && [ "$(dirname "$file")" = "${file%/udev/*}/udev" ]; then
        cp "$file" "$root/lib/udev/"
        add_libraries "$file"
      fi
      ;;
  esac
done < <(dpkg -L udev)
[ ! -f /etc/udev/udev.conf ] || cp /etc/udev/udev.conf "$root/etc/udev/"
say "udev $("$udevadm" --version): $(ls "$root/usr/lib/udev/rules.d" | wc -l) rules, helpers: $(ls "$root/lib/udev" | tr '\n' ' ')"

printf 'root:x:0:0:root:/root:/bin/sh\nuser:x:1000:1000:user:/home/user:/bin/sh\n' > "$root/etc/passwd"
printf 'root:x:0:\nuser:x:1000:\n' > "$root/etc/group"
mkdir -p "$root/root" "$root/home/user"

cat > "$root/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/payload/bin:/usr/bin:/bin HOME=/root
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
chmod 1777 /tmp
chown 1000:1000 /home/user
for module in $(cat /lib/modules/order); do
  insmod "/lib/modules/$module.ko" || echo "vm: insmod $module failed"
done
echo "vm: $(uname -r) up after $(cut -d' ' -f1 /proc/uptime) s"
status=125
if [ -x /payload/run ]; then
  cd /payload && ./run
  status=$?
fi
echo "ORVANTIS-VM-STATUS=$status after $(cut -d' ' -f1 /proc/uptime) s"
sync
poweroff -f
EOF
chmod 755 "$root/init"

cp "$tree"/boot/vmlinuz-* "$image/vmlinuz.new"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) > "$image/base.cpio.new"
mv "$image/vmlinuz.new" "$image/vmlinuz"
mv "$image/base.cpio.new" "$image/base.cpio"
echo "$MAKE_UP" > "$image/make-up"
say "image ready in $image"
