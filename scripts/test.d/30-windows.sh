# The portable suite and the Windows transports' tests, cross-built for
# 64-bit Windows with mingw-w64 and run under wine.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$ROOT/scripts/lib/windows.sh"
ensure_packages "${BASE_PACKAGES[@]}" "${WIN_PACKAGES[@]}"

deps="$BUILD_ROOT/windows-deps"
build="$BUILD_ROOT/windows"
host="$BUILD_ROOT/windows-host"
build_win_prefix "$deps"

# The Linux side of the loopback tests: a simulated device in a Linux
# process that the Windows programs reach over 127.0.0.1.
cmake -S "$ROOT" -B "$host" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" >/dev/null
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
configure_and_build "$build" -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" \
  -DCMAKE_PREFIX_PATH="$deps" -DUPDATER_WERROR=ON --no-warn-unused-cli \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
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
echo "== updater-cli.exe under wine: info, make-image, verify and flash passed"
