# What the cases of both USB gadget boots share: plugging gadgets in and
# out, running a program under a time limit, and checking its output. Sourced
# by cases.sh after it has set DATA (the images and documents).
PIDS=/tmp/case.pids

fail() {
  echo "FAILED: $*"
  exit 1
}

# start_gadget NAME [OPTIONS...]: plugs a gadget in and waits until the
# host side lists it. Its output goes to /tmp/NAME.out, its flash on ending
# to /tmp/NAME.flash.
start_gadget() {
  name=$1
  shift
  rm -f "/tmp/$name.out" "/tmp/$name.flash"
  usb-gadget-device --name "$name" --dump "/tmp/$name.flash" "$@" >"/tmp/$name.out" 2>&1 &
  echo "$!" >"/tmp/$name.pid"
  echo "$!" >>"$PIDS"
  for _ in $(seq 100); do
    grep -q "plugged into" "/tmp/$name.out" && return 0
    kill -0 "$(cat "/tmp/$name.pid")" 2>/dev/null || break
    sleep 0.1
  done
  cat "/tmp/$name.out"
  fail "gadget $name did not plug in"
}

# stop_gadget NAME: ends it; it writes its flash on the way out.
stop_gadget() {
  pid=$(cat "/tmp/$1.pid")
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || { [ -f "/tmp/$1.flash" ] && return 0; fail "gadget $1 left no flash"; }
    sleep 0.1
  done
  fail "gadget $1 did not end"
}

# wait_listed N: until `updater-cli list` shows N devices (hidapi finds them
# through sysfs, some 0.5 s after plugging in).
wait_listed() {
  for _ in $(seq 100); do
    [ "$(updater-cli list 2>/dev/null | grep -c /dev/hidraw)" -eq "$1" ] && return 0
    sleep 0.1
  done
  updater-cli list
  fail "expected $1 device(s) in the list"
}

# run LIMIT CMD...: runs CMD with a time limit, output in /tmp/out and
# /tmp/err, status in $status; prints both.
run() {
  limit=$1
  shift
  echo "\$ $*"
  timeout "$limit" "$@" >/tmp/out 2>/tmp/err
  status=$?
  sed 's/^/  out: /' /tmp/out | grep -v '^  out: *$' | tail -n 12
  sed 's/^/  err: /' /tmp/err
  echo "  exit $status"
}

# emit_trace NAME FILE: a session recorded with --record, line by line on
# the console, where the stage takes it out to replay it on the host.
emit_trace() {
  [ -s "$2" ] || fail "no recording in $2"
  sed "s/^/trace $1: /" "$2"
}

expect_status() { [ "$status" -eq "$1" ] || fail "exit $status, expected $1"; }
expect_line() { grep -qxF "$2" "$1" || fail "no line '$2' in $1"; }
expect_text() { grep -qF "$2" "$1" || fail "no '$2' in $1"; }
expect_no_text() { ! grep -qF "$2" "$1" || fail "'$2' in $1"; }
expect_same() { cmp "$1" "$2" || fail "$1 differs from $2"; }

# Ends whatever the last case left running and takes its gadgets down.
cleanup() {
  [ -f "$PIDS" ] || return 0
  for pid in $(cat "$PIDS"); do kill -TERM "$pid" 2>/dev/null; done
  sleep 0.5
  for pid in $(cat "$PIDS"); do kill -KILL "$pid" 2>/dev/null; done
  rm -f "$PIDS"
  for gadget in /sys/kernel/config/usb_gadget/*; do
    [ -d "$gadget" ] || continue
    echo >"$gadget/UDC" 2>/dev/null
    rm -f "$gadget"/configs/c.1/hid.usb0
    rmdir "$gadget"/configs/c.1 "$gadget"/functions/hid.usb0 "$gadget"/strings/0x409 "$gadget"
  done
}

