#!/usr/bin/env bash
# The install tree, the Debian package and the manual pages:
#   install_test.sh BUILD_DIR EXAMPLES_DIR hardened|plain
# installs the build under a scratch prefix, makes the package and unpacks it into a scratch root, checks
# what it holds and that its programs are hardened, runs each packaged tool on its packaged example as the
# manual pages show, renders each manual page, which must give no warning, builds a release without the
# tests, which must build only what is installed, and runs lintian on the package, which must report no
# error and no warning. A plain build (Debug, the sanitizers') has no hardening to check
# and is not a package to ship, so it skips those two.
set -euo pipefail
build=$1
examples=$2
source=$(cd "$(dirname "$0")/.." && pwd)
hardened=$([ "${3:-hardened}" = hardened ] && echo yes || echo no)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

tools=(boardlog fetchlist sendlist)
cmake --install "$build" --prefix "$scratch/prefix" > /dev/null
for tool in "${tools[@]}"; do
  [ -x "$scratch/prefix/bin/$tool" ] || fail "no bin/$tool in the install tree"
  [ -f "$scratch/prefix/share/man/man1/$tool.1.gz" ] || fail "no share/man/man1/$tool.1.gz in the install tree"
done

(cd "$build" && cpack -G DEB -B "$scratch/package" > /dev/null) || fail "cpack failed"
deb=$(ls "$scratch"/package/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = boardtools ] || fail "the package is not named boardtools"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "the package names no dependency on libc6"
[ "$(dpkg-deb -f "$deb" Suggests)" = bash-completion ] || fail "the package does not suggest bash-completion"
dpkg -x "$deb" "$scratch/root"
root=$scratch/root
doc=$root/usr/share/doc/boardtools
for file in usr/share/doc/boardtools/README usr/share/doc/boardtools/copyright usr/share/doc/boardtools/changelog.gz \
    usr/share/doc/boardtools/examples/NET.LOG usr/share/doc/boardtools/examples/NET.UP \
    usr/share/doc/boardtools/examples/NET.PAD; do
  [ -f "$root/$file" ] || fail "no /$file in the package"
done
# The package's README: each path it names is in the package, and its first steps run as they stand (only
# the package's folders are those of the scratch root), in the shell that a user types them into.
readme_paths=$(grep -oE '/usr/[^ *]*' "$doc/README")
[ "$(wc -l <<< "$readme_paths")" -ge 8 ] || fail "the package's README names too few of its paths: $readme_paths"
while read -r path; do
  [ -e "$root$path" ] || fail "the package's README names $path, which the package does not hold"
done <<< "$readme_paths"
first_steps=$(awk '/^How to start/ { on = 1 } on && /^  [^ ]/' "$doc/README" | sed "s|/usr/share/doc/boardtools|$doc|g")
[ -n "$first_steps" ] || fail "the package's README shows no first steps"
(HOME=$scratch/home-readme PATH=$root/usr/bin:$PATH LC_ALL=C bash -e -c "$first_steps") > "$scratch/run.log" 2>&1 &&
  [ -f "$scratch/home-readme/bbs/NETUP.APP" ] ||
  fail "the first steps of the package's README do not run as shown: $first_steps$(cat "$scratch/run.log")"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
  fail "the copyright file is not in the machine-readable format"
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^boardtools ($(dpkg-deb -f "$deb" Version))" ||
  fail "the changelog does not start with the package's version"
for tool in "${tools[@]}"; do
  program=$root/usr/bin/$tool
  [ -x "$program" ] || fail "no /usr/bin/$tool in the package"
  [ -f "$root/usr/share/man/man1/$tool.1.gz" ] || fail "no gzipped manual page for $tool in the package"
  [ -f "$root/usr/share/bash-completion/completions/$tool" ] || fail "no bash completion for $tool in the package"
  [ "$hardened" = yes ] || continue
  # The hardening, read off the program itself (that _FORTIFY_SOURCE=2 reached the compiler, the frame's
  # sources check as they are compiled).
  readelf -h "$program" | grep -q 'Type: *DYN' || fail "$tool is no position-independent executable"
  readelf -l "$program" | grep -q 'GNU_RELRO' || fail "$tool has no read-only relocations"
  readelf -d "$program" | grep -q 'BIND_NOW\|FLAGS_1.*NOW' || fail "$tool does not bind now"
done

