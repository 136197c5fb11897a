#!/bin/sh
# The cases of the USB gadget stage, run inside the guest by init.sh, one per
# call: sh cases.sh NAME. Exits 0 when the case holds. Every process a case
# starts in the background is listed in /tmp/case.pids, so that `cleanup`
# ends it even when the case ran past its limit.
DATA=/usbvm/data
. "$(dirname "$0")/helpers.sh"

# The built-in layout end to end; the device restarts into its new firmware
# after the end code, as the real one does, and comes back.
case_full_update() {
  start_gadget loader --image $DATA/start.bin --unplug-on-end --replug-after-ms 300
  wait_listed 1
  started=$(cut -d' ' -f1 /proc/uptime)
  run 180 updater-cli flash --no-pause $DATA/new.bin
  awk -v a="$started" -v b="$(cut -d' ' -f1 /proc/uptime)" \
    'BEGIN { printf "bench: built-in layout, one updater-cli flash: %.4f ms per data report\n", (b - a) * 1000 / 28672 }'
  expect_status 0
  expect_line /tmp/out "Current version: v01.05"
  expect_line /tmp/out "Update complete. New version is 02.01"
  expect_line /tmp/err "Update complete. New version is 02.01"
  wait_listed 1
  stop_gadget loader
  expect_same /tmp/loader.flash $DATA/new.bin
}

# Two updaters on one device: the second finds the node locked by the first,
# says the device is in use by another program and sends nothing into the
# first one's update, which writes the whole image.
case_two_updaters() {
  start_gadget loader --image $DATA/start.bin
  wait_listed 1
  node=$(updater-cli list | grep -o '/dev/hidraw[0-9]*')
  updater-cli flash --no-pause $DATA/new.bin >/tmp/first.out 2>/tmp/first.err &
  first=$!
  echo "$first" >>"$PIDS"
  for _ in $(seq 100); do
    flock -n "$node" true || break
    sleep 0.1
  done
  flock -n "$node" true && fail "the first updater never locked $node"
  run 20 updater-cli connect
  expect_status 5
  expect_text /tmp/err "in use by another program"
  expect_no_text /tmp/out "Current version"
  wait "$first"
  status=$?
  sed 's/^/  first: /' /tmp/first.err
  expect_status 0
  expect_line /tmp/first.out "Update complete. New version is 02.01"
  stop_gadget loader
  expect_same /tmp/loader.flash $DATA/new.bin
}

# Pulled out in the middle of the data: every attempt's write fails at once,
# the update ends with its final message; plugged back, a second flash
# writes the whole image. The small layout: 128 data reports, cut after 60.
# The failed session is recorded, for the host to replay.
case_unplug_mid_data() {
  start_gadget loader --config $DATA/small.xml --image $DATA/small-start.bin \
    --unplug-after 60 --replug-after-ms 500
  wait_listed 1
  run 30 updater-cli flash --config $DATA/small.xml --no-pause --record /tmp/unplug.jsonl $DATA/small-new.bin
  emit_trace usb-vm-unplug /tmp/unplug.jsonl
  expect_status 7
  expect_line /tmp/out "Current version: v01.05"
  expect_line /tmp/out "Write data fail(1211)"
  expect_line /tmp/out "Device download data Error(1276)"
  expect_line /tmp/err "Device download data Error(1276)"
  expect_no_text /tmp/out "Update complete"
  wait_listed 1
  run 30 updater-cli flash --config $DATA/small.xml --no-pause $DATA/small-new.bin
  expect_status 0
  expect_line /tmp/out "Current version: vFF.FF"
  expect_line /tmp/out "Update complete. New version is 02.01"
  stop_gadget loader
  expect_same /tmp/loader.flash $DATA/small-new.bin
}

# Replies that come after the host's time-out, to every kind of command but
# the end code: the updater never reports success over a flash that differs
# from the image, and with the late replies dropped its retries carry the
# update through. The session is recorded, for the host to replay.
case_late_replies() {
  start_gadget loader --config $DATA/small.xml --image $DATA/small-start.bin \
    --late start:1 --late erase:1 --late data:2 --late version:1
  wait_listed 1
  run 120 updater-cli flash --config $DATA/small.xml --no-pause --record /tmp/late.jsonl $DATA/small-new.bin
  emit_trace usb-vm-late-reply /tmp/late.jsonl
  stop_gadget loader
  if [ "$status" -eq 0 ]; then expect_same /tmp/loader.flash $DATA/small-new.bin; fi
  expect_status 0
  expect_line /tmp/out "Read data reply fail(1225)"
  expect_line /tmp/out "Update complete. New version is 02.01"
}

