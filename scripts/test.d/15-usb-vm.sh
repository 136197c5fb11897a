# updater-cli against a real USB stack: a Debian kernel under QEMU, where our
# gadget program makes the device through dummy_hcd and configfs and the
# updater reaches it through usbhid, hidraw and hidapi. One boot runs every
# case of tests/usb_vm/guest/cases.list; the verdict comes back through QEMU's
# exit status. Alone: scripts/test usb-vm
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ensure_packages "${BASE_PACKAGES[@]}" qemu-system-x86 busybox-static kmod cpio xz-utils strace

source "$ROOT/scripts/lib/usb-vm.sh"

GUEST_SRC="$ROOT/tests/usb_vm/guest"
BUILD="$USB_VM_RELEASE"
BOOT_LIMIT=1500  # seconds for the whole boot; each case has its own in cases.list
MODULES=(usb-common usbcore hid usbhid hid-generic udc-core configfs libcomposite usb_f_hid dummy_hcd)
setup_start=$(date +%s)
usb_vm_kernel
version="$KERNEL_VERSION"
vmlinuz="$VMLINUZ"
# The base archive: busybox, the modules the cases load with everything they
# depend on, a user without privileges. Made once per kernel.
base="$VM/base-$version.cpio.gz"
usb_vm_base_archive "$base" "${MODULES[@]}"
setup_made="${VM_MADE:+made}"
setup_made="${setup_made:-cached}"
setup_seconds=$(( $(date +%s) - setup_start ))

# The project's archive: the programs as built for Linux, strace for the
# bench's count of system calls, their libraries, the cases and their images.
# Made for every run.
usb_vm_release_build updater-cli usb-gadget-device hid-roundtrip-bench
tree="$VM/project-tree"
rm -rf "$tree"
mkdir -p "$tree/usbvm/bin" "$tree/usbvm/data"
programs=("$BUILD/cli/updater-cli" "$BUILD/tests/usb_vm/usb-gadget-device"
          "$BUILD/tests/usb_vm/hid-roundtrip-bench" "$(command -v strace)")
cp "${programs[@]}" "$tree/usbvm/bin/"
for library in $(for program in "${programs[@]}"; do ldd "$program"; done | grep -oE '/[^ ]+' | sort -u); do
  mkdir -p "$tree$(dirname "$library")"
  cp -L "$library" "$tree$library"
done
cp "$GUEST_SRC/init.sh" "$tree/init"
cp "$GUEST_SRC/cases.sh" "$GUEST_SRC/helpers.sh" "$tree/usbvm/"
# USB_VM_CASES="list bench" runs only those cases.
if [ -n "${USB_VM_CASES:-}" ]; then
  for name in $USB_VM_CASES; do
    grep -E "^$name " "$GUEST_SRC/cases.list" || { echo "usb-vm: no case $name" >&2; exit 1; }
  done >"$tree/usbvm/cases.list"
else
  cp "$GUEST_SRC/cases.list" "$tree/usbvm/"
fi
cp "$GUEST_SRC/small.xml" "$GUEST_SRC/bench.xml" "$tree/usbvm/data/"
cli="$BUILD/cli/updater-cli"
"$cli" make-image "$tree/usbvm/data/start.bin" --image-version 01.05 >/dev/null
"$cli" make-image "$tree/usbvm/data/new.bin" --image-version 02.01 >/dev/null
"$cli" make-image "$tree/usbvm/data/small-start.bin" --config "$GUEST_SRC/small.xml" --image-version 01.05 >/dev/null
"$cli" make-image "$tree/usbvm/data/small-new.bin" --config "$GUEST_SRC/small.xml" --image-version 02.01 >/dev/null
"$cli" make-image "$tree/usbvm/data/bench.bin" --config "$GUEST_SRC/bench.xml" --image-version 02.01 >/dev/null
chmod 755 "$tree/init"
# The images stay for the replays of what the cases record.
rm -rf "$VM/data"
cp -r "$tree/usbvm/data" "$VM/data"
(cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) >"$VM/project.cpio.gz"
cat "$base" "$VM/project.cpio.gz" >"$VM/initrd.cpio.gz"
rm -rf "$tree"

echo "== usb-vm: booting $version (kernel and base archive $setup_made in ${setup_seconds} s)"
console="$VM/console.log"
boot_start=$(date +%s)
status=0
timeout --kill-after=10 "$BOOT_LIMIT" qemu-system-x86_64 -m 1024 -smp 1 -nographic -no-reboot \
  -nic none -kernel "$vmlinuz" -initrd "$VM/initrd.cpio.gz" \
  -append "console=ttyS0 quiet panic=-1" \
  -device isa-debug-exit,iobase=0xf4,iosize=0x04 </dev/null >"$console" 2>&1 || status=$?
boot_seconds=$(( $(date +%s) - boot_start ))
tr -d '\r' <"$console" >"$console.txt"

# 33: init.sh wrote 16 to the exit port, every case passed.
if [ "$status" -ne 33 ]; then
  cat "$console.txt"
  case "$status" in
    35) echo "usb-vm: a case failed (see above)" ;;
    124 | 137) echo "usb-vm: the guest ran past $BOOT_LIMIT s" ;;
    *) echo "usb-vm: the guest ended without a verdict (QEMU status $status)" ;;
  esac
  exit 1
fi
grep -E '^usb-vm: (PASS|FAIL)|^  \| bench:' "$console.txt"
echo "== usb-vm: boot and cases ${boot_seconds} s"
replay_traces "$console.txt" "$VM/traces" "$VM/data/small-new.bin" "$GUEST_SRC/small.xml" "$cli"
