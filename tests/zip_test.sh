#!/usr/bin/env bash
# The Windows download: makes the zip with CPack and checks what a Windows user unpacks: the three
# programs without debug sections, README.txt and LICENSE.txt with CR LF, the sample files, which the
# unpacked programs convert under wine, the manual pages as HTML without the POSIX texts, and a help text
# that names "/?" and nothing of POSIX.
#   zip_test.sh BUILD_DIR VERSION WINE EXAMPLES_DIR
set -euo pipefail
build=$1 version=$2 wine=$3 examples=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "zip_test: $*" >&2; exit 1; }

(cd "$build" && cpack -G ZIP -B "$scratch/package" > /dev/null) || fail "cpack failed"
zip=$scratch/package/boardtools-$version-win64.zip
[ -f "$zip" ] || fail "no $(basename "$zip"): $(ls "$scratch/package")"
unzip -q "$zip" -d "$scratch/unpacked" || fail "the zip does not unpack"
top=$scratch/unpacked/boardtools-$version-win64
for file in boardlog.exe fetchlist.exe sendlist.exe README.txt LICENSE.txt examples/NET.LOG examples/NET.UP \
    examples/NET.PAD doc/boardlog.html doc/fetchlist.html doc/sendlist.html; do
  [ -s "$top/$file" ] || fail "no $file in the zip"
done
for file in README.md LICENSE; do
  [ ! -e "$top/$file" ] || fail "$file is for POSIX users"
done

for text in README.txt LICENSE.txt; do
  # Every line ends with CR LF.
  if tr -d '\r' < "$top/$text" | cmp -s - "$top/$text" || grep -q $'[^\r]$' "$top/$text"; then
    fail "$text has lines without CR LF"
  fi
done
head -c 3 "$top/README.txt" | cmp -s - <(printf '\xEF\xBB\xBF') || fail "README.txt is not UTF-8 with a BOM"
grep -q "sendlist NET.PAD" "$top/README.txt" || fail "README.txt does not say how to start"
if grep -Eq '\b(build\.sh|cmake|apt|LC_ALL)\b' "$top/README.txt"; then fail "README.txt speaks of building or POSIX"; fi

for page in "$top"/doc/*.html; do
  grep -q '<html' "$page" || fail "$(basename "$page") is no HTML"
  if grep -Eq 'LC_ALL|pipefail|iconv|shell|/usr/share' "$page"; then fail "$(basename "$page") speaks of POSIX"; fi
  grep -q '/?' "$page" || fail "$(basename "$page") does not name /?"
done

objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
for program in "$top"/*.exe; do
  if "$objdump" -h "$program" | grep -q '\.debug'; then fail "$(basename "$program") has debug sections"; fi
done

mkdir "$scratch/run"
cp "$top"/examples/* "$scratch/run/"
cd "$scratch/run"
for run in "sendlist NET.PAD NETUP.APP" "fetchlist NET.UP NETDOWN.APP" "boardlog NET.LOG NET.LO\$"; do
  read -r tool input output <<< "$run"
  "$wine" "$top/$tool.exe" "$input" > console 2>&1 || fail "$tool.exe from the zip failed: $(cat -v console)"
  grep -aq 'Completed' console || fail "$tool.exe from the zip did not complete"
  [ -s "$output" ] || fail "$tool.exe from the zip wrote no $output"
done
head -c 10 NETUP.APP | grep -q '^Board' || fail "sendlist.exe from the zip wrote no upload list"

"$wine" "$top/sendlist.exe" /? > help 2>&1 || fail "sendlist.exe /? failed"
grep -aq -- '--version' help || fail "/? shows no help"
grep -aq '/?' help || fail "the help does not name /?"
if grep -aEq 'man |LC_ALL' help; then fail "the help speaks of POSIX: $(cat -v help)"; fi
echo "Windows zip: fine"
