#!/usr/bin/env bash
# The bash and zsh completions offer updater-cli's real commands, options and
# option values, as the program's help names them, and file names where a
# command takes a file.
# Usage: completion_test.sh UPDATER-CLI BASH-COMPLETION ZSH-COMPLETION
set -euo pipefail
cli="$(realpath "$1")"
bash_file="$(realpath "$2")"
zsh_file="$(realpath "$3")"
here="$(cd "$(dirname "$0")" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files/images"
cd "$work/files"
touch fw.bin fw-old.bin conf.xml

failures=0
# check SHELL 'WORDS AFTER THE PROGRAM' 'ALL OF THESE' 'NONE OF THESE' [exact]
# A trailing space in WORDS completes a new, empty word. "exact": nothing
# besides ALL OF THESE is offered.
check() {
  local shell="$1" line="$2" want="$3" unwanted="$4" exact="${5:-}"
  local -a words
  read -r -a words <<<"$line"
  [[ "$line" == *" " || -z "$line" ]] && words+=("")
  local offered status=0 problem=""
  if [ "$shell" = bash ]; then
    offered="$(bash "$here/complete-bash.sh" "$bash_file" "$cli" "${words[@]}" 2>"$work/errors")" || status=$?
  else
    offered="$(zsh -f "$here/complete-zsh.zsh" "$zsh_file" "$cli" "${words[@]}" 2>"$work/errors")" || status=$?
  fi
  offered="$(sort -u <<<"$offered")"
  [ "$status" -eq 0 ] || problem+=" the completion ended with $status;"
  [ -s "$work/errors" ] && problem+=" it wrote errors: $(cat "$work/errors");"
  local word
  for word in $want; do
    grep -qxF -- "$word" <<<"$offered" || problem+=" missing '$word';"
  done
  for word in $unwanted; do
    grep -qxF -- "$word" <<<"$offered" && problem+=" unexpected '$word';"
  done
  if [ -n "$exact" ] && [ "$offered" != "$(tr ' ' '\n' <<<"$want" | sort -u)" ]; then
    problem+=" more than asked for;"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $shell: updater-cli $line<TAB>:$problem offered:" $offered
    failures=$((failures + 1))
  fi
}

commands="connect flash info list make-image simulate udev-rule verify"
for shell in bash zsh; do
  #     shell  words after the program     all of these                          none of these
  check $shell ""                          "$commands"                           "fw.bin --config"
  check $shell "fl"                        "flash"                               "" exact
  check $shell "u"                         "udev-rule"                           "" exact
  check $shell "--"                        "--help"                              "flash"
  check $shell "flash --"                  "--device --debug --no-pause --config --refuse --silent --other-status --nonzero-offset3 --late --vanish-after --report-time-ms --late-ms" "--listen"
  check $shell "flash --de"                "--debug --device"                    "" exact
  check $shell "verify --"                 "--config --debug"                    "--device --no-pause --refuse"
  check $shell "info --"                   "--config"                            "--device --debug"
  check $shell "simulate --"               "--listen --refuse --late-ms"         "--device --no-pause"
  check $shell "make-image --"             "--config"                            "--device --debug"
  check $shell "flash --device "           "hid sim tcp: replay:"                "" exact
  check $shell "flash --device r"          "replay:"                             "" exact
  check $shell "connect --record "         "fw.bin fw-old.bin images"            "connect flash"
  check $shell "--record info fl"          "flash"                               "" exact
  check $shell "flash --replay-speed "     ""                                    "fw.bin" exact
  check $shell "list --device s"           "sim"                                 "" exact
  check $shell "flash --device sim --refuse " "start erase data version end"    "" exact
  check $shell "connect --device sim --late v" "version"                         "" exact
  check $shell "connect --device sim --stale v" "version"                        "" exact
  check $shell "simulate --listen "        ""                                    "fw.bin" exact
  check $shell "flash --device sim --vanish-after " ""                           "fw.bin" exact
  check $shell "flash "                    "fw.bin fw-old.bin images"            "--device flash"
  check $shell "flash fw"                  "fw.bin fw-old.bin"                   "conf.xml"
  check $shell "verify --config c"         "conf.xml"                            "--config"
  check $shell "flash --no-pause --device sim f" "fw.bin fw-old.bin"             "flash"
  # Options before the command: the command is still found, and the option's
  # value is not taken for it.
  check $shell "--config c"                "conf.xml"                            "connect"
  check $shell "--config conf.xml fl"      "flash"                               "" exact
  check $shell "--config conf.xml flash --de" "--debug --device"                 "" exact
  check $shell "--config conf.xml info "   "fw.bin"                              "flash info"
  # A command word that is an option's value (a document called info) is not
  # the command, nor one after "--"; --wait takes no separate value.
  check $shell "--config info fl"          "flash"                               "" exact
  check $shell "--config info flash --de"  "--debug --device"                    "" exact
  check $shell "--device sim -- f"         "fw.bin fw-old.bin"                   "flash"
  check $shell "flash --wait "             "fw.bin fw-old.bin"                   "connect"
  check $shell "--wait fl"                 "flash"                               "" exact
  check $shell "make-image --image-version " ""                                  "fw.bin" exact
  check $shell "make-image out.bin --" "--image-version --config"                "--version"
done

# Every option that help shows with a separate value takes the next word as
# that value, in both shells, so that an option added to the program cannot
# be left out of the completions.
value_options="$("$cli" --help-all | grep -oE '^ +(-[A-Za-z],)?--[a-z0-9-]+ [A-Z]' |
                  sed -E 's/^ +(-[A-Za-z],)?//; s/ [A-Z]$//' | sort -u)"
for option in --config --device --record --image-version --replay-speed; do
  grep -qxF -- "$option" <<<"$value_options" ||
    { echo "FAIL: help shows no value for $option; the list of value options is wrong"; failures=$((failures + 1)); }
done
for option in $value_options; do
  for shell in bash zsh; do
    check $shell "$option info fl"         "flash"                               "" exact
  done
done

[ "$failures" -eq 0 ] || { echo "$failures completion case(s) failed"; exit 1; }
echo "completion cases passed"
