#!/usr/bin/env bash
# Runs two builds of the tools on the same inputs and compares every output and console byte for byte:
#   bench/compare.sh REFERENCE_BUILD [BUILD, default build-bench] [MiB of the generated inputs, default 64 300]
# The inputs: generated ones of the sizes given, of the stress and the real shape with two seeds each (made by
# BUILD's generator), and every file of the fuzz corpora
# (fuzz/corpus and, when a fuzz run left one, build-fuzz/corpus), each run under every tool. Files go to
# $BENCH_DIR, by default a folder in /dev/shm. Exits 1 at the first difference.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
reference=$(cd "$1" && pwd)
build=$(cd "${2:-$top/build-bench}" && pwd)
shift $(($# > 1 ? 2 : 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(64 300)
work=${BENCH_DIR:-$( [ -d /dev/shm ] && echo /dev/shm/boardtools-compare || echo "$build/compare" )}
rm -rf "$work" && mkdir -p "$work/in"

declare -A kind=([LOG]=log [UP]=up [PAD]=pad)
[ -x "$build/bench/generate" ] && generate=$build/bench/generate || generate=$reference/bench/generate
declare -A tool=([LOG]=boardlog [UP]=fetchlist [PAD]=sendlist)

# The inputs, each named for its tool's extension.
for extension in LOG UP PAD; do
  for size in "${sizes[@]}"; do
    for seed in 1 2; do
      "$generate" "${kind[$extension]}" "$size" "$seed" > "$work/in/G$size-$seed.$extension"
      "$generate" "real-${kind[$extension]}" "$size" "$seed" > "$work/in/R$size-$seed.$extension" 2>/dev/null ||
        rm -f "$work/in/R$size-$seed.$extension"
    done
  done
done
count=0
for corpus in "$top/fuzz/corpus" "$top/build-fuzz/corpus"; do
  [ -d "$corpus" ] || continue
  for file in "$corpus"/*/*; do
    [ -f "$file" ] || continue
    count=$((count + 1))
    for extension in LOG UP PAD; do cp "$file" "$work/in/F$count.$extension"; done
  done
done

# run BUILD FOLDER: every tool of BUILD on every input, in FOLDER; the console kept beside the outputs.
run() {
  rm -rf "$2" && mkdir -p "$2" && cp "$work"/in/* "$2"/
  (
    cd "$2"
    for extension in LOG UP PAD; do
      for input in *."$extension"; do
        LC_ALL=C "$1/${tool[$extension]}/${tool[$extension]}" "$input" > "$input.console" 2>&1 || echo "status $?" >> "$input.console"
      done
    done
  )
}
run "$reference" "$work/reference"
run "$build" "$work/new"
if ! diff -r -q "$work/reference" "$work/new"; then
  echo "compare: the builds differ"
  exit 1
fi
files=$(find "$work/new" -type f | wc -l)
echo "compare: $files files identical ($(ls "$work/in" | wc -l) inputs: generated ones of ${sizes[*]} MiB, $count fuzz corpus files under each tool)"
rm -rf "$work"
