# The Debian kernel the USB gadget stages boot under QEMU, and the guest's
# base archive. Sourced after common.sh; sets VM (the cache folder).

VM="$BUILD_ROOT/usb-vm"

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
