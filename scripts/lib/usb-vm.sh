# The Debian kernel the USB gadget stages boot under QEMU, and the guest's
# base archive. Sourced after common.sh; sets VM (the cache folder).

VM="$BUILD_ROOT/usb-vm"
# The Linux programs the USB stages run, optimised as the package is: the
# cases try what users run, and a bench's cost per report is that of the
# shipped code, not of a debug build's unoptimised calls, which the emulated
# CPU makes dear. One folder for all of them, so one set of options.
USB_VM_RELEASE="$BUILD_ROOT/usb-vm-release"

# usb_vm_release_build TARGET...: configures the shared optimised build and
# builds the named targets in it.
usb_vm_release_build() {
  cmake -S "$ROOT" -B "$USB_VM_RELEASE" -DCMAKE_BUILD_TYPE=Release \
    -DUPDATER_WERROR=ON -DUPDATER_BENCH=ON >/dev/null
  cmake --build "$USB_VM_RELEASE" -j "$JOBS" --target "$@"
}

# usb_vm_kernel: the package linux-image-amd64 currently depends on, unpacked
# once into the cache; sets KERNEL_PACKAGE, KERNEL (its folder),
# KERNEL_VERSION and VMLINUZ. Debian bumps the ABI name, so it is resolved
# every time. Adds "made" to VM_MADE when it had to fetch.
usb_vm_kernel() {
  mkdir -p "$VM"
  local resolve='/Depends: linux-image-[0-9]/ { print $2; exit }'
  KERNEL_PACKAGE="$(apt-cache depends linux-image-amd64 2>/dev/null | awk "$resolve")"
  if [ -z "$KERNEL_PACKAGE" ]; then
    apt-get -o DPkg::Lock::Timeout=900 update </dev/null >/dev/null
    KERNEL_PACKAGE="$(apt-cache depends linux-image-amd64 2>/dev/null | awk "$resolve")"
  fi
  [ -n "$KERNEL_PACKAGE" ] || { echo "usb-vm: apt knows no kernel behind linux-image-amd64" >&2; return 1; }
  KERNEL="$VM/$KERNEL_PACKAGE"
  if [ ! -f "$KERNEL/.unpacked" ]; then
    echo "== usb-vm: fetching $KERNEL_PACKAGE"
    rm -rf "$KERNEL" "$VM/download"
    mkdir -p "$VM/download" "$KERNEL"
    (cd "$VM/download" && apt-get download "$KERNEL_PACKAGE" </dev/null)
    dpkg-deb -x "$VM"/download/*.deb "$KERNEL"
    rm -rf "$VM/download"
    # busybox insmod takes plain modules only.
    find "$KERNEL/lib/modules" -name '*.ko.xz' -exec xz -d {} +
    depmod -b "$KERNEL" "$(ls "$KERNEL/lib/modules")"
    touch "$KERNEL/.unpacked"
    VM_MADE="${VM_MADE:-} made"
  fi
  KERNEL_VERSION="$(ls "$KERNEL/lib/modules")"
  VMLINUZ="$KERNEL/boot/vmlinuz-$KERNEL_VERSION"
}

# usb_vm_base_archive ARCHIVE MODULE...: busybox, the named modules with
# everything they depend on, a user without privileges; made once into
# ARCHIVE (after usb_vm_kernel).
usb_vm_base_archive() {
  local archive="$1"
  shift
  [ -f "$archive" ] && return 0
  local tree="$archive.tree" moddir="$KERNEL/lib/modules/$KERNEL_VERSION"
  rm -rf "$tree"
  mkdir -p "$tree"/{bin,dev,proc,sys,tmp,etc,lib/modules/"$KERNEL_VERSION"}
  cp /bin/busybox "$tree/bin/busybox"
  ln -s busybox "$tree/bin/sh"
  printf 'root:x:0:0::/root:/bin/sh\nuser:x:1000:1000::/tmp:/bin/sh\n' >"$tree/etc/passwd"
  printf 'root:x:0:\nuser:x:1000:\n' >"$tree/etc/group"
  local module line file
  for module in "$@"; do
    line="$(grep -E "/${module//[-_]/[-_]}\.ko:" "$moddir/modules.dep" || true)"
    [ -n "$line" ] || { echo "usb-vm: module $module is not in $KERNEL_PACKAGE" >&2; return 1; }
    for file in ${line/:/}; do
      mkdir -p "$tree/lib/modules/$KERNEL_VERSION/$(dirname "$file")"
      cp "$moddir/$file" "$tree/lib/modules/$KERNEL_VERSION/$file"
    done
  done
  cp "$moddir"/modules.{order,builtin,builtin.modinfo} "$tree/lib/modules/$KERNEL_VERSION/"
  depmod -b "$tree" "$KERNEL_VERSION"
  (cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) >"$archive.part"
  mv "$archive.part" "$archive"
  rm -rf "$tree"
  VM_MADE="${VM_MADE:-} made"
}

# replay_traces CONSOLE FOLDER IMAGE CONFIG UPDATER: the sessions the guest's
# cases recorded (lines "  | trace NAME: ..." on CONSOLE) taken out into
# FOLDER/NAME.jsonl, and each played back on this machine by UPDATER (the
# stage's own Linux updater-cli) with IMAGE and CONFIG. Fails unless every
# replay ends with the recorded exit code, log and messages.
replay_traces() {
  local console="$1" folder="$2" image="$3" config="$4" updater="$5" name trace again status recorded
  rm -rf "$folder"
  mkdir -p "$folder"
  said() { grep -E '"event":"(log|message|outcome)"' "$1" | sed -E 's/,?"t":[0-9]+//'; }
  for name in $(sed -nE 's/^  \| trace ([a-z0-9-]+): .*/\1/p' "$console" | sort -u); do
    trace="$folder/$name.jsonl"
    again="$folder/$name.replayed.jsonl"
    sed -n "s/^  | trace $name: //p" "$console" >"$trace"
    recorded="$(sed -nE 's/.*"event":"outcome","exitCode":([0-9]+).*/\1/p' "$trace")"
    status=0
    "$updater" flash "$image" --config "$config" --no-pause --device "replay:$trace" \
      --replay-speed 0 --record "$again" >"$folder/$name.out" 2>&1 || status=$?
    if [ -z "$recorded" ] || [ "$status" != "$recorded" ] || ! diff <(said "$trace") <(said "$again"); then
      cat "$folder/$name.out"
      echo "replay of $name: exit $status, recorded ${recorded:-no outcome}" >&2
      return 1
    fi
    echo "== replayed natively: $name ($(grep -c '"event":"send"' "$trace") reports sent," \
         "exit $status and $(said "$trace" | wc -l) lines as recorded)"
  done
}

