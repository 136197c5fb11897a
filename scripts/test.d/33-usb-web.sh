# The web page on a real USB stack: Debian's Chromium inside the USB gadget
# guest, with a managed policy granting the gadget to the page's origin,
# writes the small layout into usb-gadget-device through the browser's own
# WebHID (its udev watcher, hidraw and usbhid), run after run; the Linux
# updater-cli writes the same image in the same boot, and both are timed per
# data report. The guest runs the host's own root, shared over 9p under a
# writable layer in memory, so Chromium, Node and the builds are the ones on
# this machine. The verdict comes back through QEMU's exit status.
# Alone: scripts/test usb-web
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$ROOT/scripts/lib/web.sh"
ensure_web_packages "${BASE_PACKAGES[@]}" chromium iproute2 \
  qemu-system-x86 busybox-static kmod cpio xz-utils
source "$ROOT/scripts/lib/usb-vm.sh"

WEB_VM="$BUILD_ROOT/usb-web"
RELEASE="$USB_VM_RELEASE"
BOOT_LIMIT=1200  # seconds for the whole boot
LIMIT=900        # seconds for the runs inside it
RUNS=3
mkdir -p "$WEB_VM"

usb_vm_host_root_setup "$WEB_VM"

# The page, built with the small layout as its own document (as a page for
# another layout would be), over the libraries the web stage builds too;
# playwright-core to drive Chromium.
build_start=$(date +%s)
checked=""
[ -f "$BUILD_ROOT/web-deps-threads/.complete" ] && checked="$BUILD_ROOT/web-deps-threads"
build_web_prefix "$BUILD_ROOT/web-deps" OFF $checked
page_build="$WEB_VM/page"
cmake -S "$ROOT" -B "$page_build" -DCMAKE_TOOLCHAIN_FILE="$WEB_TOOLCHAIN" -DUPDATER_WEB_THREADS=OFF \
  -DCMAKE_PREFIX_PATH="$BUILD_ROOT/web-deps" -DUPDATER_WERROR=ON -DCMAKE_BUILD_TYPE=Release --no-warn-unused-cli \
  -DUPDATER_BUILTIN_DOCUMENT="$ROOT/tests/usb_vm/guest/small.xml" >/dev/null
cmake --build "$page_build" -j "$JOBS" --target updater-web
web_node_modules "$BUILD_ROOT/web-node"
# The command line and the gadget, optimised, as the usb-vm stage builds them.
usb_vm_release_build updater-cli usb-gadget-device
build_seconds=$(( $(date +%s) - build_start ))

# Images and the document, made for every run.
DATA="$WEB_VM/data"
rm -rf "$DATA"
mkdir -p "$DATA"
small="$ROOT/tests/usb_vm/guest/small.xml"
cp "$small" "$DATA/small.xml"
"$RELEASE/cli/updater-cli" make-image "$DATA/small-start.bin" --config "$small" --image-version 01.05 >/dev/null
"$RELEASE/cli/updater-cli" make-image "$DATA/small-new.bin" --config "$small" --image-version 02.01 >/dev/null

usb_vm_host_root_initrd "$WEB_VM/initrd.cpio.gz" usb-web "$ROOT/tests/usb_vm/web/guest.sh" \
  "DATA=$DATA" "UDEV=$UDEV" "RELEASE=$RELEASE" "SITE=$page_build/web/site" "NODE_MODULES=$NODE_MODULES" \
  "RUNS=$RUNS" "LIMIT=$LIMIT"

echo "== usb-web: booting $KERNEL_VERSION (kernel, base archive and udev $SETUP_MADE in ${SETUP_SECONDS} s;" \
     "builds ${build_seconds} s)"
usb_vm_boot_host_root "$WEB_VM/initrd.cpio.gz" "$WEB_VM/console.log" "$BOOT_LIMIT" 3072
usb_vm_host_root_verdict usb-web "$BOOT_LIMIT"
grep -E '^usb-web: |^  \| (ok|FAIL|bench|Chromium)' "$BOOT_CONSOLE"
echo "== usb-web: boot and runs ${BOOT_SECONDS} s"
