#!/usr/bin/env bash
# cmake --install puts every file where its users look for it, and the
# generated files say what the installed program says.
# Usage: install_test.sh BUILD-DIR
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

for file in bin/updater-cli \
            lib/udev/rules.d/70-updater.rules \
            share/man/man1/updater-cli.1.gz \
            share/bash-completion/completions/updater-cli \
            share/zsh/vendor-completions/_updater-cli \
            share/doc/updater-cli/README.md \
            share/doc/updater-cli/copyright \
            share/doc/updater-cli/changelog.gz; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/updater-cli" ] || fail "bin/updater-cli is not executable"
cli="$prefix/bin/updater-cli"

# The rule is the installed program's own, to the byte.
if ! diff <("$cli" udev-rule) "$prefix/lib/udev/rules.d/70-updater.rules"; then
  fail "the installed udev rule differs from what updater-cli udev-rule prints"
fi

# Under pipefail a reader that stops early (grep -q, head) can make the
# writer before it die of SIGPIPE once its output passes a pipe's buffer,
# and the check fail by chance: the readers here read to the end.
#
# The manual page renders without a warning and holds every command's own
# help: one row per command, with an option that only its help names.
page="$(MANWIDTH=200 man --warnings -l "$prefix/share/man/man1/updater-cli.1.gz" 2>"$prefix/man-errors")" ||
  fail "man -l failed"
[ -s "$prefix/man-errors" ] && fail "man -l warned: $(cat "$prefix/man-errors")"
while IFS='|' read -r command option; do
  sed -n "/^   $command\$/,/^   [a-z]/p" <<<"$page" | grep -E -- "^ +$option( |\$)" >/dev/null ||
    fail "the manual page has no section '$command' with its option $option"
done <<'ROWS'
flash|--no-pause
verify|--debug
connect|--device
info|--config
list|--device
make-image|--config
simulate|--listen
udev-rule|--config
ROWS
# The fault options that a command's plain help may leave out are there.
sed -n "/^   flash\$/,/^   [a-z]/p" <<<"$page" | grep -E -- "^ +--vanish-after " >/dev/null ||
  fail "the manual page's flash section has no fault options"
grep -qF "updater-cli $(sed -n 's/^project(updater VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")" <<<"$page" ||
  fail "the manual page does not carry the project's version"

# Debian reads a package's history and rights from these two.
zcat "$prefix/share/doc/updater-cli/changelog.gz" | sed -n 1p | grep -E '^updater-cli \([0-9.]+\) ' >/dev/null ||
  fail "changelog.gz does not start with the package's entry"

[ "$failures" -eq 0 ] || { echo "$failures installation check(s) failed"; exit 1; }
echo "installation checks passed"
