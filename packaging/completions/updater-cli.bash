# bash completion for updater-cli. The commands and options come from the
# program's own help, so that they match the program that is installed.

# _updater_cli_commands CLI: the commands the help lists, one per line.
_updater_cli_commands() {
  "$1" --help 2>/dev/null | awk '
    tolower($0) ~ /^[a-z ]*commands:[ ]*$/ { inside = 1; next }
    inside && !/^  +[a-z]/ { exit }
    inside { print $1 }'
}

# _updater_cli_options CLI [COMMAND]: the options that help names on its
# usage line and at the start of its option lines (not those that its
# descriptions mention: simulate's help names --device of other commands).
# --help-all where the program has it: it adds the options --help leaves out.
_updater_cli_options() {
  { "$@" --help-all 2>/dev/null || "$@" --help 2>/dev/null; } | awk '
      /^Usage:/ { line = $0 }
      /^ +-/ { line = $0; sub(/^ +/, "", line); sub(/  .*/, "", line) }
      line != "" {
        while (match(line, /(^|[ ,(]|\[)--?[A-Za-z][A-Za-z0-9-]*/)) {
          word = substr(line, RSTART, RLENGTH)
          sub(/^[^-]*/, "", word)
          print word
          line = substr(line, RSTART + RLENGTH)
        }
        line = ""
      }' | sort -u
}

# _updater_cli_files: file names (images, documents, output files).
_updater_cli_files() {
  if declare -F _filedir >/dev/null; then
    _filedir
  else
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

_updater_cli() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="" cli="${COMP_WORDS[0]}"
  [ "$COMP_CWORD" -gt 0 ] && prev="${COMP_WORDS[COMP_CWORD - 1]}"
  COMPREPLY=()
  # The command is the first word that names one and is not an option's
  # value (`--config info flash` flashes): options may come before it.
  local commands command="" ended="" i
  commands="$(_updater_cli_commands "$cli")"
  for ((i = 1; i < COMP_CWORD; i++)); do
    case "${COMP_WORDS[i]}" in
      --) ended=1; break ;;
      --config | --path | --device | --serial | --listen | --count | --sim-count | --appear-after-ms | \
        --image-version | --record | --replay-speed | --refuse | --silent | --other-status | --nonzero-offset3 | --late | --stale | --vanish-after | \
        --report-time-ms | --late-ms | --sim-fault-device)
        # bash splits "--config=info" at the "=".
        ((i += 1))
        [ "${COMP_WORDS[i]}" = "=" ] && ((i += 1))
        continue ;;
    esac
    if grep -qxF -- "${COMP_WORDS[i]}" <<<"$commands"; then
      command="${COMP_WORDS[i]}"
      break
    fi
  done
  case "$prev" in
    --config | --path | --record)
      _updater_cli_files
      return 0 ;;
    --device)
      COMPREPLY=($(compgen -W "hid sim tcp: replay:" -- "$cur"))
      [ "${#COMPREPLY[@]}" -eq 1 ] && [[ "${COMPREPLY[0]}" == *: ]] && compopt -o nospace 2>/dev/null
      return 0 ;;
    --refuse | --silent | --other-status | --nonzero-offset3 | --late)
      COMPREPLY=($(compgen -W "start erase data version end" -- "$cur"))
      return 0 ;;
    --stale)
      COMPREPLY=($(compgen -W "version" -- "$cur"))
      return 0 ;;
    # --wait takes its seconds joined (--wait=30): the word after it is not one.
    --listen | --vanish-after | --report-time-ms | --late-ms | --image-version | --serial | --sim-count | --count | \
      --appear-after-ms | --sim-fault-device | --replay-speed)
      return 0 ;;
    --version)
      # make-image's version bytes are typed, not chosen.
      [ "$command" = make-image ] && return 0 ;;
  esac
  # After "--" every word is an operand: a file.
  if [ -n "$ended" ]; then
    _updater_cli_files
  elif [[ "$cur" == -* ]]; then
    COMPREPLY=($(compgen -W "$(_updater_cli_options "$cli" $command)" -- "$cur"))
  elif [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "$commands" -- "$cur"))
  else
    _updater_cli_files
  fi
  return 0
}
complete -F _updater_cli updater-cli
