# The Windows cross-build: packages, the cross-built libraries and a wine
# session for running the test programs. Sourced after common.sh.

# fonts-wine: start_wine copies wine's own fonts into every prefix it starts
# (see there), so every stage that runs wine needs them.
WIN_PACKAGES=(g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 wine64 wine fonts-wine
              dpkg-dev xz-utils libcli11-dev nlohmann-json3-dev)
WIN_TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"

# Debian ships no mingw libxml2; its own source package is built instead
# (ensure_deb_src, common.sh), so the Windows program parses with the same
# libxml2 version as on Linux.

# build_win_prefix PREFIX: cross-builds libxml2 and GoogleTest, static, into
# PREFIX. Skipped when PREFIX holds both from an earlier run.
build_win_prefix() {
  local prefix="$1"
  [ -f "$prefix/.complete" ] && return 0
  local work="$prefix.work"
  rm -rf "$prefix" "$work"
  mkdir -p "$work"
  libxml2_source "$work"
  # HAVE_PTHREAD_H=OFF: libxml2 would otherwise thread through winpthreads
  # instead of Windows' own primitives.
  install_static "$LIBXML2_SOURCE" "$work/libxml2" "$prefix" -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" \
    -DHAVE_PTHREAD_H=OFF "${LIBXML2_OPTIONS[@]}"
  install_static /usr/src/googletest "$work/googletest" "$prefix" -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN"
  rm -rf "$work"
  touch "$prefix/.complete"
}

# configure_windows DIR: the Windows cross-build in DIR over the libraries
# of build_win_prefix in $BUILD_ROOT/windows-deps (built first when
# missing), with the one set of settings every Windows stage shares. Tests
# are listed when ctest runs under wine, not at build time.
configure_windows() {
  local deps="$BUILD_ROOT/windows-deps"
  build_win_prefix "$deps"
  configure_project "$1" -DCMAKE_TOOLCHAIN_FILE="$WIN_TOOLCHAIN" -DCMAKE_PREFIX_PATH="$deps" -DUPDATER_WERROR=ON \
    --no-warn-unused-cli -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
}

# A wine session of its own for the test programs. Wine's background
# processes inherit the standard streams of whoever starts them, and ctest
# would wait for them to close: start the session first with every stream
# away from ctest, and always end it. The session ends when the script
# ends, failed or not; a server that an earlier, stopped run left in the
# prefix is ended first, or the new `wineserver -p` would refuse to start
# (status 2, without a word).
start_wine() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  if [ -z "${WINE_EXIT_HOOK:-}" ]; then
    WINE_EXIT_HOOK=yes
    on_exit stop_every_wine
  fi
  WINE_PREFIXES+=("$WINEPREFIX")
  boot_wine_session
  # Debian's wine does not read its own font folder (fonts-wine), and a
  # prefix without Marlett draws the caption's buttons as letters ("r" for
  # close): the prefix gets copies of what is there, and the session starts
  # again to see them. Where pictures are taken, require_wine_font says
  # whether the one they need arrived.
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" font copied=""
  mkdir -p "$fonts"
  for font in /usr/share/wine/fonts/*; do
    [ -f "$font" ] || continue
    [ -e "$fonts/${font##*/}" ] && continue
    cp "$font" "$fonts/"
    copied=yes
  done
  if [ -n "$copied" ]; then
    boot_wine_session
  fi
}

# boot_wine_session: a persistent server in $WINEPREFIX, after ending the
# one there, and the prefix booted in it.
boot_wine_session() {
  end_wine_server
  wineserver -p </dev/null >/dev/null 2>&1 ||
    { echo "start_wine: wineserver -p failed in $WINEPREFIX" >&2; return 1; }
  # Plain wineboot: the session's first process boots the prefix (creating
  # it when new) by itself, and an extra --init would start a second set of
  # services that later takes wine's virtual HID devices away.
  wine wineboot </dev/null >/dev/null 2>&1
}

# end_wine_server: ends the server of $WINEPREFIX, if one runs, and waits
# until it is gone.
end_wine_server() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
}

# require_wine_font FILE: fails, saying so, when the running session's
# prefix lacks the font FILE (for stages whose pictures show it).
require_wine_font() {
  [ -f "$WINEPREFIX/drive_c/windows/Fonts/$1" ] && return 0
  echo "wine: the prefix $WINEPREFIX has no $1; is fonts-wine installed (/usr/share/wine/fonts)?" >&2
  return 1
}

# stop_wine: ends the current prefix's session.
stop_wine() {
  [ -n "${WINEPREFIX:-}" ] || return 0
  end_wine_server
}

# Every prefix this script started a session in, ended at exit.
WINE_PREFIXES=()
stop_every_wine() {
  local prefix
  for prefix in ${WINE_PREFIXES[@]+"${WINE_PREFIXES[@]}"}; do
    WINEPREFIX="$prefix" end_wine_server
  done
}

# wine_ctest BUILD-DIR: the build's tests under the running wine session.
# Now and then (once in some thousand starts, on a loaded machine) wine fails
# to start a program, which then fails without a single line of output; only
# when every failure looks like that are the failed tests run once more. A
# test that ran and failed is never run again.
wine_ctest() {
  local dir="$1"
  ctest --no-tests=error --test-dir "$dir" --output-on-failure --timeout 120 -j "$JOBS" </dev/null && return 0
  local temp="$dir/Testing/Temporary"
  [ -s "$temp/LastTestsFailed.log" ] || return 1
  local silent
  silent="$(awk '/^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name) }
                 /^Output:$/ { getline; getline; if ($0 == "<end of output>") print name }' \
              "$temp/LastTest.log")"
  local name
  while IFS= read -r name; do
    grep -qxF -- "$name" <<<"$silent" || return 1
  done < <(cut -d: -f2- "$temp/LastTestsFailed.log")
  echo "== wine did not start every test program; running the failed tests once more"
  ctest --no-tests=error --test-dir "$dir" --output-on-failure --timeout 120 --rerun-failed </dev/null
}
