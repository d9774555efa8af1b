#!/usr/bin/env bash
# What only wine's own surroundings show. A program has a console only when it runs on a terminal: runs the
# console test and a program under one (script(1)) and checks what the terminal shows. wine takes the ANSI
# code page from the locale: runs the code-page test under 1252. And the Unix side of the files: a symbolic
# link at an output name, a pipe whose reader has gone.
#   wine_console_test.sh WINE WINDOWS_TEST_EXE SENDLIST_EXE FETCHLIST_EXE EXAMPLES_DIR
set -euo pipefail
wine=$1 tests=$2 sendlist=$3 fetchlist=$4 examples=$5
log=$(mktemp)
run=$(mktemp -d)
trap 'rm -rf "$log" "$run"' EXIT
fail() { echo "wine_console_test: $*" >&2; exit 1; }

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

# Redirected names are Shift-JIS also under code page 1252 (the build's own en_US locale gives it).
if ! LANG=en_US.UTF-8 "$wine" "$tests" --gtest_filter='WindowsCodePageTest.*' > "$log" 2>&1 ||
    ! grep -aq '\[  PASSED  \] 1 test' "$log" || grep -aq 'SKIPPED' "$log"; then
  cat "$log"
  exit 1
fi

cp "$examples/NET.PAD" "$examples/NET.UP" "$run/"
cd "$run"
# A symbolic link at an output name is replaced by the output; the file it points to stays as it was.
for output in NETUP.APP NETDOWN.APP NET_UP.TXT; do
  printf 'the target of %s' "$output" > "$output.target"
  ln -s "$output.target" "$output"
done
"$wine" "$sendlist" NET.PAD > console 2>&1 || fail "sendlist failed over a link: $(cat -v console)"
"$wine" "$fetchlist" NET.UP > console 2>&1 || fail "fetchlist failed over links: $(cat -v console)"
for output in NETUP.APP NETDOWN.APP NET_UP.TXT; do
  [ "$(cat "$output.target")" = "the target of $output" ] || fail "the target of $output is now: $(cat -v "$output.target")"
  [ ! -L "$output" ] && [ -s "$output" ] || fail "$output is not the new output: $(ls -l "$output")"
done
[ -z "$(ls -A | grep '^\.bt')" ] || fail "left: $(ls -A)"

# A console pipe whose reader has gone: wine's writes fail as a pipe that is not connected, which is a
# broken pipe.
set +o pipefail
"$wine" "$sendlist" NET.PAD 2> err | true
status=${PIPESTATUS[0]}
set -o pipefail
[ "$status" -eq 1 ] && grep -aq ': Broken pipe' err || fail "a closed pipe gave status $status and: $(cat -v err)"
