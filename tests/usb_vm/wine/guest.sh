#!/bin/bash
# The wine guest's part inside the host's root: a udev daemon, one wine
# session for every case, then each case of the list under its own time
# limit. Exits 0 when every case held, 1 when one failed, 2 when the cases
# could not run.
. /run/stage.env
export PATH="$NATIVE/cli:$NATIVE/tests/usb_vm:/usr/sbin:/usr/bin:/sbin:/bin"
export HOME=/root
export WINEPREFIX="$PREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
uptime_now() { cut -d' ' -f1 /proc/uptime; }

# Left by the host's own wine sessions in the /tmp seen through the layer.
rm -rf /tmp/.wine-* /tmp/case.pids

LD_LIBRARY_PATH="$UDEV/usr/lib/x86_64-linux-gnu/systemd" "$UDEV/lib/systemd/systemd-udevd" --daemon ||
  { echo "usb-wine: the udev daemon did not start"; exit 2; }

started=$(uptime_now)
timeout 60 wineserver -p </dev/null >/dev/null 2>&1
# Wine's own error lines, shown only when its start fails.
WINEDEBUG=fixme-all timeout 300 wine wineboot </dev/null >/tmp/wineboot.log 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  cat /tmp/wineboot.log
  [ "$status" -eq 124 ] && echo "usb-wine: wine did not start within 300 s"
  echo "usb-wine: wine's start failed (status $status)"
  exit 2
fi
echo "usb-wine: wine started in $(awk -v a="$started" -v b="$(uptime_now)" 'BEGIN { printf "%.1f", b - a }') s"

failed=0
while read -r name limit; do
  case "$name" in '' | '#'*) continue ;; esac
  echo "usb-wine: case $name"
  start=$(uptime_now)
  timeout "$limit" bash "$ROOT/tests/usb_vm/wine/cases.sh" "$name" >/tmp/case.log 2>&1
  status=$?
  sed 's/^/  | /' /tmp/case.log
  bash "$ROOT/tests/usb_vm/wine/cases.sh" cleanup >/dev/null 2>&1
  took=$(awk -v a="$start" -v b="$(uptime_now)" 'BEGIN { printf "%.1f", b - a }')
  if [ "$status" -eq 0 ]; then
    echo "usb-wine: PASS $name ($took s)"
  else
    [ "$status" -eq 124 ] && echo "usb-wine: case $name ran past its limit of $limit s"
    echo "usb-wine: FAIL $name ($took s, status $status)"
    failed=1
  fi
done <"$CASES"

timeout 30 wineserver -k </dev/null >/dev/null 2>&1
exit "$failed"
