#!/bin/bash
# The gadget side of page-on-gadget.js, one step per call:
#   bash gadget.sh plug        a new gadget with the small layout's old image
#   bash gadget.sh unplug      takes it out; its flash must be the new image
#   bash gadget.sh cli FILE    updater-cli writes the new image, recorded
# Exits 0 when the step held.
exec </dev/null
. /run/stage.env
. "$ROOT/tests/usb_vm/guest/helpers.sh"

case "$1" in
  plug)
    start_gadget loader --config "$DATA/small.xml" --image "$DATA/small-start.bin"
    wait_listed 1
    ;;
  unplug)
    stop_gadget loader
    expect_same /tmp/loader.flash "$DATA/small-new.bin"
    cleanup
    ;;
  cli)
    run 60 updater-cli flash --config "$DATA/small.xml" --no-pause --record "$2" "$DATA/small-new.bin"
    expect_status 0
    expect_line /tmp/out "Update complete. New version is 02.01"
    ;;
  *)
    fail "no step '$1'"
    ;;
esac
