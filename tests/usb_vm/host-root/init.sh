#!/bin/sh
# /init of the guests that run the host's own programs (wine, Chromium):
# loads the USB gadget and host modules, lays a writable layer in memory over
# the host's root (shared read-only over 9p), runs the stage's GUEST script
# in it and hands the verdict to QEMU through the isa-debug-exit port.
# stage.env names the stage (LABEL) and the script (GUEST).
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
. /stage.env

# QEMU exits with (byte << 1) | 1: 33 for a pass, 35 for a failed case, 37
# when the cases could not run at all.
verdict() {
  printf "\\$(printf '%03o' "$1")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
  poweroff -f
}

for module in usb-common usbcore hid usbhid hid-generic udc-core configfs libcomposite \
              usb_f_hid "dummy_hcd num=2" virtio_pci 9pnet_virtio 9p overlay; do
  modprobe $module || echo "$LABEL: can't load $module"
done
mount -t configfs configfs /sys/kernel/config

mkdir -p /host /layer /newroot
if ! mount -t 9p -o trans=virtio,version=9p2000.L,msize=512000,cache=loose,ro hostroot /host; then
  echo "$LABEL: the host's root is not shared with the guest"
  verdict 18
fi
mount -t tmpfs tmpfs /layer
mkdir -p /layer/upper /layer/work
if ! mount -t overlay overlay -o lowerdir=/host,upperdir=/layer/upper,workdir=/layer/work /newroot; then
  echo "$LABEL: can't lay a writable layer over the host's root"
  verdict 18
fi
mount -o bind /dev /newroot/dev
mkdir -p /newroot/dev/shm /newroot/dev/pts
mount -t tmpfs tmpfs /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mount -t configfs configfs /newroot/sys/kernel/config
mount -t tmpfs tmpfs /newroot/run
cp /stage.env /newroot/run/stage.env

chroot /newroot /bin/bash "$GUEST"
case $? in
  0) verdict 16 ;;
  1) verdict 17 ;;
  *) verdict 18 ;;
esac