# No device at all against a device the user may not open: the same exit
# code (the device is not found), told apart by the line that names the
# permission problem.
case_no_device_or_no_access() {
  run 20 updater-cli connect
  expect_status 5
  expect_line /tmp/err "Can't find device, please connect device!"
  expect_no_text /tmp/err "may not open it"

  start_gadget loader --serial LD-0001
  wait_listed 1
  node=$(updater-cli list | grep -o '/dev/hidraw[0-9]*')
  chown 0:0 "$node"
  chmod 600 "$node"
  run 20 su user -s /bin/sh -c "/usbvm/bin/updater-cli connect"
  expect_status 5
  expect_line /tmp/err "Can't find device, please connect device!"
  expect_text /tmp/err "($node  5a3c:7c21"
  expect_text /tmp/err "may not open it"
  expect_text /tmp/err "udev-rule"
  stop_gadget loader
}

case_list() {
  start_gadget loader --serial LD-0001
  wait_listed 1
  run 20 updater-cli list
  expect_status 0
  grep -qE '^/dev/hidraw[0-9]+  5a3c:7c21  Dravel 8 Pro Firmware  serial LD-0001$' /tmp/out ||
    fail "the list does not show the gadget's path, ids, product and serial"
  stop_gadget loader
}

# dummy_hcd num=2: a gadget on each controller, both listed with their own
# node and serial.
case_two_gadgets() {
  start_gadget first --udc dummy_udc.0 --serial LD-0001
  start_gadget second --udc dummy_udc.1 --serial LD-0002
  wait_listed 2
  run 20 updater-cli list
  expect_status 0
  grep -qE '^/dev/hidraw[0-9]+  5a3c:7c21  Dravel 8 Pro Firmware  serial LD-0001$' /tmp/out ||
    fail "the first gadget is not listed"
  grep -qE '^/dev/hidraw[0-9]+  5a3c:7c21  Dravel 8 Pro Firmware  serial LD-0002$' /tmp/out ||
    fail "the second gadget is not listed"
  [ "$(cut -d' ' -f1 /tmp/out | sort -u | wc -l)" -eq 2 ] || fail "the two share a node"
  # Two devices: connect refuses to guess, --serial and --path choose.
  first=$(grep 'serial LD-0001$' /tmp/out | cut -d' ' -f1)
  run 20 updater-cli connect
  expect_status 9
  expect_text /tmp/err "2 devices match"
  run 20 updater-cli connect --serial LD-0002
  expect_status 0
  run 20 updater-cli connect --path "$first"
  expect_status 0
  stop_gadget first
  stop_gadget second
}

# dummy_hcd num=2: one flash --all writes both gadgets at once, each with
# the whole image.
case_flash_all() {
  start_gadget first --udc dummy_udc.0 --serial LD-0001 --config $DATA/small.xml --image $DATA/small-start.bin
  start_gadget second --udc dummy_udc.1 --serial LD-0002 --config $DATA/small.xml --image $DATA/small-start.bin
  wait_listed 2
  run 60 updater-cli flash --all --config $DATA/small.xml --no-pause $DATA/small-new.bin
  expect_status 0
  [ "$(grep -c '^\[/dev/hidraw[0-9]*\] Update complete' /tmp/out)" -eq 2 ] ||
    fail "not both devices say they are updated"
  expect_text /tmp/out "2 of 2 devices updated"
  stop_gadget first
  stop_gadget second
  expect_same /tmp/first.flash $DATA/small-new.bin
  expect_same /tmp/second.flash $DATA/small-new.bin
}

# A whole update against the bare exchanges it is made of, same device, same
# boot: the data phase timed alone, the fixed costs apart, and the system
# calls of each data phase counted under strace. Prints figures; only a
# failed exchange fails it.
case_bench() {
  start_gadget loader --config $DATA/bench.xml
  wait_listed 1
  run 880 hid-roundtrip-bench --config $DATA/bench.xml --image $DATA/bench.bin --runs 21 \
    --strace /usbvm/bin/strace -- \
    /usbvm/bin/updater-cli flash --json --config $DATA/bench.xml --no-pause $DATA/bench.bin
  grep '^bench:' /tmp/out
  expect_status 0
  stop_gadget loader
  expect_same /tmp/loader.flash $DATA/bench.bin
}

case "$1" in
  cleanup) cleanup ;;
  *) "case_$1" ;;
esac
