#!/bin/bash
# The web guest's part inside the host's root: the loopback interface (the
# page's origin), a udev daemon (Chromium hears of devices from it), the
# managed policy that grants the gadget to the page's origin, then the page
# and the command line run after run against the gadget. Exits 0 when every
# run held, 1 when one failed, 2 when they could not run.
. /run/stage.env
export PATH="$RELEASE/cli:$RELEASE/tests/usb_vm:/usr/sbin:/usr/bin:/sbin:/bin"
export HOME=/root
uptime_now() { cut -d' ' -f1 /proc/uptime; }
rm -f /tmp/case.pids

ip link set lo up || { echo "usb-web: the loopback interface did not come up"; exit 2; }
LD_LIBRARY_PATH="$UDEV/usr/lib/x86_64-linux-gnu/systemd" "$UDEV/lib/systemd/systemd-udevd" --daemon ||
  { echo "usb-web: the udev daemon did not start"; exit 2; }
# What an administrator sets for a service bench: the device's ids granted
# to the page's origin, so that no chooser is needed.
mkdir -p /etc/chromium/policies/managed
cat >/etc/chromium/policies/managed/webhid.json <<'POLICY'
{"WebHidAllowDevicesForUrls": [{"devices": [{"vendor_id": 23100, "product_id": 31777}],
                                "urls": ["http://127.0.0.1:8765"]}]}
POLICY

echo "usb-web: case page_on_gadget"
start=$(uptime_now)
NODE_PATH="$NODE_MODULES" timeout "$LIMIT" node "$ROOT/tests/usb_vm/web/page-on-gadget.js" \
  "$SITE" "$DATA/small-new.bin" "$RUNS" "$ROOT/tests/usb_vm/web/gadget.sh" >/tmp/case.log 2>&1
status=$?
sed 's/^/  | /' /tmp/case.log
bash -c ". /run/stage.env; . $ROOT/tests/usb_vm/guest/helpers.sh; cleanup" >/dev/null 2>&1
took=$(awk -v a="$start" -v b="$(uptime_now)" 'BEGIN { printf "%.1f", b - a }')
if [ "$status" -eq 0 ]; then
  echo "usb-web: PASS page_on_gadget ($took s)"
  exit 0
fi
[ "$status" -eq 124 ] && echo "usb-web: case page_on_gadget ran past its limit of $LIMIT s"
echo "usb-web: FAIL page_on_gadget ($took s, status $status)"
exit 1
