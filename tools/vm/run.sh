#!/usr/bin/env bash
# Runs a script in a throw-away virtual machine booted from the image that
# tools/vm/image.sh built, with host programs copied in:
#
#   tools/vm/run.sh [options] SCRIPT
#     -w WORK         the folder given to image.sh (default: build/vm)
#     -x PROGRAM[=AS] a program copied in at AS (default: /payload/bin/NAME),
#                     without its debug information
#     -f PATH[=AS]    a file, or a folder's content, copied in at AS (default:
#                     the same path)
#     -t SECONDS      the machine is stopped after this long (default 300)
#     -m MEGABYTES    its memory (default 1024)
#
# SCRIPT runs as /payload/run (busybox sh, as root, in /payload, PATH with
# /payload/bin first). The shared libraries of every ELF file copied in are
# found with ldd and copied to the same paths. The console is streamed to
# standard output. Exit code: the script's in the machine; 124 when the time
# ran out, 125 when the machine ended without telling it.
#
# Software emulation (TCG) is used unless /dev/kvm can be opened and boots
# the machine (see below).
set -euo pipefail

work=build/vm
seconds=300
memory=1024
programs=()
extras=()
while getopts "w:x:f:t:m:" option; do
  case $option in
    w) work=$OPTARG ;;
    x) programs+=("$OPTARG") ;;
    f) extras+=("$OPTARG") ;;
    t) seconds=$OPTARG ;;
    m) memory=$OPTARG ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
script=${1:?usage: tools/vm/run.sh [options] SCRIPT}
image=$work/image
[ -s "$image/vmlinuz" ] && [ -s "$image/base.cpio" ] || { echo "vm-run: no image in $image (tools/vm/image.sh)" >&2; exit 2; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root
mkdir -p "$root/payload/bin"

is_elf() { [ -f "$1" ] && [ "$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ]; }

# The libraries an ELF file loads (and the loader itself), at their paths.
add_libraries() {
  local library
  while read -r library; do
    [ -e "$root$library" ] && continue
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done < <(ldd "$1" 2>/dev/null | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p; s/^\t\(\/[^ ]*\) .*/\1/p')
  if ldd "$1" 2>/dev/null | grep -q 'not found'; then
    echo "vm-run: $1 misses libraries:" $(ldd "$1" | grep 'not found') >&2
  fi
}

# "PATH=AS" -> AS, or the default given.
destination() { if [ "${1#*=}" != "$1" ]; then echo "${1#*=}"; else echo "$2"; fi; }

for program in "${programs[@]}"; do
  source=${program%%=*}
  target=$root$(destination "$program" "/payload/bin/$(basename "$source")")
  mkdir -p "$(dirname "$target")"
  cp -L "$source" "$target"
  chmod 755 "$target"
  strip --strip-debug "$target" 2>/dev/null || true
  add_libraries "$target"
done
for extra in "${extras[@]}"; do
  source=${extra%%=*}
  target=$root$(destination "$extra" "$(realpath -s "$source")")
  if [ -d "$source" ]; then
    mkdir -p "$target"
    cp -aL "$source/." "$target/"
  else
    mkdir -p "$(dirname "$target")"
    cp -L "$source" "$target"
  fi
  while read -r file; do
    is_elf "$file" && add_libraries "$file"
  done < <(find "$target" -type f)
done
cp "$script" "$root/payload/run"
chmod 755 "$root/payload/run"

# Appended to the image as a second, uncompressed archive: the kernel
# unpacks both, and copying is cheaper than inflating under emulation.
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) > "$stage/payload.cpio"
cat "$image/base.cpio" "$stage/payload.cpio" > "$stage/initrd"
echo "vm-run: payload of $(du -sm "$stage/payload.cpio" | cut -f1) MB" >&2

# KVM when the machine boots with it: the bare image (no payload) must reach
# its status line within KVM_BOOT_WAIT seconds (default 20), or software
# emulation is used. A /dev/kvm of kvm_pvm is passed over: an unmodified
# kernel hardly moves there.
accel=tcg
# The emulated processor; VM_TCG_CPU replaces it (scripts/e2e-wine-hid.sh
# takes SMAP away: with it, Wine's return to user mode through iretq oopses
# the machine's kernel under QEMU 7.2's emulation).
cpu=${VM_TCG_CPU:-max}
if [ -r /dev/kvm ] && [ -w /dev/kvm ] && [ ! -d /sys/module/kvm_pvm ]; then
  # (grep may stop reading first: the pipeline's status is grep's alone.)
  if (set +o pipefail; timeout --foreground "${KVM_BOOT_WAIT:-20}" qemu-system-x86_64 \
      -accel kvm -cpu host -smp 1 -m 256 -nodefaults -display none -no-reboot -serial stdio \
      -kernel "$image/vmlinuz" -initrd "$image/base.cpio" \
      -append "console=ttyS0 quiet loglevel=3 panic=-1" < /dev/null 2>&1 | grep -q '^ORVANTIS-VM-STATUS='); then
    accel=kvm
    cpu=host
  else
    echo "vm-run: KVM didn't boot the machine, software emulation instead" >&2
  fi
fi

log=$stage/console
started=$(date +%s.%N)
set +e
timeout --foreground "$seconds" qemu-system-x86_64 \
  -accel "$accel" -cpu "$cpu" -smp 2 -m "$memory" \
  -nodefaults -display none -no-reboot -serial stdio \
  -kernel "$image/vmlinuz" -initrd "$stage/initrd" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1" < /dev/null 2>&1 |
  tr -d '\r' | tee "$log"
ran=${PIPESTATUS[0]}
set -e
ended=$(date +%s.%N)
echo "vm-run: $accel, $(awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.1f", b - a }') s from start to power-off" >&2

if [ "$ran" -eq 124 ]; then
  echo "vm-run: stopped after $seconds s" >&2
  exit 124
fi
status=$(sed -n 's/^ORVANTIS-VM-STATUS=\([0-9]*\).*/\1/p' "$log" | tail -n 1)
exit "${status:-125}"
