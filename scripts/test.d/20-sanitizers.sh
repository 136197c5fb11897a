# The whole portable suite again under AddressSanitizer + UndefinedBehavior-
# Sanitizer, then under ThreadSanitizer.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
ensure_packages "${BASE_PACKAGES[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
configure_and_build "$BUILD_ROOT/asan" -DUPDATER_WERROR=ON -DUPDATER_SANITIZE=address,undefined
ctest --no-tests=error --test-dir "$BUILD_ROOT/asan" --output-on-failure --timeout 600 -j "$JOBS" -LE no-sanitize
configure_and_build "$BUILD_ROOT/tsan" -DUPDATER_WERROR=ON -DUPDATER_SANITIZE=thread
ctest --no-tests=error --test-dir "$BUILD_ROOT/tsan" --output-on-failure --timeout 600 -j "$JOBS" -LE no-sanitize
