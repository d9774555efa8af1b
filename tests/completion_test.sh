#!/usr/bin/env bash
# The bash completion of the tools: it is registered for each tool, and in a folder with mixed names it
# offers the folders and the names with the tool's extension (case-sensitively), and the options.
#   completion_test.sh COMPLETION_FILE
set -euo pipefail
completion=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "completion_test: $*" >&2; exit 1; }

# shellcheck source=/dev/null
source "$completion"
for tool in boardlog fetchlist sendlist; do
  complete -p "$tool" | grep -q -- "-F _boardtools $tool\$" || fail "no completion for $tool: $(complete -p "$tool")"
done

cd "$scratch"
mkdir logs 'old logs' X.LOG
touch NET.LOG net.log 'my net.LOG' NET.UP NET.PAD NET.LO$ NETUP.APP logs/IN.LOG
# offered TOOL WORD: the words the completion offers for WORD, one per line, sorted.
offered() {
  COMP_WORDS=("$1" "$2")
  COMP_CWORD=1
  COMPREPLY=()
  _boardtools "$1" "$2" "$1"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
  local got
  got=$(offered "$1" "$2")
  [ "$got" = "$3" ] || fail "$1 '$2' offers [$got], not [$3]"
}
expect boardlog "" "$(printf '%s\n' X.LOG NET.LOG 'my net.LOG' logs 'old logs' | sort)"
expect boardlog N "NET.LOG"
expect boardlog logs/ "logs/IN.LOG"
expect fetchlist "" "$(printf '%s\n' NET.UP X.LOG logs 'old logs' | sort)"
expect sendlist "NET" "NET.PAD"
expect sendlist -- "$(printf '%s\n' --help --version)"
expect boardlog --v "--version"
echo "completions: fine"
