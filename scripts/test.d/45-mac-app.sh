# updater-mac, the GNUstep build of the macOS program: built in the same
# tree as the GNUstep stage, then run under Xvfb against the simulated device
# and driven with real input (scripts/smoke-mac-app).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ensure_packages "${BASE_PACKAGES[@]}" gnustep-devel gobjc++ libx11-dev xvfb xdotool imagemagick
dir="$BUILD_ROOT/gnustep"
configure_gnustep
cmake --build "$dir" -j "$JOBS" --target updater-mac updater-mac-probed updater-cli gauge-snapshot
bash "$ROOT/scripts/smoke-mac-app" "$dir"
