# Shared by the scripts: where things are, and installing Debian packages.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_ROOT="${UPDATER_BUILD_ROOT:-$ROOT/build}"
JOBS="${JOBS:-$(nproc)}"

# A stage that stops says why: the command that failed, its status and
# where, before set -e ends the script. errtrace carries the trap into
# functions and subshells.
# Said once: the function that called the failed command fails too.
set -E
trap 'said_stop $? "$BASH_COMMAND" "${BASH_SOURCE[0]##*/}:$LINENO"' ERR
said_stop() {
  [ -n "${STOP_SAID:-}" ] && return 0
  STOP_SAID=yes
  local command="${2%%$'\n'*}"
  [ "$command" != "$2" ] && command="$command ..."
  echo "stopped: \"$command\" failed with status $1 ($3)" >&2
}

# on_exit COMMAND: runs COMMAND when the script ends, failed or not, after
# the commands registered before it (last in, first out). One EXIT trap for
# all, so that a library's clean-up and a stage's own never replace each
# other.
ON_EXIT=()
on_exit() {
  ON_EXIT+=("$1")
  trap run_on_exit EXIT
}
run_on_exit() {
  local status=$? i
  for ((i = ${#ON_EXIT[@]} - 1; i >= 0; i--)); do eval "${ON_EXIT[$i]}" || true; done
  return $status
}

# ensure_packages PKG...: installs the Debian packages that are missing.
# Every stage calls it first, with everything it uses. With
# UPDATER_LIST_PACKAGES=FILE set, the names go into FILE and the script ends
# there: how scripts/test-each-alone learns what each stage installs.
ensure_packages() {
  if [ -n "${UPDATER_LIST_PACKAGES:-}" ]; then
    printf '%s\n' "$@" >>"$UPDATER_LIST_PACKAGES"
    exit 0
  fi
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  apt_install "${missing[@]}"
}

# apt_install ARG...: apt-get install -y of ARG... (packages, or options such
# as --allow-downgrades), with the package lists brought up to date and
# tried again when the first try fails (a new machine's lists may be old).
apt_install() {
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "$@" </dev/null ||
    { apt_update && as_root apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "$@" </dev/null; }
}

apt_update() { as_root apt-get -o DPkg::Lock::Timeout=900 update </dev/null; }

# as_root COMMAND...: through sudo when the script runs as a user.
as_root() {
  if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

# The packages every native build needs.
BASE_PACKAGES=(build-essential cmake pkg-config libxml2-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libhidapi-dev
               libcli11-dev nlohmann-json3-dev help2man man-db zsh libsystemd-dev dbus-daemon)

# configure_project DIR [cmake args...]: the project configured in DIR, quietly.
configure_project() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" "$@" >/dev/null
}

# configure_and_build DIR [cmake args...]
configure_and_build() {
  configure_project "$@"
  cmake --build "$1" -j "$JOBS"
}

# The native build of the native stage ($BUILD_ROOT/native), which the
# stages that need a native program share: one set of settings, so that no
# stage reconfigures it differently and rebuilds it all.
configure_native() { configure_project "$BUILD_ROOT/native" -DUPDATER_WERROR=ON -DUPDATER_BENCH=ON; }

# The GNUstep build of the macOS sources ($BUILD_ROOT/gnustep), shared by
# the gnustep and mac-app stages.
configure_gnustep() { configure_project "$BUILD_ROOT/gnustep" -DUPDATER_GNUSTEP=ON -DUPDATER_WERROR=ON; }

# ensure_deb_src: Debian's source packages can be fetched (apt-get source),
# for the libraries built from Debian's own sources with another toolchain.
ensure_deb_src() {
  # No grep -q: under pipefail its early exit would fail apt-cache's pipe.
  apt-cache showsrc libxml2 2>/dev/null | grep '^Package: libxml2' >/dev/null && return 0
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    as_root tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  apt_update >/dev/null
}

# The static libraries a build for another platform links against (the
# Windows and WebAssembly builds): libxml2 from Debian's own source package,
# with only what the loader uses, and GoogleTest from /usr/src/googletest.
# libxml2_source WORK: fetches the source into WORK; sets LIBXML2_SOURCE and
# LIBXML2_OPTIONS (the features left out, XPath kept, static).
libxml2_source() {
  local work="$1"
  ensure_deb_src
  (cd "$work" && apt-get source --only-source libxml2 </dev/null >source.log 2>&1) ||
    { cat "$work/source.log"; return 1; }
  LIBXML2_SOURCE="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libxml2-*' | head -n1)"
  [ -n "$LIBXML2_SOURCE" ] || { echo "no libxml2 source in $work" >&2; return 1; }
  LIBXML2_OPTIONS=(-DBUILD_SHARED_LIBS=OFF -DLIBXML2_WITH_XPATH=ON)
  local off
  for off in ICONV ZLIB LZMA ICU PYTHON HTTP FTP MODULES PROGRAMS TESTS CATALOG HTML LEGACY SCHEMATRON XPTR DEBUG; do
    LIBXML2_OPTIONS+=("-DLIBXML2_WITH_$off=OFF")
  done
}

# install_static SOURCE BUILD PREFIX [cmake args...]: configures SOURCE in
# BUILD (Release, static), builds it and installs it into PREFIX.
install_static() {
  local source="$1" build="$2" prefix="$3"
  shift 3
  cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$build" -j "$JOBS" >/dev/null
  cmake --install "$build" >/dev/null
}
