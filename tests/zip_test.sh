#!/usr/bin/env bash
# The Windows download: makes the zip with CPack and checks what a Windows user unpacks: the three
# programs without debug sections, at the top of the zip; README.txt and LICENSE.txt with CR LF, README.txt
# naming the Windows versions and only paths that the zip holds; the sample files, which the unpacked
# programs convert under wine; the manual pages as HTML without the POSIX texts, "/?" in their synopsis; a
# help text that names "/?" and nothing of POSIX; and that HACKING.md's steps without the tests make it.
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
top=$scratch/unpacked  # the files stand at the top of the zip, where README.txt says they are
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
grep -q 'Windows 10 and Windows 11' "$top/README.txt" || fail "README.txt does not name the Windows versions it runs on"

# Every path that README.txt tells a user, against the zip's listing. C:\boardtools is the folder that it
# has the zip unpacked into, "..\" leads out of the examples folder, where it opens the console, any other
# path is one of the unpacked folder, and a program is named without its ".exe". A pattern (*, ?, [) and a
# name after ">" (a file that the user makes) are the user's own.
listing=$(unzip -Z1 "$zip")
paths=$(tr -d '\r' < "$top/README.txt" | awk '{
  for (i = 1; i <= NF; i++) {
    word = $i
    gsub(/^[("]+|[),.:;"]+$/, "", word)
    if (word ~ /[*?[]/ || $(i - 1) == ">") continue
    if (word ~ /\\/ || word ~ /^[A-Za-z]+\.(txt|html)$/) print word
  }
}')
grep -qF 'C:\boardtools\sendlist' <<< "$paths" || fail "README.txt does not say where the programs are: $paths"
while read -r path; do
  case $path in
    'C:\boardtools') continue ;;
    'C:\boardtools\'*) inside=${path#'C:\boardtools\'} ;;
    '..\'*) inside=${path#'..\'} ;;
    *:*) fail "README.txt names $path, outside the folder it has the zip unpacked into" ;;
    *) inside=$path ;;
  esac
  inside=${inside//\\//}
  awk -v path="$inside" '$0 == path || $0 == path ".exe" || index($0, path "/") == 1 { found = 1 } END { exit !found }' \
    <<< "$listing" || fail "README.txt names $path, but the zip holds no $inside: $listing"
done <<< "$paths"

for page in "$top"/doc/*.html; do
  grep -q '<html' "$page" || fail "$(basename "$page") is no HTML"
  if grep -Eq 'LC_ALL|pipefail|iconv|shell|/usr/share' "$page"; then fail "$(basename "$page") speaks of POSIX"; fi
  # mandoc's section: from its heading to the next one.
  synopsis=$(awk '/<h1/ { on = /id="SYNOPSIS"/ } on' "$page")
  for option in '/?' '--help' '--version'; do
    grep -qF -- "$option" <<< "$synopsis" || fail "the synopsis of $(basename "$page") does not show $option: $synopsis"
  done
done

# HACKING.md's steps for the zip without the test run, on a copy of the source (the build's parallel jobs
# bounded): they make a zip that holds the same files.
source=$(cd "$(dirname "$0")/.." && pwd)
mkdir "$scratch/source"
tar -C "$source" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -C "$scratch/source" -xf -
steps=$(awk '/^```sh$/ { block = 1; text = ""; next }
             /^```/ { if (block && text ~ /cpack -G ZIP/) printf "%s", text; block = 0; next }
             block { text = text $0 "\n" }' "$source/HACKING.md" | sed 's/ -j$/ -j 4/')
[ -n "$steps" ] || fail "HACKING.md shows no steps that make the zip"
(cd "$scratch/source" && bash -e -c "$steps") > "$scratch/steps.log" 2>&1 ||
  fail "HACKING.md's steps for the zip fail: $(tail "$scratch/steps.log")"
made=$(find "$scratch/source" -mindepth 2 -maxdepth 2 -name "boardtools-$version-win64.zip")
[ -n "$made" ] || fail "HACKING.md's steps make no boardtools-$version-win64.zip"
[ "$(unzip -Z1 "$made" | LC_ALL=C sort)" = "$(LC_ALL=C sort <<< "$listing")" ] ||
  fail "HACKING.md's zip holds other files than the build's: $(unzip -Z1 "$made")"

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
