# The web page: the portable core's suites built with Emscripten and run
# under Node, then the page built and driven in Debian's Chromium against
# the simulated device behind a navigator.hid double.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$ROOT/scripts/lib/web.sh"
ensure_web_packages "${BASE_PACKAGES[@]}" chromium

# Both builds' libraries, each once per build root: the test programs' with
# threads, the page's without.
started=$(date +%s)
build_web_prefix "$BUILD_ROOT/web-deps-threads" ON
build_web_prefix "$BUILD_ROOT/web-deps" OFF "$BUILD_ROOT/web-deps-threads"
echo "== web: libxml2 and GoogleTest for WebAssembly ready in $(( $(date +%s) - started )) s"

# The core's suites under Node. Tests are listed when ctest runs them:
# listing them at build time would start every program under Node there.
started=$(date +%s)
tests="$BUILD_ROOT/web-tests"
configure_and_build "$tests" -DCMAKE_TOOLCHAIN_FILE="$WEB_TOOLCHAIN" -DUPDATER_WEB_THREADS=ON \
  -DCMAKE_PREFIX_PATH="$BUILD_ROOT/web-deps-threads" -DUPDATER_WERROR=ON --no-warn-unused-cli \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
echo "== web: the core's suites built in $(( $(date +%s) - started )) s"
started=$(date +%s)
ctest --no-tests=error --test-dir "$tests" --output-on-failure --timeout 300 -j "$JOBS" </dev/null
echo "== web: the core's suites passed under Node in $(( $(date +%s) - started )) s"

# The page, and the device its tests put behind it.
started=$(date +%s)
site_build="$BUILD_ROOT/web"
configure_and_build "$site_build" -DCMAKE_TOOLCHAIN_FILE="$WEB_TOOLCHAIN" -DUPDATER_WEB_THREADS=OFF \
  -DCMAKE_PREFIX_PATH="$BUILD_ROOT/web-deps" -DUPDATER_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DUPDATER_BENCH=ON --no-warn-unused-cli \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
echo "== web: the page built in $(( $(date +%s) - started )) s"
# The WebHID backend under Node, against a double of navigator.hid.
ctest --no-tests=error --test-dir "$site_build" --output-on-failure --timeout 120 -j "$JOBS" </dev/null

# What Asyncify costs: the same update loop with and without it.
for variant in plain asyncify; do
  loop="$site_build/bench/web/web_update_loop_$variant"
  echo "== web: update loop, $variant: $(stat -c %s "$loop.wasm") bytes of WebAssembly;" \
    "$(node --no-experimental-fetch "$loop.js" 5)"
done

# playwright-core from npm drives Debian's Chromium.
started=$(date +%s)
web_node_modules "$BUILD_ROOT/web-node"
# The picture goes into the build folder; scripts/update-pictures copies it
# into docs/.
mkdir -p "$BUILD_ROOT/web-pictures"
NODE_PATH="$NODE_MODULES" node "$ROOT/tests/web/page-test.js" \
  "$site_build/web/site" "$site_build/tests/web/web_sim_device.js" "$BUILD_ROOT/web-pictures/updater-web.png"
echo "== web: the page's cases passed in Chromium in $(( $(date +%s) - started )) s"
