#!/usr/bin/env bash
# The install tree, the Debian package and the manual pages:
#   install_test.sh BUILD_DIR EXAMPLES_DIR
# installs the build under a scratch prefix, makes the package and unpacks it into a scratch root, runs a
# tool from there on an example, and renders each manual page, which must give no warning.
set -euo pipefail
build=$1
examples=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

pages=(boardlog.1 fetchlist.1 sendlist.1)
cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
for tool in boardlog fetchlist sendlist; do
  [ -x "$scratch/prefix/bin/$tool" ] || fail "no bin/$tool in the install tree"
  [ -f "$scratch/prefix/share/man/man1/$tool.1" ] || fail "no share/man/man1/$tool.1 in the install tree"
done

(cd "$build" && cpack -G DEB -B "$scratch/package" > /dev/null) || fail "cpack failed"
deb=$(ls "$scratch"/package/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = boardtools ] || fail "the package is not named boardtools"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "the package names no dependency on libc6"
dpkg -x "$deb" "$scratch/root"
for tool in boardlog fetchlist sendlist; do
  [ -x "$scratch/root/usr/bin/$tool" ] || fail "no /usr/bin/$tool in the package"
  [ -f "$scratch/root/usr/share/man/man1/$tool.1.gz" ] || [ -f "$scratch/root/usr/share/man/man1/$tool.1" ] ||
    fail "no manual page for $tool in the package"
done
mkdir "$scratch/run"
cp "$examples/NET.PAD" "$scratch/run/"
(cd "$scratch/run" && "$scratch/root/usr/bin/sendlist" NET.PAD > console) || fail "the packaged sendlist failed"
grep -q 'Completed' "$scratch/run/console" || fail "the packaged sendlist did not complete"
head -c 10 "$scratch/run/NETUP.APP" | grep -q '^Board' || fail "the packaged sendlist wrote no upload list"

for page in "${pages[@]}"; do
  warnings=$(groff -ww -man -Tutf8 -z "$scratch/prefix/share/man/man1/$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns on $page: $warnings"
  if command -v mandoc > /dev/null; then
    lint=$(mandoc -T lint -W warning "$scratch/prefix/share/man/man1/$page" 2>&1 || true)
    [ -z "$lint" ] || fail "mandoc warns on $page: $lint"
  fi
done
echo "install tree, package and manual pages: fine"
