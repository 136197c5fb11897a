# updater-win under wine and Xvfb: the dialog in-process over a simulated
# device, then the loopback build driven through its window against
# `updater-cli simulate` (tests/win_gui/run-gui-test.sh); then the dialog's
# layout and its picture at 144 and 192 DPI. Wine draws its own caption
# buttons with its Marlett font: fonts-wine, copied into each prefix
# (scripts/lib/windows.sh), and required here, where the pictures are taken.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$ROOT/scripts/lib/windows.sh"
ensure_packages "${BASE_PACKAGES[@]}" "${WIN_PACKAGES[@]}" xvfb xauth xdotool imagemagick

build="$BUILD_ROOT/windows"
native="$BUILD_ROOT/native"
work="$BUILD_ROOT/win-gui"

# The native and Windows stages' builds, so nothing is built twice; only the
# targets this stage runs.
configure_windows "$build"
cmake --build "$build" -j "$JOBS" --target updater-win-loopback win-probe win_dialog_test
configure_native
cmake --build "$native" -j "$JOBS" --target updater-cli

rm -rf "$work"
mkdir -p "$work"
export ROOT build native work
# Room for the dialog at 192 DPI, twice its usual size.
xvfb-run -a -s "-screen 0 2560x1600x24" bash -c '
  set -euo pipefail
  source "$ROOT/scripts/lib/common.sh"
  source "$ROOT/scripts/lib/windows.sh"
  start_wine "$build/wineprefix"
  require_wine_font marlett.ttf
  UPDATER_EXPECT_DPI=96 wine "$build/tests/win_gui/win_dialog_test.exe" </dev/null
  bash "$ROOT/tests/win_gui/run-gui-test.sh" "$build/win/updater-win-loopback.exe" \
    "$build/tests/win_gui/win-probe.exe" "$native/cli/updater-cli" "$work" "$work/shots"
  stop_wine

  # A prefix of its own for the other DPI settings (wine: LogPixels), so
  # that the other stages keep the default one.
  start_wine "$build/wineprefix-dpi"
  require_wine_font marlett.ttf
  for dpi in 144 192; do
    wine reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "$dpi" /f \
      </dev/null >/dev/null 2>&1
    # The setting is read when the session starts.
    stop_wine
    start_wine "$build/wineprefix-dpi"
    UPDATER_EXPECT_DPI=$dpi wine "$build/tests/win_gui/win_dialog_test.exe" \
      --gtest_filter="DialogLayoutTest.*" </dev/null
    SHOT_SUFFIX="-${dpi}dpi" GUI_TEST_CASES=startup GUI_DESKTOP_SIZE=2400x1500 bash "$ROOT/tests/win_gui/run-gui-test.sh" \
      "$build/win/updater-win-loopback.exe" "$build/tests/win_gui/win-probe.exe" \
      "$native/cli/updater-cli" "$work/dpi-$dpi" "$work/shots"
  done
' </dev/null
echo "screenshots: $work/shots"
