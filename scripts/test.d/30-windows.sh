# The portable suite and the Windows transports' tests, cross-built for
# 64-bit Windows with mingw-w64 and run under wine.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$ROOT/scripts/lib/windows.sh"
ensure_packages "${WIN_PACKAGES[@]}"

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
trap 'kill "$DEVICE_HOST_PID" 2>/dev/null || true; stop_wine' EXIT
read -r -t 30 UPDATER_LINUX_DEVICE_PORT <&"${DEVICE_HOST[0]}"
export UPDATER_LINUX_DEVICE_PORT

# Tests are listed when ctest runs, inside this session, not at build time.
configure_and_build "$build" -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" \
  -DCMAKE_PREFIX_PATH="$deps" -DUPDATER_WERROR=ON --no-warn-unused-cli \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
wine_ctest "$build"
