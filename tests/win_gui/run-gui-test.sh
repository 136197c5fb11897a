#!/usr/bin/env bash
# Drives updater-win's loopback build under wine as a person would: reads the
# log and the title, picks an image in the open-file dialog, clicks Connect
# and Update against `updater-cli simulate`, and checks the log lines, the
# buttons, the progress bar, the elapsed time and the final message box; then
# the same against a device that refuses and one that goes away.
#
# Usage: run-gui-test.sh UPDATER_EXE PROBE_EXE UPDATER_CLI WORK_DIR [SHOT_DIR]
# Needs an X display and a running wine session (WINEPREFIX). Screenshots of
# the dialog after start-up and after an update go to SHOT_DIR when given.
# GUI_TEST_CASES, when set, names the runs to make (space-separated, from
# "update refused vanish startup"); a full update takes minutes under wine,
# so one failing run can be repeated without it. "startup" (not run by
# default) only opens the dialog, checks it and takes its picture as
# updater-win-start$SHOT_SUFFIX, for the runs at other DPI settings.
# GUI_DESKTOP_SIZE: the size of wine's virtual desktop (default 1024x768).
set -euo pipefail

exe=$1 probe_exe=$2 cli=$3 work=$4 shots=${5:-}
desktop=updater
title="Dravel 8 Pro Firmware Updater V3.4"
mkdir -p "$work"
: >"$work/probe.err"
sim_pid="" app_pid=""

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$work/state" ]; then sed 's/^/  /' "$work/state" >&2; fi
  if [ -s "$work/probe.err" ]; then
    echo "the probe's last complaints:" >&2
    tail -n 5 "$work/probe.err" | sed 's/^/  /' >&2
  fi
  exit 1
}

cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
}
trap cleanup EXIT

# The probe is a Windows console program: its lines end in CR LF. Its exit
# code says what was missing (2 the dialog, 3 the thing asked for, 4 more
# than one dialog); what it or wine said on stderr is kept for fail().
probe() {
  local out status=0
  out=$(wine "$probe_exe" --desktop "$desktop" "$@" 2>"$work/probe.stderr") || status=$?
  if [ "$status" -ne 0 ]; then
    { printf 'probe %s: exit %s\n' "$*" "$status"
      tr -d '\r' <"$work/probe.stderr"; } >>"$work/probe.err"
  fi
  [ -z "$out" ] || printf '%s\n' "$out" | tr -d '\r'
  return "$status"
}

# Reads the dialog into $work/state; false when the dialog is not there.
read_state() { probe state >"$work/state"; }

# wait_until WHAT SECONDS COMMAND...: polls the dialog until COMMAND, run
# after each reading of its state, succeeds. Long waits poll less often: each
# reading starts a wine process, which takes CPU from the update it watches.
wait_until() {
  local what=$1 seconds=$2
  shift 2
  local end=$((SECONDS + seconds)) pause=0.3
  [ "$seconds" -gt 60 ] && pause=2
  while :; do
    if read_state && "$@"; then return 0; fi
    [ "$SECONDS" -ge "$end" ] && fail "timed out after ${seconds}s waiting for $what"
    sleep "$pause"
  done
}

# wait_for WHAT SECONDS GREP-ARGS...: until the state has a matching line.
wait_for() {
  local what=$1 seconds=$2
  shift 2
  wait_until "$what" "$seconds" grep -q "$@" "$work/state"
}

value() { sed -n "s/^$1=//p" "$work/state" | head -n1; }
log_lines() { sed -n 's/^log=//p' "$work/state"; }

expect() {  # expect NAME VALUE
  local got
  got=$(value "$1")
  [ "$got" = "$2" ] || fail "$1 is '$got', expected '$2'"
}

expect_buttons() {  # expect_buttons BROWSE CONNECT UPDATE (1 enabled, 0 disabled)
  expect browse "$1"
  expect connect "$2"
  expect update "$3"
}

