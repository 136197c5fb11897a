# updater-win under wine and Xvfb: the dialog in-process over a simulated
# device, then the loopback build driven through its window against
# `updater-cli simulate` (tests/win_gui/run-gui-test.sh).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$ROOT/scripts/lib/windows.sh"
ensure_packages "${WIN_PACKAGES[@]}" xvfb xauth xdotool imagemagick

deps="$BUILD_ROOT/windows-deps"
build="$BUILD_ROOT/windows"
native="$BUILD_ROOT/native"
work="$BUILD_ROOT/win-gui"
build_win_prefix "$deps"

# The same configurations as the native and Windows stages, so nothing is
# built twice; only the targets this stage runs.
cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" \
  -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" -DCMAKE_PREFIX_PATH="$deps" -DUPDATER_WERROR=ON \
  --no-warn-unused-cli -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$build" -j "$JOBS" --target updater-win-loopback win-probe win_dialog_test
cmake -S "$ROOT" -B "$native" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" -DUPDATER_WERROR=ON \
  -DUPDATER_BENCH=ON >/dev/null
cmake --build "$native" -j "$JOBS" --target updater-cli

rm -rf "$work"
mkdir -p "$work"
export ROOT build native work
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -euo pipefail
  source "$ROOT/scripts/lib/common.sh"
  source "$ROOT/scripts/lib/windows.sh"
  start_wine "$build/wineprefix"
  trap stop_wine EXIT
  wine "$build/tests/win_gui/win_dialog_test.exe" </dev/null
  bash "$ROOT/tests/win_gui/run-gui-test.sh" "$build/win/updater-win-loopback.exe" \
    "$build/tests/win_gui/win-probe.exe" "$native/cli/updater-cli" "$work" "$work/shots"
' </dev/null
echo "screenshots: $work/shots"
