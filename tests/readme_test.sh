#!/usr/bin/env bash
# The README as a newcomer follows it:
#   readme_test.sh SOURCE_DIR
# runs every shell block of the README in order, in one shell, on a copy of the source, with a home of its
# own: set-up, release build, the install under ~/.local, the Debian package, the use on a folder, the
# removal of both. The commands stand as written, but for `./build.sh test` (the run this test is part of)
# and the package's folders, which are those of a scratch root. Stand-ins take the place of what would change
# the machine or need the network: sudo runs its command, apt-get only confirms that the packages it is asked
# for are there, apt installs a package by unpacking it into the scratch root and removes it from there, and
# man finds a page where man-db would, beside each folder of PATH. Each transcript of a console block must
# show its lines, in order, when its command runs on the sample files. A block that starts with "#!" is a
# script, the nightly job: it runs as cron would start it, by the shell that its first line names.
set -euo pipefail
source=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "readme_test: $*" >&2; exit 1; }

mkdir -p "$scratch/source" "$scratch/root" "$scratch/bin" "$scratch/home/bbs/logs"
tar -C "$source" --exclude=./build --exclude='./build-*' --exclude=./.git -cf - . | tar -C "$scratch/source" -xf -
root=$scratch/root

cat > "$scratch/bin/sudo" << 'EOF'
#!/bin/sh
exec "$@"
EOF
cat > "$scratch/bin/apt-get" << 'EOF'
#!/bin/sh
[ "$1" = install ] || { echo "apt-get stand-in: only install is known" >&2; exit 1; }
shift
for package in "$@"; do
  case $package in -*) continue ;; esac
  dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q 'ok installed' ||
    { echo "apt-get stand-in: $package is not installed, and the network is not for tests" >&2; exit 1; }
done
EOF
cat > "$scratch/bin/apt" << EOF
#!/bin/sh
case \$1 in
  install) [ -f "\$2" ] || { echo "apt stand-in: no package \$2" >&2; exit 1; }
           dpkg-deb -c "\$2" | awk '/^-/ { print substr(\$NF, 2) }' > "$scratch/installed"
           dpkg-deb -x "\$2" "$root" ;;
  remove)  [ "\$2" = "\$(cat "$scratch/package-name")" ] || { echo "apt stand-in: \$2 is not installed" >&2; exit 1; }
           while read -r file; do rm -f "$root\$file"; done < "$scratch/installed" ;;
  *)       echo "apt stand-in: only install and remove are known" >&2; exit 1 ;;
esac
EOF
cat > "$scratch/bin/man" << 'EOF'
#!/bin/sh
IFS=:
for folder in $PATH; do
  for page in "$folder/../share/man/man1/$1.1.gz" "$folder/../man/man1/$1.1.gz"; do
    [ -f "$page" ] && exec sh -c 'zcat "$1" | groff -ww -man -Tutf8 > /dev/null' sh "$page"
  done
done
echo "man stand-in: no manual entry for $1" >&2
exit 1
EOF
chmod +x "$scratch/bin"/*
echo boardtools > "$scratch/package-name"

# A nightly job, a block that starts with "#!": run as cron would run it (tests/night_job.sh), in the folder
# that the README's commands have reached.
cat > "$scratch/night_job" << EOF
night_job() { cat > "$scratch/job" && bash "$here/night_job.sh" "$scratch/job"; }
EOF

# A transcript: the command run on copies of the sample files, with the tools that ./build.sh examples
# built; every line shown but "..." must appear in its output, in order, colour sequences aside.
cat > "$scratch/transcript" << EOF
transcript() {
  local run=$scratch/transcript-run expected=$scratch/expected
  rm -rf "\$run" && mkdir "\$run" && cp "$source"/examples/* "\$run"/
  cat > "\$expected"
  local tools=$scratch/source/build-examples
  (cd "\$run" && PATH=\$tools/boardlog:\$tools/fetchlist:\$tools/sendlist:\$PATH LC_ALL=C.UTF-8 sh -c "\$1") 2>&1 |
    sed -e 's/\x1b\[[0-9;]*m//g' -e 's/\r\$//' > "$scratch/shown"
  awk 'NR == FNR { if (\$0 != "...") want[n++] = \$0; next } i < n && \$0 == want[i] { i++ }
       END { if (i < n) { print "not shown: " want[i]; exit 1 } }' "\$expected" "$scratch/shown" ||
    { echo "the README's transcript of \$1 differs from its run:"; cat "$scratch/shown"; exit 1; } >&2
}
EOF

# The README's blocks as one script, in order; a pipefail must stand in a bash script or after bash -c, as
# the shell of a job that names no shell (cron's sh, dash on Debian) has none.
awk -v doc="$root/usr/share/doc/boardtools" '
  /^```/ && block != "" {
    if (block == "console" && command != "") print "EOF"
    if (job != "") print "EOF-JOB"
    block = ""; command = ""; job = ""; next
  }
  /^```sh$/ { block = "sh"; first = 1; next }
  /^```console$/ { block = "console"; next }
  /^```/ { block = "other"; next }
  block == "sh" && first && /^#!/ { job = $0; print "night_job << \047EOF-JOB\047" }
  block == "sh" { first = 0 }
  block == "sh" && /pipefail/ && !(job ~ /bash/ || /bash -c/) { print "pipefail where no bash is named: " $0 > "/dev/stderr"; bad = 1 }
  block == "sh" && /^\.\/build\.sh test/ { next }
  block == "sh" { gsub("/usr/share/doc/boardtools", doc); print }
  block == "console" && /^\$ / {
    if (command != "") print "EOF"
    command = substr($0, 3)
    gsub("\047", "\047\\\047\047", command)
    print "transcript \047" command "\047 << \047EOF\047"
    next
  }
  block == "console" { print }
  END { exit bad }
' "$source/README.md" > "$scratch/readme.sh" || fail "the README's pipefail would stop a job that sh runs"
grep -q 'cpack' "$scratch/readme.sh" || fail "no package step found in the README"
grep -q 'night_job' "$scratch/readme.sh" || fail "no nightly job found in the README"

# The user's own files that the README names beside the samples: a folder of logs and another net.
cp "$source/examples/NET.LOG" "$scratch/home/bbs/logs/NET.LOG"
cp "$source/examples/NET.LOG" "$scratch/home/bbs/logs/HOME.LOG"
cp "$source/examples/NET.PAD" "$scratch/home/bbs/HOME.PAD"

home=$scratch/home
(
  cd "$scratch/source"
  HOME=$home PATH=$scratch/bin:$root/usr/bin:$PATH \
    bash -e -c "source '$scratch/transcript'; source '$scratch/night_job'; source '$scratch/readme.sh'"
) > "$scratch/run.log" 2>&1 || fail "the README's commands do not run as shown: $(tail -n 30 "$scratch/run.log")"

for output in 'NET.LO$' NET_UP.TXT NETDOWN.APP NETUP.APP HOMEUP.APP 'logs/HOME.LO$'; do
  [ -f "$home/bbs/$output" ] || fail "the README's use made no $output"
done
left=$(cd "$home" && find .local -type f 2> /dev/null || true)
[ -z "$left" ] || fail "the README's removal leaves under ~/.local: $left"
left=$(cd "$root" && find . -type f)
[ -z "$left" ] || fail "the package's removal leaves: $left"
echo "the README's commands: fine"
