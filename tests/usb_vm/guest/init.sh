#!/bin/sh
# /init of the test guest: mounts what the kernel offers, loads the USB
# gadget and host modules, runs every case of cases.sh under its own time
# limit and hands the verdict to QEMU through the isa-debug-exit port.
/bin/busybox --install -s /bin
export PATH=/usbvm/bin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
chmod 1777 /tmp

# Two controller pairs, so that two gadgets can be plugged in at once.
for module in usb-common usbcore hid usbhid hid-generic udc-core configfs libcomposite \
              usb_f_hid "dummy_hcd num=2"; do
  modprobe $module || echo "usb-vm: can't load $module"
done
mount -t configfs configfs /sys/kernel/config

# QEMU exits with (byte << 1) | 1: 33 for a pass, 35 for a failure.
verdict() {
  printf "\\$(printf '%03o' "$1")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
  poweroff -f
}

failed=0
while read -r name limit; do
  case "$name" in ''|'#'*) continue ;; esac
  echo "usb-vm: case $name"
  start=$(cut -d' ' -f1 /proc/uptime)
  timeout "$limit" sh /usbvm/cases.sh "$name" >/tmp/case.log 2>&1
  status=$?
  sed 's/^/  | /' /tmp/case.log
  sh /usbvm/cases.sh cleanup >/dev/null 2>&1
  took=$(awk -v a="$start" -v b="$(cut -d' ' -f1 /proc/uptime)" 'BEGIN { printf "%.1f", b - a }')
  if [ "$status" -eq 0 ]; then
    echo "usb-vm: PASS $name ($took s)"
  else
    [ "$status" -eq 124 ] && echo "usb-vm: case $name ran past its limit of $limit s"
    echo "usb-vm: FAIL $name ($took s, status $status)"
    failed=1
  fi
done < /usbvm/cases.list

if [ "$failed" -eq 0 ]; then verdict 16; else verdict 17; fi