# The manual pages' EXAMPLES, each page's in order in one shell, as its commands stand (only the package's
# folders are those of the scratch root), with the packaged tools on PATH, in a folder of the user's own
# files that they name: the samples again under the names of other nets, in folders, and a log in UTF-8.
# A block that starts with "#!" is a script, the nightly job: it runs as cron would start it, by the shell
# that its first line names (tests/night_job.sh). A pipefail must stand in a bash script or after bash -c,
# as the shell of a job that names no shell (cron's sh, dash on Debian) has none.
examples_of() {
  zcat "$root/usr/share/man/man1/$1.1.gz" |
    awk '/^\.SH/ { on = ($2 == "EXAMPLES") }
         on && /^\.fi/ { if (job != "") print "EOF-JOB"; block = 0; job = "" }
         on && block && first && /^#!/ { job = $0; print "night_job << \047EOF-JOB\047" }
         on && block && /pipefail/ && !(job ~ /bash/ || /bash -c/) { print "pipefail where no bash is named: " $0 > "/dev/stderr"; bad = 1 }
         on && block { first = 0; print }
         on && /^\.nf/ { block = 1; first = 1 }
         END { exit bad }' |
    sed -e 's/\\-/-/g' -e 's/\\e/\\/g' -e "s|/usr/share/doc/boardtools|$doc|g"
}
night_job="night_job() { cat > '$scratch/job' && bash '$source/tests/night_job.sh' '$scratch/job'; }"
for tool in "${tools[@]}"; do
  home=$scratch/home-$tool
  mkdir -p "$home/bbs/logs" "$home/bbs/mail"
  (
    cd "$home/bbs"
    for net in HOME WORK; do
      cp "$doc/examples/NET.LOG" "$net.LOG" && cp "$doc/examples/NET.UP" "$net.UP" && cp "$doc/examples/NET.PAD" "$net.PAD"
    done
    for net in NET HOME; do
      cp "$doc/examples/NET.LOG" "logs/$net.LOG"
      cp "$doc/examples/NET.UP" "mail/$net.UP" && cp "$doc/examples/NET.PAD" "mail/$net.PAD"
    done
    iconv -f CP932 -t UTF-8 "$doc/examples/NET.LOG" > capture.utf8
  )
  commands=$(examples_of "$tool") || fail "the pipefail of $tool.1 would stop a job that sh runs"
  [ "$(grep -c "$tool" <<< "$commands")" -ge 5 ] || fail "$tool.1 shows fewer than five examples: $commands"
  grep -q night_job <<< "$commands" || fail "$tool.1 shows no nightly job"
  (cd "$home/bbs" && HOME=$home PATH=$root/usr/bin:$PATH LC_ALL=C bash -e -c "$night_job"$'\n'"$commands") > "$scratch/run.log" 2>&1 ||
    fail "the examples of $tool.1 do not run as shown: $(cat "$scratch/run.log")"
done
(
  cd "$scratch/home-boardlog/bbs"
  iconv -f CP932 -t UTF-8 'NET.LO$' > /dev/null && [ -f 'logs/HOME.LO$' ] && [ -f 'CAPTURE.LO$' ]
  cd "$scratch/home-fetchlist/bbs"
  iconv -f CP932 -t UTF-8 NETDOWN.APP > /dev/null && [ -f mail/HOME_UP.TXT ] && [ -f HOME_UP.TXT ]
  cd "$scratch/home-sendlist/bbs"
  head -c 10 NETUP.APP | grep -q '^Board' && [ -f mail/HOMEUP.APP ] && ! [ -e -hUP.APP ]
) || fail "the manual pages' examples do not make the outputs they say"

for tool in "${tools[@]}"; do
  page=$scratch/$tool.1
  zcat "$scratch/prefix/share/man/man1/$tool.1.gz" > "$page"
  warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns on $tool.1: $warnings"
  if command -v mandoc > /dev/null; then
    lint=$(mandoc -T lint -W warning "$page" 2>&1 || true)
    [ -z "$lint" ] || fail "mandoc warns on $tool.1: $lint"
  fi
done

# A release build without the tests builds the programs and the libraries that they link, and nothing that
# is not installed: no benchmark, no test double.
release=$scratch/release
cmake -S "$source" -B "$release" -DCMAKE_BUILD_TYPE=Release -DBOARDTOOLS_TESTS=OFF > /dev/null
cmake --build "$release" -j 4 > "$scratch/release.log" 2>&1 || fail "the release build fails: $(tail "$scratch/release.log")"
built=$(cd "$release" && find . -name CMakeFiles -prune -o -type f \( -perm -u+x -o -name '*.a' -o -name '*.so' \) -print |
  sed 's|.*/||' | LC_ALL=C sort | tr '\n' ' ')
expected="boardlog fetchlist libboardlog_tool.a libfetchlist_tool.a libframe.a libsendlist_tool.a sendlist "
[ "$built" = "$expected" ] ||
  fail "a release build without the tests builds $built; the programs and the libraries they link are $expected"

if [ "$hardened" = no ]; then
  echo "a plain build: no hardening and no lintian to check"
elif command -v lintian > /dev/null; then
  tags=$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1 | grep -E '^[EW]: ' || true)
  [ -z "$tags" ] || fail "lintian reports: $tags"
else
  fail "no lintian here (./build.sh test installs it)"
fi
echo "install tree, package, manual pages and lintian: fine"
