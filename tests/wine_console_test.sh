#!/usr/bin/env bash
# Under wine a program has a console only when it runs on a terminal: runs the console test and a program
# under one (script(1)) and checks what the terminal shows.
#   wine_console_test.sh WINE WINDOWS_TEST_EXE SENDLIST_EXE
set -euo pipefail
wine=$1 tests=$2 sendlist=$3
log=$(mktemp)
trap 'rm -f "$log"' EXIT

script -qec "'$wine' '$tests' --gtest_filter='WindowsConsoleTest.*' > '$log' 2>&1" /dev/null > /dev/null || true
if ! grep -aq '\[  PASSED  \] 2 tests' "$log" || grep -aq 'SKIPPED' "$log"; then
  cat "$log"
  exit 1
fi

# The program's texts reach the terminal as characters: wine shows its console in the terminal's UTF-8.
shown=$(script -qec "'$wine' '$sendlist' --version" /dev/null | sed 's/\x1b\[?25[lh]//g')
if ! grep -q 'nightrun.mac(\*UP.APP)用ファイル変換ツール' <<< "$shown"; then
  echo "the terminal shows:"
  cat -v <<< "$shown"
  exit 1
fi
