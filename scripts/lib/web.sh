# The WebAssembly build: packages, the libraries built with Emscripten, and
# the environment its tools need. Sourced after common.sh.

WEB_PACKAGES=(emscripten nodejs npm dpkg-dev ccache)
WEB_TOOLCHAIN="$ROOT/cmake/emscripten.cmake"

# ensure_web_packages PKG...: the web build's packages and PKG..., with
# Debian's own nodejs. Debian's emscripten and npm go with it; a machine may
# come with a nodejs from another archive (newer, carrying its own npm, in
# conflict with Debian's), which apt never replaces by an older version on
# its own: Debian's is then asked for by its version.
ensure_web_packages() {
  if [ -z "${UPDATER_LIST_PACKAGES:-}" ]; then
    local installed offered
    # dpkg-query fails for a package it has never seen: none installed.
    installed="$({ dpkg-query -W -f='${Status} ${Version}' nodejs 2>/dev/null || true; } |
      awk '/install ok installed/ { print $4 }')"
    offered="$(debian_versions nodejs)"
    if [ -z "$offered" ]; then
      apt_update >/dev/null
      offered="$(debian_versions nodejs)"
    fi
    [ -n "$offered" ] || { echo "web: Debian's archive offers no nodejs" >&2; return 1; }
    if [ -n "$installed" ] && ! grep -qxF "$installed" <<<"$offered"; then
      echo "== installing: Debian's nodejs ${offered%%$'\n'*} in place of $installed"
      apt_install --allow-downgrades "nodejs=${offered%%$'\n'*}"
    fi
  fi
  ensure_packages "$@" "${WEB_PACKAGES[@]}"
}

# debian_versions PKG: PKG's binary versions in Debian's own archive, newest
# first.
debian_versions() {
  apt-cache madison "$1" | awk -F'|' '$3 ~ /debian\.org/ && $3 !~ /Sources *$/ { gsub(/ /, "", $2); print $2 }'
}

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
  libxml2_source "$work"
  local answers=()
  # libxml2's threads stay on either way: without them its threads.c does
  # not compile. Without -pthread Emscripten's libc answers the calls for a
  # single thread.
  # Without an earlier prefix, the answers Emscripten 3.1.6 (Debian's) gave
  # here, kept in the tree, stand in for them when that is the emcc at hand.
  local seeded="$ROOT/scripts/lib/web-libc-checks-3.1.6.cmake"
  if [ -n "$checked" ]; then
    answers=(-C "$checked/libc-checks.cmake")
  elif emcc --version 2>/dev/null | head -n1 | grep -qE ' 3\.1\.6( |$)'; then
    answers=(-C "$seeded")
  fi
  install_static "$LIBXML2_SOURCE" "$work/libxml2" "$prefix" "${answers[@]}" -DCMAKE_TOOLCHAIN_FILE="$WEB_TOOLCHAIN" \
    -DUPDATER_WEB_THREADS="$threads" -DLIBXML2_WITH_THREADS=ON "${LIBXML2_OPTIONS[@]}"
  # The configure step's answers (HAVE_STDINT_H and the like), for the next.
  sed -n 's/^\([A-Z][A-Z0-9_]*\):INTERNAL=\(.*\)$/set(\1 "\2" CACHE INTERNAL "")/p' \
    "$work/libxml2/CMakeCache.txt" | grep -v '^set(CMAKE_' >"$prefix/libc-checks.cmake"
  install_static /usr/src/googletest "$work/googletest" "$prefix" -DCMAKE_TOOLCHAIN_FILE="$WEB_TOOLCHAIN" \
    -DUPDATER_WEB_THREADS="$threads" -Dgtest_disable_pthreads="$([ "$threads" = ON ] && echo OFF || echo ON)"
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
