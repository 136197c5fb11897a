# The WebAssembly build: packages, the libraries built with Emscripten, and
# the environment its tools need. Sourced after common.sh.

WEB_PACKAGES=(emscripten nodejs npm dpkg-dev ccache)
WEB_TOOLCHAIN="$ROOT/cmake/emscripten.cmake"

# Debian's emcc runs its JavaScript tools with Debian's modules (acorn),
# which a node from elsewhere does not look for by itself.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# build_web_prefix PREFIX THREADS [CHECKED-PREFIX]: libxml2 from Debian's
# source package and GoogleTest, built with Emscripten into PREFIX, static.
# THREADS is ON for the test programs (which run worker threads under Node)
# and OFF for the page, which runs on the browser's main thread and so needs
# no shared memory: objects built for one cannot be linked into the other.
# Skipped when PREFIX holds both from an earlier run.
#
# libxml2's configure step asks some seventy questions about the C library,
# each by compiling and linking a program, which with emcc takes minutes.
# The answers do not depend on threads: a prefix keeps them
# (libc-checks.cmake), and a CHECKED-PREFIX's are taken instead of asking
# again; for the first prefix, those of the same Emscripten kept in the
# tree.
build_web_prefix() {
  local prefix="$1" threads="$2" checked="${3:-}"
  [ -f "$prefix/.complete" ] && return 0
  local work="$prefix.work"
  rm -rf "$prefix" "$work"
  mkdir -p "$work"
  ensure_deb_src
  (cd "$work" && apt-get source --only-source libxml2 </dev/null >source.log 2>&1) ||
    { cat "$work/source.log"; return 1; }
  local src
  src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libxml2-*' | head -n1)"
  local off=(ICONV ZLIB LZMA ICU PYTHON HTTP FTP MODULES PROGRAMS TESTS CATALOG HTML LEGACY SCHEMATRON XPTR DEBUG)
  local opts=()
  for o in "${off[@]}"; do opts+=("-DLIBXML2_WITH_$o=OFF"); done
  # libxml2's threads stay on either way: without them its threads.c does
  # not compile. Without -pthread Emscripten's libc answers the calls for a
  # single thread.
  # Without an earlier prefix, the answers Emscripten 3.1.6 (Debian's) gave
  # here, kept in the tree, stand in for them when that is the emcc at hand.
  local seeded="$ROOT/scripts/lib/web-libc-checks-3.1.6.cmake"
  if [ -n "$checked" ]; then
    opts+=(-C "$checked/libc-checks.cmake")
  elif emcc --version 2>/dev/null | head -n1 | grep -qE ' 3\.1\.6( |$)'; then
    opts+=(-C "$seeded")
  fi
  cmake -S "$src" -B "$work/libxml2" -DCMAKE_TOOLCHAIN_FILE="$WEB_TOOLCHAIN" \
    -DUPDATER_WEB_THREADS="$threads" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DLIBXML2_WITH_THREADS=ON -DLIBXML2_WITH_XPATH=ON "${opts[@]}" >/dev/null
  cmake --build "$work/libxml2" -j "$JOBS" >/dev/null
  cmake --install "$work/libxml2" >/dev/null
  # The configure step's answers (HAVE_STDINT_H and the like), for the next.
  sed -n 's/^\([A-Z][A-Z0-9_]*\):INTERNAL=\(.*\)$/set(\1 "\2" CACHE INTERNAL "")/p' \
    "$work/libxml2/CMakeCache.txt" | grep -v '^set(CMAKE_' >"$prefix/libc-checks.cmake"
  cmake -S /usr/src/googletest -B "$work/googletest" -DCMAKE_TOOLCHAIN_FILE="$WEB_TOOLCHAIN" \
    -DUPDATER_WEB_THREADS="$threads" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads="$([ "$threads" = ON ] && echo OFF || echo ON)" >/dev/null
  cmake --build "$work/googletest" -j "$JOBS" >/dev/null
  cmake --install "$work/googletest" >/dev/null
  rm -rf "$work"
  touch "$prefix/.complete"
}

# web_node_modules FOLDER: playwright-core from npm into FOLDER/node_modules,
# as tests/web/package-lock.json pins it, when not there already; it drives
# Debian's Chromium, and no browser is downloaded. Sets NODE_MODULES.
web_node_modules() {
  local folder="$1"
  mkdir -p "$folder"
  cp "$ROOT/tests/web/package.json" "$ROOT/tests/web/package-lock.json" "$folder/"
  if ! cmp -s "$folder/package-lock.json" "$folder/node_modules/.installed-lock.json" 2>/dev/null; then
    (cd "$folder" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
    cp "$folder/package-lock.json" "$folder/node_modules/.installed-lock.json"
  fi
  NODE_MODULES="$folder/node_modules"
}
