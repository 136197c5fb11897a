# The packages as a user gets them: the .deb built, checked by lintian,
# installed into this machine and used from there, then removed; the
# Windows ZIP's contents listed and its updater-cli.exe run under wine.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
source "$ROOT/scripts/lib/windows.sh"
ensure_packages "${BASE_PACKAGES[@]}" "${WIN_PACKAGES[@]}" lintian bash-completion unzip

dist="$BUILD_ROOT/package-dist"
UPDATER_DIST="$dist" bash "$ROOT/scripts/package"
deb="$(find "$dist" -maxdepth 1 -name 'updater-cli_*.deb')"
zip="$(find "$dist" -maxdepth 1 -name 'updater-*-win64.zip')"
version="$(sed -n 's/^project(updater VERSION \([0-9.]*\) .*/\1/p' "$ROOT/CMakeLists.txt")"
[ "$(basename "$deb")" = "updater-cli_${version}_amd64.deb" ] || { echo "no .deb of version $version in $dist"; exit 1; }
[ "$(basename "$zip")" = "updater-${version}-win64.zip" ] || { echo "no ZIP of version $version in $dist"; exit 1; }

work="$(mktemp -d)"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
apt_get() {
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 "$@" </dev/null
}
cleanup() {
  apt_get purge -y updater-cli >/dev/null 2>&1 || true
  rm -rf "$work"
}
on_exit cleanup

# fail MESSAGE [FILE]: the stage fails, showing FILE when one is named.
fail() {
  echo "package stage: $1"
  [ -n "${2:-}" ] && cat "$2"
  exit 1
}

echo "== lintian $(basename "$deb")"
lintian --fail-on error --display-info "$deb" || fail "lintian found errors"

echo "== installing $(basename "$deb")"
apt_get install -y --reinstall "$deb" >"$work/apt.log" 2>&1 || fail "apt-get install failed" "$work/apt.log"
cli=/usr/bin/updater-cli
[ -x "$cli" ] || fail "$cli is not installed"

# run STATUS ARGS...: the installed updater-cli in the work folder, ending
# with STATUS; its output in out.txt.
run() {
  local want="$1" status=0
  shift
  (cd "$work" && "$cli" "$@" </dev/null >out.txt 2>&1) || status=$?
  [ "$status" -eq "$want" ] || fail "updater-cli $* ended with $status, not $want:" "$work/out.txt"
}
# expect TEXT: the last run printed TEXT.
expect() {
  grep -qF -- "$1" "$work/out.txt" || fail "updater-cli did not print '$1':" "$work/out.txt"
}
installed="$(dpkg-query -W -f='${Version}' updater-cli)"
[ "$installed" = "$version" ] || fail "the installed package is version '$installed', not $version"
run 0 --version
expect "updater-cli $version"
run 0 info
run 0 make-image fw.bin
run 0 flash fw.bin --device sim --no-pause
expect "Update complete. New version is"
run 0 udev-rule
cmp -s "$work/out.txt" /usr/lib/udev/rules.d/70-updater.rules ||
  fail "the installed rule is not what updater-cli udev-rule prints" /usr/lib/udev/rules.d/70-updater.rules

man --warnings -l /usr/share/man/man1/updater-cli.1.gz >"$work/man.txt" 2>"$work/man-errors.txt" ||
  fail "man -l cannot render the manual page" "$work/man-errors.txt"
[ -s "$work/man-errors.txt" ] && fail "man -l warned about the manual page" "$work/man-errors.txt"
grep -q "updater-cli $version" "$work/man.txt" || fail "the manual page does not show version $version" "$work/man.txt"

# The completion as bash-completion finds it: loaded on demand by name, then
# asked for the commands that start with "fl".
bash -c 'source /usr/share/bash-completion/bash_completion
         _completion_loader updater-cli
         complete -p updater-cli >/dev/null || exit 1
         COMP_WORDS=(updater-cli fl); COMP_CWORD=1; COMP_LINE="updater-cli fl"; COMP_POINT=14
         _updater_cli
         [ "${COMPREPLY[*]}" = flash ]' >"$work/bash.txt" 2>&1 ||
  fail "the bash completion does not load or does not complete 'updater-cli fl'" "$work/bash.txt"

echo "== removing updater-cli"
apt_get purge -y updater-cli >"$work/apt.log" 2>&1 || fail "apt-get purge failed" "$work/apt.log"
for file in "$cli" /usr/lib/udev/rules.d/70-updater.rules /usr/share/man/man1/updater-cli.1.gz; do
  [ ! -e "$file" ] || fail "$file is left after removing the package"
done
echo "== the .deb: lintian, install, version, info, flash, man, completion and removal passed"

echo "== $(basename "$zip")"
unzip -l "$zip" | tee "$work/zip.txt"
for name in updater-win.exe updater-cli.exe README.txt; do
  grep -qE " updater-${version}-win64/$name\$" "$work/zip.txt" || fail "the ZIP holds no $name"
done
unzip -q "$zip" -d "$work/zip"
start_wine "$BUILD_ROOT/package-wineprefix"
# Once more only when wine did not start the program at all (no output),
# as the Windows stage does.
for attempt in 1 2; do
  status=0
  (cd "$work/zip/updater-${version}-win64" && wine ./updater-cli.exe info </dev/null >"$work/wine.txt" 2>&1) ||
    status=$?
  [ "$status" -eq 0 ] || [ -s "$work/wine.txt" ] && break
done
[ "$status" -eq 0 ] || fail "updater-cli.exe info from the ZIP ended with $status under wine" "$work/wine.txt"
"$BUILD_ROOT/package-linux/cli/updater-cli" info >"$work/native-info.txt" 2>&1
diff <(tr -d '\r' <"$work/wine.txt") "$work/native-info.txt" >/dev/null ||
  fail "updater-cli.exe info from the ZIP does not show the configuration that updater-cli shows" "$work/wine.txt"
echo "== the ZIP: contents and updater-cli.exe info under wine passed"
