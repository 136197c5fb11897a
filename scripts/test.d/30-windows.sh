# The portable suite and the Windows HID backend's tests, cross-built for
# 64-bit Windows with mingw-w64 and run under wine.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$ROOT/scripts/lib/windows.sh"
ensure_packages "${WIN_PACKAGES[@]}"

deps="$BUILD_ROOT/windows-deps"
build="$BUILD_ROOT/windows"
build_win_prefix "$deps"

# The session is up before the build: test discovery runs the programs too.
start_wine "$build/wineprefix"
trap stop_wine EXIT

# Tests are listed when ctest runs, inside this session, not at build time.
configure_and_build "$build" -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" \
  -DCMAKE_PREFIX_PATH="$deps" -DUPDATER_WERROR=ON --no-warn-unused-cli \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
ctest --test-dir "$build" --output-on-failure --timeout 120 -j "$JOBS" </dev/null
