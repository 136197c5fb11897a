# The macOS sources on Linux: built with gobjc++ against GNUstep and the
# Apple stand-ins (UPDATER_GNUSTEP), then their tests run. Builds only what
# registered itself with gnustep_checks, not the whole portable suite again.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ensure_packages "${BASE_PACKAGES[@]}" gnustep-devel gobjc++ libx11-dev
dir="$BUILD_ROOT/gnustep"
configure_gnustep
cmake --build "$dir" -j "$JOBS" --target gnustep_checks
ctest --no-tests=error --test-dir "$dir" --output-on-failure --timeout 300 -j "$JOBS" -L gnustep
