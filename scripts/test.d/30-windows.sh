# The portable suite and the Windows transports' tests, cross-built for
# 64-bit Windows with mingw-w64 and run under wine.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$ROOT/scripts/lib/windows.sh"
ensure_packages "${BASE_PACKAGES[@]}" "${WIN_PACKAGES[@]}"

build="$BUILD_ROOT/windows"
host="$BUILD_ROOT/windows-host"

# The Linux side of the loopback tests: a simulated device in a Linux
# process that the Windows programs reach over 127.0.0.1.
configure_project "$host"
cmake --build "$host" -j "$JOBS" --target linux_device_host >/dev/null

# The session is up before the build: test discovery runs the programs too.
start_wine "$build/wineprefix"
coproc DEVICE_HOST { exec "$host/tests/win/linux_device_host"; }
device_host_pid="$DEVICE_HOST_PID"
on_exit 'kill "$device_host_pid" 2>/dev/null || true'
read -r -t 30 UPDATER_LINUX_DEVICE_PORT <&"${DEVICE_HOST[0]}" ||
  { echo "windows: the Linux device host did not say its port within 30 s" >&2; exit 1; }
export UPDATER_LINUX_DEVICE_PORT

# Tests are listed when ctest runs, inside this session, not at build time.
configure_windows "$build"
cmake --build "$build" -j "$JOBS"
wine_ctest "$build"

# updater-cli.exe as a user runs it: the built-in configuration shown, an
# image made and verified, and that image written to the simulated device.
cli="$build/cli/updater-cli.exe"
work="$(mktemp -d)"
on_exit 'rm -rf "$work"'
# run_cli STATUS ARGS...: updater-cli.exe in the work folder, which must end
# with exit status STATUS. Once more only when wine did not start the program
# (no output at all), as wine_ctest does.
run_cli() {
  local want="$1" attempt status
  shift
  for attempt in 1 2; do
    status=0
    (cd "$work" && wine "$cli" "$@" </dev/null >out.txt 2>&1) || status=$?
    [ "$status" -eq "$want" ] && return 0
    [ -s "$work/out.txt" ] && break
  done
  echo "updater-cli.exe $* ended with $status, not $want:"
  cat "$work/out.txt"
  return 1
}
# expect_output TEXT: the last run printed TEXT.
expect_output() {
  grep -qF -- "$1" "$work/out.txt" && return 0
  echo "updater-cli.exe did not print '$1':"
  cat "$work/out.txt"
  return 1
}
run_cli 0 info
run_cli 0 make-image fw.bin
run_cli 0 verify fw.bin
run_cli 4 verify .
expect_output "can't open image '.': is a directory"
run_cli 0 flash fw.bin --device sim --no-pause
expect_output "Update complete. New version is"

# An image to standard output is written in binary mode: the built-in
# image holds 0x0A bytes, which a text-mode stream would turn into 0D 0A.
(cd "$work" && wine "$cli" make-image - </dev/null >stdout.bin 2>out.txt) ||
  { echo "updater-cli.exe make-image - failed:"; cat "$work/out.txt"; exit 1; }
cmp "$work/fw.bin" "$work/stdout.bin" ||
  { echo "updater-cli.exe make-image - wrote other bytes than make-image fw.bin"; exit 1; }

# Arguments outside ASCII reach the program as the names they are: an
# image made, verified and flashed under a name with non-ASCII letters.
unusual="fïrmwäre-ü-образ.bin"
run_cli 0 make-image "$unusual"
[ -f "$work/$unusual" ] ||
  { echo "updater-cli.exe make-image $unusual made no file of that name:"; ls "$work"; exit 1; }
run_cli 0 verify "$unusual"
expect_output "Open $unusual"
run_cli 0 flash "$unusual" --device sim --no-pause
expect_output "Update complete. New version is"

# Ctrl-C during the update is held back: the first one is refused with its
# line, and the run goes on until a second one aborts it. The simulated
# device never answers the erase (a minute per attempt), so the update is
# still at the erase whenever the signals come; the erase phase event says
# the update has started.
cat >"$work/patient.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<UpdaterInfo version="1.2">
  <deviceName>Bench Unit</deviceName>
  <vid>0x1234</vid>
  <pid>0x5678</pid>
  <blockCount>4</blockCount>
  <bin size="0x100">
    <section binStartAddr="0x00" size="0x80" mcuStartAddr="0x8000" vidAddr="0x70" pidAddr="0x72" verAddr="0x74" verLen="1" checksumAddr="0x7E"/>
    <section binStartAddr="0x80" size="0x80" mcuStartAddr="0x9000" vidAddr="0xF0" pidAddr="0xF2" verAddr="0xF4" verLen="2" checksumAddr="0xFE"/>
  </bin>
  <debug><timeout>60000</timeout><retryCount>2</retryCount></debug>
</UpdaterInfo>
XML
run_cli 0 make-image small.bin --config patient.xml --image-version 01.02.03
# read_held PATTERN: reads the held run's standard output until a line
# matching PATTERN, within 60 s a line.
read_held() {
  local line
  while IFS= read -r -t 60 line <&"${HELD[0]}"; do
    echo "$line" >>"$work/held.txt"
    [[ "$line" == $1 ]] && return 0
  done
  echo "updater-cli.exe flash never printed $1; it printed:"
  cat "$work/held.txt"
  return 1
}
: >"$work/held.txt"
coproc HELD {
  cd "$work" && exec wine "$cli" flash small.bin --config patient.xml --device sim --no-pause \
    --silent erase --json </dev/null 2>held-err.txt
}
held_pid="$HELD_PID"
on_exit 'kill -KILL "$held_pid" 2>/dev/null || true'
read_held '*"phase":"erase"*'
kill -INT "$held_pid"
read_held '*"an update is running and cannot be interrupted; Ctrl-C again within 5 seconds aborts it"*'
kill -INT "$held_pid"
read_held '*"update aborted: the device is in upgrade mode and may be partly erased: run flash again without switching it off"*'
held_status=0
wait "$held_pid" || held_status=$?
[ "$held_status" -eq 7 ] ||
  { echo "updater-cli.exe flash ended with $held_status after two Ctrl-C, not 7:"; cat "$work/held.txt"; exit 1; }
echo "== updater-cli.exe under wine: info, make-image (to a file and to standard output), verify and flash, non-ASCII image names, Ctrl-C held back passed"
