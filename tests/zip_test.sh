#!/usr/bin/env bash
# The Windows download: makes the zip with CPack and checks that it unpacks into the three programs, the
# licence, the README and the manual pages as HTML, and that the unpacked sendlist.exe converts the sample
# file under wine.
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
for file in boardlog.exe fetchlist.exe sendlist.exe LICENSE README.md doc/boardlog.html doc/fetchlist.html \
    doc/sendlist.html; do
  [ -s "$top/$file" ] || fail "no $file in the zip"
done
grep -q '<html' "$top/doc/sendlist.html" || fail "the manual pages are no HTML"

mkdir "$scratch/run"
cp "$examples/NET.PAD" "$scratch/run/"
(cd "$scratch/run" && "$wine" "$top/sendlist.exe" NET.PAD > console 2>&1) || fail "sendlist.exe from the zip failed"
grep -aq 'Completed' "$scratch/run/console" || fail "sendlist.exe from the zip did not complete"
head -c 10 "$scratch/run/NETUP.APP" | grep -q '^Board' || fail "sendlist.exe from the zip wrote no upload list"
echo "Windows zip: fine"
