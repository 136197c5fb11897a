# bash completion for updater-cli. The commands, the options, which of them
# take a value and of what kind, and the kinds of device come from the
# program's own help, so that they match the program that is installed and
# no option can be left out here.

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

# _updater_cli_values CLI: each option that takes its value as the next
# word, with the name help gives that value ("--config FILE", "--refuse
# CMD[:N]"), one per line. An option whose value is joined to it
# (--wait[=SECONDS], shown as "--wait [=SECONDS]") takes no next word.
_updater_cli_values() {
  { "$1" --help-all 2>/dev/null || "$1" --help 2>/dev/null; } | awk '
    /^ +-/ {
      line = $0; sub(/^ +/, "", line); sub(/  .*/, "", line)
      if (split(line, word, " ") >= 2 && word[2] ~ /^[A-Z]/) {
        count = split(word[1], names, ",")
        print names[count], word[2]
      }
    }' | sort -u
}

# _updater_cli_value_of OPTION VALUES: the name of the value OPTION takes,
# from the lines of _updater_cli_values; nothing when it takes none.
_updater_cli_value_of() { awk -v option="$1" '$1 == option { print $2; exit }' <<<"$2"; }

# _updater_cli_kinds CLI: the kinds of device that help names in --device's
# description ("hid (default): ...; tcp:PORT: ..."): "hid", and "tcp:" for
# a kind that is followed by its own value.
_updater_cli_kinds() {
  { "$1" --help-all 2>/dev/null || "$1" --help 2>/dev/null; } | awk '
    /^ +--device +[A-Z]/ { inside = 1; text = $0; sub(/^ +--device +[A-Z]+ +/, "", text); next }
    inside && (/^ +-/ || /^ *$/) { inside = 0 }
    inside { part = $0; sub(/^ +/, "", part); text = text " " part }
    END {
      count = split(text, parts, /; /)
      for (i = 1; i <= count; i++) {
        if (!match(parts[i], /^[a-z]+( \(default\))?:[A-Z]?/)) continue
        kind = substr(parts[i], 1, RLENGTH); sub(/ \(default\)/, "", kind)
        if (kind ~ /:[A-Z]$/) sub(/[A-Z]$/, "", kind); else sub(/:$/, "", kind)
        print kind
      }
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
  local commands values command="" ended="" i
  commands="$(_updater_cli_commands "$cli")"
  values="$(_updater_cli_values "$cli")"
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [ "${COMP_WORDS[i]}" = "--" ]; then
      ended=1
      break
    fi
    if [ -n "$(_updater_cli_value_of "${COMP_WORDS[i]}" "$values")" ]; then
      # bash splits "--config=info" at the "=".
      ((i += 1))
      [ "${COMP_WORDS[i]}" = "=" ] && ((i += 1))
      continue
    fi
    if grep -qxF -- "${COMP_WORDS[i]}" <<<"$commands"; then
      command="${COMP_WORDS[i]}"
      break
    fi
  done
  case "$(_updater_cli_value_of "$prev" "$values")" in
    "") ;;
    FILE | PATH)
      _updater_cli_files
      return 0 ;;
    KIND)
      COMPREPLY=($(compgen -W "$(_updater_cli_kinds "$cli")" -- "$cur"))
      [ "${#COMPREPLY[@]}" -eq 1 ] && [[ "${COMPREPLY[0]}" == *: ]] && compopt -o nospace 2>/dev/null
      return 0 ;;
    CMD*)
      COMPREPLY=($(compgen -W "start erase data version end" -- "$cur"))
      return 0 ;;
    *)
      # Numbers, serials, version bytes: typed, not chosen.
      return 0 ;;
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
