# updater-mac, the GNUstep build of the macOS program: built in the same
# tree as the GNUstep stage, then run under Xvfb against the simulated device
# and driven with real input (scripts/smoke-mac-app).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ensure_packages "${BASE_PACKAGES[@]}" gnustep-devel gobjc++ libx11-dev xvfb xdotool imagemagick
dir="$BUILD_ROOT/gnustep"
cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" -DUPDATER_GNUSTEP=ON -DUPDATER_WERROR=ON >/dev/null
cmake --build "$dir" -j "$JOBS" --target updater-mac updater-mac-probed updater-cli gauge-snapshot
bash "$ROOT/scripts/smoke-mac-app" "$dir"