# The log's last lines, compared with the lines given.
expect_log_tail() {
  local want got
  want=$(printf '%s\n' "$@")
  got=$(log_lines | tail -n $#)
  [ "$got" = "$want" ] || fail "the log ends with:
$got
expected:
$want"
}

# place center|rect WHAT: where WHAT is on the screen. Under load a probe can
# fail once although the dialog is there (a CI run lost a click on Browse that
# way, right after the dialog had been read), so the place is asked for until
# it comes, for a few seconds.
place() {
  local end=$((SECONDS + 10))
  until probe "$1" "$2"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.3
  done
}

click() {
  local xy
  xy=$(place center "$1") || fail "no $1 to click"
  # shellcheck disable=SC2086
  xdotool mousemove $xy click 1
}

# Under wine, once a message box owned by the worker's thread has closed,
# key presses may stop reaching the dialog although it is active, until a
# click. A click on its caption hands the keyboard back without touching a
# control, as a user's click would.
activate_dialog() {
  local x y w h rect
  rect=$(place rect dialog) || fail "no dialog to activate"
  read -r x y w h <<<"$rect"
  xdotool mousemove "$((x + w / 2))" "$((y + 8))" click 1
}

screenshot() {  # screenshot NAME: the dialog (and what it owns) as it is now
  [ -n "$shots" ] || return 0
  local x y w h rect
  rect=$(place rect dialog) || fail "no dialog to photograph"
  read -r x y w h <<<"$rect"
  mkdir -p "$shots"
  import -window root -crop "$((w + 4))x$((h + 4))+$x+$y" +repage "$shots/$1.png"
}

start_simulator() {  # start_simulator [FAULT OPTIONS...]
  : >"$work/sim.log"
  "$cli" simulate --listen 0 "$@" >"$work/sim.log" 2>&1 &
  sim_pid=$!
  local end=$((SECONDS + 10))
  until grep -qo '127\.0\.0\.1:[0-9]*' "$work/sim.log"; do
    [ "$SECONDS" -ge "$end" ] && fail "the simulated device did not start: $(cat "$work/sim.log")"
    sleep 0.1
  done
  sim_port=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/sim.log" | head -n1 | cut -d: -f2)
}

stop_simulator() {
  kill "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=""
}

start_updater() {
  UPDATER_LOOPBACK_PORT=$sim_port wine explorer "/desktop=$desktop,${GUI_DESKTOP_SIZE:-1024x768}" "$exe" \
    </dev/null >"$work/updater.log" 2>&1 &
  app_pid=$!
  wait_for "the dialog's title" 60 -Fx "title=$title"
}

# The program has ended once its dialog is gone and its process has exited.
# Only the probe's "no dialog" (exit 2) says the dialog is gone; any other
# failure of a reading is read again.
expect_program_ended() {
  local end=$((SECONDS + 20)) status
  while :; do
    status=0
    read_state || status=$?
    [ "$status" -eq 2 ] && break
    [ "$SECONDS" -ge "$end" ] && fail "the dialog is still open"
    sleep 0.3
  done
  while kill -0 "$app_pid" 2>/dev/null; do
    [ "$SECONDS" -ge "$end" ] && fail "the program is still running after its dialog closed"
    sleep 0.3
  done
  app_pid=""
}

browse() {  # browse LINUX_PATH: picks the file in the open-file dialog
  local windows_path="Z:${1//\//\\}"
  click 1001
  wait_for "the open-file dialog" 20 '^filedialog='
  xdotool type --delay 20 "$windows_path"
  xdotool key Return
  wait_for "the image to be verified" 20 -Fx 'log=Bin verify passed'
  expect path "$windows_path"
  expect_log_tail "Open $(basename "$1")" "Verify bin file" "Bin verify passed"
}

connect() {
  click 1006
  wait_for "Update to be enabled" 30 -Fx 'update=1'
  log_lines | tail -n 2 | head -n 1 | grep -qx '' || fail "no empty line before the version"
  log_lines | tail -n 1 | grep -Eq '^Current version: v[0-9A-F]{2}\.[0-9A-F]{2}$' ||
    fail "no current version line"
}

seconds_of() {  # "mm:ss" -> seconds
  local m=${1%%:*} s=${1##*:}
  echo $((10#$m * 60 + 10#$s))
}

image="$work/image.bin"
"$cli" make-image "$image" --image-version 02.1F >/dev/null

test_update() {
  echo "== start-up"
  start_simulator
  start_updater
  lines=$(log_lines)
  [ "$(head -n1 <<<"$lines")" = "=== Dravel 8 Pro Firmware Updater ===" ] || fail "startup message"
  expect_log_tail "" " "
  count=$(value log.count)
  expect log.selected "$((count - 1))"
  expect range "0..1000"
  expect progress 0
  expect time "00:00"
  expect path ""
  expect_buttons 1 1 0
  screenshot updater-win-start

  echo "== browse, connect, update"
  browse "$image"
  expect_buttons 1 1 0
  connect
  expect_buttons 1 1 1
  click 1003
  wait_for "the update to start" 10 -Fx 'connect=0'
  expect_buttons 0 0 0
  # Close requests are refused without a word while the update runs.
  xdotool key Escape
  probe send close || fail "WM_CLOSE was not handled"
  probe send sysclose || fail "the close box was not handled"
  read_state || fail "the dialog closed during the update"
  grep -q '^msgbox' "$work/state" && fail "a message appeared on a refused close"
  time_runs() { [ "$(value time)" != "00:00" ] && [ "$(value progress)" -gt 0 ]; }
  wait_until "the elapsed time and the progress to move" 20 time_runs
  wait_for "the final message" 900 -Fx 'msgbox.text=Update complete. New version is 02.1F'
  expect msgbox.caption "$title"
  expect_log_tail "Update complete. New version is 02.1F"
  expect progress 999
  [ "$(seconds_of "$(value time)")" -ge 3 ] || fail "elapsed time $(value time) misses the 3-second pause"
  expect update 0
  screenshot updater-win-updated
  click ok
  wait_for "Browse and Connect to come back" 10 -Fx 'connect=1'
  grep -q '^msgbox' "$work/state" && fail "the message box is still open"
  expect_buttons 1 1 0
  final_time=$(value time)
  expect progress 999
  probe send close || fail "WM_CLOSE was not handled"
  expect_program_ended
  [ "$(seconds_of "$final_time")" -ge 3 ] || fail "the elapsed time was reset"
  stop_simulator
}

test_startup() {
  echo "== start-up only${SHOT_SUFFIX:+ ($SHOT_SUFFIX)}"
  start_simulator
  start_updater
  expect_log_tail "" " "
  expect_buttons 1 1 0
  expect time "00:00"
  screenshot "updater-win-start${SHOT_SUFFIX:-}"
  probe send close || fail "WM_CLOSE was not handled"
  expect_program_ended
  stop_simulator
}

test_refused() {
  echo "== a device that refuses to erase; closed while its message is open"
  start_simulator --refuse erase
  start_updater
  browse "$image"
  connect
  click 1003
  wait_for "the final message" 60 -Fx 'msgbox.text=Device erase flash error(1135)'
  expect_log_tail "Can't erase mcu(1095)" "Can't erase mcu(1095)" "Can't erase mcu(1095)" \
    "Device erase flash error(1135)"
  wait_for "Browse and Connect to come back" 10 -Fx 'connect=1'
  probe send close || fail "WM_CLOSE was not handled"
  expect_program_ended
  stop_simulator
}

test_vanish() {
  echo "== a device that goes away during the download"
  start_simulator --vanish-after 200
  start_updater
  browse "$image"
  connect
  click 1003
  wait_for "the final message" 120 -Fx 'msgbox.text=Device download data Error(1276)'
  # The first attempt's reply never comes; then the device is known to be gone.
  expect_log_tail "Read data reply fail(1225)" "Write data fail(1211)" "Write data fail(1211)" \
    "Device download data Error(1276)"
  progress=$(value progress)
  [ "$progress" -gt 0 ] && [ "$progress" -lt 999 ] || fail "progress $progress after a partial download"
  click ok
  wait_for "Browse and Connect to come back" 10 -Fx 'connect=1'
  expect_buttons 1 1 0
  activate_dialog
  xdotool key Escape
  expect_program_ended
  stop_simulator
}

for name in ${GUI_TEST_CASES:-update refused vanish}; do
  case $name in
    update | refused | vanish | startup) "test_$name" ;;
    *) fail "no run named '$name' (update, refused, vanish, startup)" ;;
  esac
done
echo "GUI test passed"
