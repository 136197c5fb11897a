# The portable suite, native build, warnings as errors; first, that the
# components include one way only.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ensure_packages "${BASE_PACKAGES[@]}"
bash "$ROOT/scripts/check-dependencies"
configure_native
cmake --build "$BUILD_ROOT/native" -j "$JOBS"
ctest --no-tests=error --test-dir "$BUILD_ROOT/native" --output-on-failure --timeout 300 -j "$JOBS"
