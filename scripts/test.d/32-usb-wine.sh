# updater-cli.exe, cross-built for Windows, under wine inside the USB gadget
# guest: wine's own HID stack (its hidraw bus, the HID class driver, the
# Setup API) carries the Windows backend's reports to usb-gadget-device
# through usbhid and hidraw. The guest runs the host's own root, shared over
# 9p under a writable layer in memory, so wine, the Linux build and the
# Windows build are the ones on this machine. One boot runs every case of
# tests/usb_vm/wine/cases.list; the verdict comes back through QEMU's exit
# status. Alone: scripts/test usb-wine
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$ROOT/scripts/lib/windows.sh"
ensure_packages "${BASE_PACKAGES[@]}" "${WIN_PACKAGES[@]}" qemu-system-x86 busybox-static kmod cpio xz-utils
source "$ROOT/scripts/lib/usb-vm.sh"

GUEST_SRC="$ROOT/tests/usb_vm/wine"
WINE_VM="$BUILD_ROOT/usb-wine"
# The Linux programs optimised, as the package has them and as the usb-vm
# stage builds them (one build for both): the Linux figures beside the
# Windows ones are then those of the program users run.
NATIVE="$USB_VM_RELEASE"
WINDOWS="$BUILD_ROOT/windows"
BOOT_LIMIT=1500  # seconds for the whole boot; each case has its own in cases.list
mkdir -p "$WINE_VM"

usb_vm_host_root_setup "$WINE_VM"

# The wine prefix, made here once per wine version: booting a new prefix
# inside the guest takes minutes. winebus is told to use its hidraw bus
# (wine 8 otherwise runs only its SDL bus), to leave the guest's mouse alone
# and to hear of devices from udev.
prefix_start=$(date +%s)
PREFIX="$WINE_VM/prefix-$(wine --version | tr -c 'A-Za-z0-9.\n' '-')"
prefix_made=cached
if [ ! -f "$PREFIX/.complete" ]; then
  rm -rf "$PREFIX"
  (
    export WINEPREFIX="$PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    timeout 600 wine wineboot --init </dev/null >/dev/null 2>&1
    key='HKLM\System\CurrentControlSet\Services\winebus'
    for value in "Enable SDL=0" "DisableInput=1" "DisableUdevd=0"; do
      timeout 120 wine reg add "$key" /v "${value%=*}" /t REG_DWORD /d "${value#*=}" /f </dev/null >/dev/null 2>&1
    done
    # The registry reaches its files when the server ends.
    timeout 120 wineserver -w </dev/null >/dev/null 2>&1
  )
  grep -q '"DisableUdevd"=dword:00000000' "$PREFIX/system.reg" ||
    { echo "usb-wine: the prefix did not take winebus's settings" >&2; exit 1; }
  touch "$PREFIX/.complete"
  prefix_made=made
fi
prefix_seconds=$(( $(date +%s) - prefix_start ))

# The programs: the gadget, the Linux updater-cli and its hidapi loop, and
# the Windows build of updater-cli with the backend's device tests and loop.
build_start=$(date +%s)
usb_vm_release_build updater-cli usb-gadget-device hid-roundtrip-bench
configure_windows "$WINDOWS"
cmake --build "$WINDOWS" -j "$JOBS" --target updater-cli updater_hid_win_gadget_tests win-hid-roundtrip-bench
build_seconds=$(( $(date +%s) - build_start ))

# Images and documents for the cases, made for every run.
DATA="$WINE_VM/data"
rm -rf "$DATA"
mkdir -p "$DATA"
cli="$NATIVE/cli/updater-cli"
small="$ROOT/tests/usb_vm/guest/small.xml"
cp "$small" "$DATA/small.xml"
# The same device once it has restarted into its application firmware.
sed 's|<pid>0x7C21</pid>|<pid>0x7C22</pid>|' "$small" >"$DATA/other-product.xml"
grep -q '<pid>0x7C22</pid>' "$DATA/other-product.xml" || { echo "usb-wine: small.xml has no pid 0x7C21" >&2; exit 1; }
"$cli" make-image "$DATA/small-start.bin" --config "$small" --image-version 01.05 >/dev/null
"$cli" make-image "$DATA/small-new.bin" --config "$small" --image-version 02.01 >/dev/null

# The guest's own archive: /init and where everything is.
cases="$WINE_VM/cases.list"
# USB_WINE_CASES="whole_update bench" runs only those cases.
if [ -n "${USB_WINE_CASES:-}" ]; then
  for name in $USB_WINE_CASES; do
    grep -E "^$name " "$GUEST_SRC/cases.list" || { echo "usb-wine: no case $name" >&2; exit 1; }
  done >"$cases"
else
  cp "$GUEST_SRC/cases.list" "$cases"
fi
usb_vm_host_root_initrd "$WINE_VM/initrd.cpio.gz" usb-wine "$GUEST_SRC/guest.sh" \
  "DATA=$DATA" "PREFIX=$PREFIX" "UDEV=$UDEV" "CASES=$cases" "NATIVE=$NATIVE" "WINDOWS=$WINDOWS"

echo "== usb-wine: booting $KERNEL_VERSION (kernel, base archive and udev $SETUP_MADE" \
     "in ${SETUP_SECONDS} s; wine prefix $prefix_made in ${prefix_seconds} s; builds ${build_seconds} s)"
usb_vm_boot_host_root "$WINE_VM/initrd.cpio.gz" "$WINE_VM/console.log" "$BOOT_LIMIT" 2560
usb_vm_host_root_verdict usb-wine "$BOOT_LIMIT"
console="$BOOT_CONSOLE"
grep -E '^usb-wine: |^  \| (bench|note):' "$console"
echo "== usb-wine: boot and cases ${BOOT_SECONDS} s"
replay_traces "$console" "$WINE_VM/traces" "$DATA/small-new.bin" "$small" "$cli"
