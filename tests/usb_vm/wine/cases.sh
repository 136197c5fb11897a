#!/bin/bash
# The cases of the wine guest, run by guest.sh inside the host's root, one
# per call: bash cases.sh NAME. updater-cli.exe and the Windows backend's
# programs run under the guest's one wine session and reach the gadget
# through wine's HID stack. Exits 0 when the case holds.
. /run/stage.env
. "$ROOT/tests/usb_vm/guest/helpers.sh"
EXE="$WINDOWS/cli/updater-cli.exe"
IDS="5a3c:7c21"

# run_exe LIMIT ARGS...: updater-cli.exe with ARGS, as run does; the
# Windows line ends are taken off its output.
run_exe() {
  limit=$1
  shift
  run "$limit" wine "$EXE" "$@"
  sed -i 's/\r$//' /tmp/out /tmp/err
}

# wait_seen_by_wine IDS [ARGS...]: until updater-cli.exe list (with ARGS)
# shows a device with IDS. Wine hears of a device some time after the
# kernel: from udev, through its own device service.
wait_seen_by_wine() {
  ids=$1
  shift
  for _ in $(seq 60); do
    timeout 30 wine "$EXE" list "$@" 2>/dev/null | grep -qF "  $ids" && return 0
    sleep 0.5
  done
  fail "wine does not see a device $ids"
}

# seconds_since UPTIME: the seconds since that reading of /proc/uptime.
seconds_since() { awk -v a="$1" -v b="$(cut -d' ' -f1 /proc/uptime)" 'BEGIN { printf "%.2f", b - a }'; }

# A whole update of the small layout. The device then restarts into its
# application firmware, as the real one does, and comes back as another
# product: wine sees that device, and the updater does not take it for the
# loader but says it is probably not in upgrade mode.
case_whole_update() {
  start_gadget loader --config $DATA/small.xml --image $DATA/small-start.bin \
    --unplug-on-end --replug-after-ms 300 --replug-pid 7C22
  wait_seen_by_wine "$IDS"
  started=$(cut -d' ' -f1 /proc/uptime)
  run_exe 120 flash --config $DATA/small.xml --no-pause $DATA/small-new.bin
  echo "bench: small layout, one updater-cli.exe flash under wine, start to exit:" \
    "$(seconds_since "$started") s for 128 data reports"
  expect_status 0
  # The start-up message is for a person at a terminal; into a pipe it is left out.
  expect_no_text /tmp/out "=== small layout ==="
  expect_line /tmp/out "Current version: v01.05"
  expect_line /tmp/out "Update complete. New version is 02.01"
  expect_line /tmp/err "Update complete. New version is 02.01"
  expect_no_text /tmp/out "fail("

  wait_seen_by_wine 5a3c:7c22 --config $DATA/other-product.xml
  run_exe 60 connect --config $DATA/small.xml
  expect_status 5
  expect_line /tmp/err "Can't find device, please connect device!"
  # The device's own path under wine is wine's to choose; the rest of the
  # line is the command line's.
  expect_text /tmp/err "updater-cli: a device of this vendor is there with other ids ("
  expect_text /tmp/err "  5a3c:7c22"
  expect_text /tmp/err ", not 5a3c:7c21): it is probably not in upgrade mode; switch it off, hold MODE and switch it on"
  run_exe 60 list --config $DATA/small.xml
  expect_no_text /tmp/out "$IDS"
  stop_gadget loader
  expect_same /tmp/loader.flash $DATA/small-new.bin
}

# Pulled out in the middle of the data: every attempt's write fails, the
# update ends with the data step's final message and no hang; plugged back,
# wine hears of the device again and a second flash writes the whole image.
case_unplug_mid_data() {
  start_gadget loader --config $DATA/small.xml --image $DATA/small-start.bin \
    --unplug-after 60 --replug-after-ms 500
  wait_seen_by_wine "$IDS"
  run_exe 60 flash --config $DATA/small.xml --no-pause $DATA/small-new.bin
  expect_status 7
  expect_line /tmp/out "Current version: v01.05"
  expect_line /tmp/out "Device download data Error(1276)"
  expect_line /tmp/err "Device download data Error(1276)"
  expect_no_text /tmp/out "Update complete"
  wait_seen_by_wine "$IDS"
  run_exe 120 flash --config $DATA/small.xml --no-pause $DATA/small-new.bin
  expect_status 0
  expect_line /tmp/out "Update complete. New version is 02.01"
  stop_gadget loader
  expect_same /tmp/loader.flash $DATA/small-new.bin
}

