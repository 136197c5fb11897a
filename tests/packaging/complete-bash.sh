# bash complete-bash.sh COMPLETION-FILE WORD...: what the bash completion
# offers for the last WORD of the command line WORD..., one per line.
# The first WORD is the program.
set -uo pipefail
source "$1"
shift
COMP_WORDS=("$@")
COMP_CWORD=$(($# - 1))
COMP_LINE="$*"
COMP_POINT=${#COMP_LINE}
_updater_cli
printf '%s\n' "${COMPREPLY[@]}"
