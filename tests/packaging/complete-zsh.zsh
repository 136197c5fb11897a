# zsh complete-zsh.zsh COMPLETION-FILE WORD...: what the zsh completion
# offers for the last WORD of the command line WORD..., one per line, with
# compadd and _files standing in for the completion system's own.
emulate -L zsh
file=$1
shift
words=("$@")
CURRENT=$#
PREFIX=${words[CURRENT]}

compadd() {
  while [[ $# -gt 0 && $1 != -- ]]; do
    [[ $1 == -S ]] && shift
    shift
  done
  shift
  local word
  for word in "$@"; do
    [[ $word == ${PREFIX}* ]] && print -r -- $word
  done
  return 0
}
_files() {
  print -rl -- ${PREFIX}*(N)
}

source $file
