# Bash completion for boardlog, fetchlist and sendlist: folders, the names that carry the tool's extension
# (as the tool compares it, case-sensitively), and the options.
_boardtools() {
  local current=${COMP_WORDS[COMP_CWORD]} extension
  case ${1##*/} in
    boardlog) extension=LOG ;;
    fetchlist) extension=UP ;;
    sendlist) extension=PAD ;;
    *) return ;;
  esac
  if [[ $current == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--help --version' -- "$current")
    return
  fi
  compopt -o filenames 2> /dev/null
  mapfile -t COMPREPLY < <({
    compgen -d -- "$current"
    compgen -f -X "!*.$extension" -- "$current"
  } | awk '!seen[$0]++')
}
complete -F _boardtools boardlog fetchlist sendlist