# Replies that come after the host's time-out, to every kind of command but
# the end code: never a success over a flash that differs from the image;
# with the late replies dropped, the retries carry the update through. The
# Windows backend's session is recorded, for the host to replay.
case_late_replies() {
  start_gadget loader --config $DATA/small.xml --image $DATA/small-start.bin \
    --late start:1 --late erase:1 --late data:2 --late version:1
  wait_seen_by_wine "$IDS"
  run_exe 180 flash --config $DATA/small.xml --no-pause --record /tmp/wine-late.jsonl $DATA/small-new.bin
  emit_trace wine-late-reply /tmp/wine-late.jsonl
  stop_gadget loader
  if [ "$status" -eq 0 ]; then expect_same /tmp/loader.flash $DATA/small-new.bin; fi
  expect_status 0
  expect_line /tmp/out "Read data reply fail(1225)"
  expect_line /tmp/out "Update complete. New version is 02.01"
}

# The loader refuses every erase: one line per attempt, then the erase
# step's final message, and the flash keeps the old firmware.
case_refused_erase() {
  start_gadget loader --config $DATA/small.xml --image $DATA/small-start.bin --refuse erase
  wait_seen_by_wine "$IDS"
  run_exe 60 flash --config $DATA/small.xml --no-pause $DATA/small-new.bin
  expect_status 7
  [ "$(grep -cxF "Can't erase mcu(1095)" /tmp/out)" -eq 3 ] || fail "not three refused erase attempts"
  expect_line /tmp/out "Device erase flash error(1135)"
  expect_line /tmp/err "Device erase flash error(1135)"
  expect_no_text /tmp/out "Update complete"
  stop_gadget loader
  expect_same /tmp/loader.flash $DATA/small-start.bin
}

# The Windows backend's own tests that need a device that answers.
case_backend_tests() {
  start_gadget loader
  wait_seen_by_wine "$IDS"
  run 240 wine "$WINDOWS/tests/win/updater_hid_win_gadget_tests.exe"
  sed -i 's/\r$//' /tmp/out
  grep -E '^\[  (PASSED|FAILED) ' /tmp/out
  grep '^note:' /tmp/out || true
  # What a failed test found, where the tail of its output no longer shows.
  grep -E -A3 '^[^ ]+\.cpp:[0-9]+: Failure' /tmp/out || true
  expect_status 0
  expect_text /tmp/out "[  PASSED  ]"
  stop_gadget loader
}

# Measured in this boot, on the small layout: the Windows backend against a
# bare overlapped loop in one program under wine, then the Linux updater-cli
# and a plain hidapi loop on the same gadget. Prints figures; only a failed
# exchange fails it.
case_bench() {
  start_gadget loader --config $DATA/small.xml
  wait_seen_by_wine "$IDS"
  run 480 wine "$WINDOWS/tests/win/win-hid-roundtrip-bench.exe" --config $DATA/small.xml \
    --image $DATA/small-new.bin --runs 21
  sed -i 's/\r$//' /tmp/out
  grep '^bench:' /tmp/out | sed 's/^bench: /bench: wine: /'
  expect_status 0
  run 300 hid-roundtrip-bench --config $DATA/small.xml --image $DATA/small-new.bin --runs 5 -- \
    "$NATIVE/cli/updater-cli" flash --json --config $DATA/small.xml --no-pause $DATA/small-new.bin
  grep '^bench:' /tmp/out | sed 's/^bench: /bench: linux: /'
  expect_status 0
  stop_gadget loader
  expect_same /tmp/loader.flash $DATA/small-new.bin
}

case "$1" in
  cleanup) cleanup ;;
  *) "case_$1" ;;
esac