# The guests that run the host's own programs (the usb-wine and usb-web
# stages): the host's root shared over 9p under a writable layer in memory,
# tests/usb_vm/host-root/init.sh as /init.
HOST_ROOT_MODULES=(usb-common usbcore hid usbhid hid-generic udc-core configfs libcomposite usb_f_hid dummy_hcd
                   virtio_pci 9pnet_virtio 9p overlay)

# usb_vm_host_root_base: the base archive with those modules, made once per
# kernel (after usb_vm_kernel); sets HOST_ROOT_BASE.
usb_vm_host_root_base() {
  HOST_ROOT_BASE="$VM/base-host-root-$KERNEL_VERSION.cpio.gz"
  usb_vm_base_archive "$HOST_ROOT_BASE" "${HOST_ROOT_MODULES[@]}"
}

# usb_vm_udev FOLDER: a udev daemon for the guest, downloaded and unpacked
# into FOLDER (not installed on this machine) with the private library of
# the same version; sets UDEV. Without one, programs that watch for devices
# through udev (wine, Chromium) never hear of a device that arrives after
# their start. Adds "made" to VM_MADE when it had to fetch.
usb_vm_udev() {
  local folder="$1" version
  version="$(apt-cache policy udev | awk '/Candidate:/ { print $2 }')"
  [ -n "$version" ] && [ "$version" != "(none)" ] || { echo "usb-vm: apt knows no udev package" >&2; return 1; }
  UDEV="$folder/udev-${version//[~:]/_}"
  [ -f "$UDEV/.unpacked" ] && return 0
  rm -rf "$UDEV" "$folder/download"
  mkdir -p "$folder/download" "$UDEV"
  (cd "$folder/download" && apt-get download "udev=$version" "libsystemd-shared=$version" </dev/null)
  local deb
  for deb in "$folder"/download/*.deb; do dpkg-deb -x "$deb" "$UDEV"; done
  rm -rf "$folder/download"
  # udevadm is the daemon when called by this name; the package's own link
  # points at /bin, where nothing was installed.
  ln -sf ../../bin/udevadm "$UDEV/lib/systemd/systemd-udevd"
  touch "$UDEV/.unpacked"
  VM_MADE="${VM_MADE:-} made"
}

# usb_vm_host_root_setup FOLDER: all a guest on the host's root boots
# with: the kernel, the base archive and a udev daemon in FOLDER (wine and
# Chromium hear of devices from udev). Sets SETUP_SECONDS and SETUP_MADE
# ("made" when anything had to be fetched or made, else "cached").
usb_vm_host_root_setup() {
  local start
  start=$(date +%s)
  VM_MADE=""
  usb_vm_kernel
  usb_vm_host_root_base
  usb_vm_udev "$1"
  SETUP_SECONDS=$(( $(date +%s) - start ))
  SETUP_MADE="${VM_MADE:+made}"
  SETUP_MADE="${SETUP_MADE:-cached}"
}

# usb_vm_host_root_initrd INITRD LABEL GUEST [ASSIGNMENT...]: the archive
# QEMU boots: HOST_ROOT_BASE, then /init and a stage.env that sets ROOT,
# LABEL (the stage's name in the guest's lines), GUEST (the script the
# guest runs inside the host's root) and each NAME=VALUE given.
usb_vm_host_root_initrd() {
  local initrd="$1" label="$2" guest="$3" assignment
  shift 3
  local tree="$initrd.tree"
  rm -rf "$tree"
  mkdir -p "$tree"
  cp "$ROOT/tests/usb_vm/host-root/init.sh" "$tree/init"
  chmod 755 "$tree/init"
  {
    printf 'ROOT=%q\nLABEL=%q\nGUEST=%q\n' "$ROOT" "$label" "$guest"
    for assignment in "$@"; do printf '%s=%q\n' "${assignment%%=*}" "${assignment#*=}"; done
  } >"$tree/stage.env"
  (cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) >"$initrd.part"
  cat "$HOST_ROOT_BASE" "$initrd.part" >"$initrd"
  rm -rf "$tree" "$initrd.part"
}

# usb_vm_boot_host_root INITRD CONSOLE LIMIT MEMORY-MB: boots it with the
# host's root shared read-only, for at most LIMIT seconds; the console goes
# to CONSOLE and, without carriage returns, to CONSOLE.txt. Sets
# BOOT_STATUS (QEMU's: 33 when the guest said every case passed, 35 when
# one failed, 37 when they could not run), BOOT_SECONDS and BOOT_CONSOLE
# (the console's text).
usb_vm_boot_host_root() {
  local initrd="$1" console="$2" limit="$3" memory="$4" start
  start=$(date +%s)
  BOOT_STATUS=0
  # multidevs=remap: the host's root holds other file systems (its /proc
  # among them) that 9p would otherwise show with clashing inode numbers.
  timeout --kill-after=10 "$limit" qemu-system-x86_64 -m "$memory" -smp 2 -nographic -no-reboot \
    -nic none -kernel "$VMLINUZ" -initrd "$initrd" \
    -append "console=ttyS0 quiet panic=-1" \
    -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 </dev/null >"$console" 2>&1 || BOOT_STATUS=$?
  BOOT_SECONDS=$(( $(date +%s) - start ))
  BOOT_CONSOLE="$console.txt"
  tr -d '\r' <"$console" >"$BOOT_CONSOLE"
}

# usb_vm_host_root_verdict LABEL LIMIT: fails with the console shown and
# the reason unless the last boot ended with every case passed.
usb_vm_host_root_verdict() {
  local label="$1" limit="$2"
  [ "$BOOT_STATUS" -eq 33 ] && return 0
  cat "$BOOT_CONSOLE"
  case "$BOOT_STATUS" in
    35) echo "$label: a case failed (see above)" ;;
    37) echo "$label: the guest could not reach the host's root or start its programs (see above)" ;;
    124 | 137) echo "$label: the guest ran past $limit s" ;;
    *) echo "$label: the guest ended without a verdict (QEMU status $BOOT_STATUS)" ;;
  esac
  return 1
}
