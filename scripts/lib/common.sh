# Shared by the scripts: where things are, and installing Debian packages.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD_ROOT="${UPDATER_BUILD_ROOT:-$ROOT/build}"
JOBS="${JOBS:-$(nproc)}"

# ensure_packages PKG...: installs the Debian packages that are missing.
ensure_packages() {
  local missing=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "== installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}" </dev/null ||
    { $sudo apt-get -o DPkg::Lock::Timeout=900 update </dev/null && $sudo apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}" </dev/null; }
}

# The packages every native build needs.
BASE_PACKAGES=(build-essential cmake pkg-config libxml2-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libhidapi-dev
               libcli11-dev nlohmann-json3-dev help2man man-db zsh libsystemd-dev dbus-daemon)

# configure_and_build DIR [cmake args...]
configure_and_build() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Debug}" "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}
