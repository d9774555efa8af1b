#!/usr/bin/env bash
# The tools at scale: one run over 10,000 names, and one input of $SCALE_MIB MiB (default 4096) per tool,
# each with its time and peak RSS. Too large for every CI run; run it by hand:
#   bench/scale.sh
# Files go to $SCALE_DIR (default build-bench/scale, on disk: the outputs of a 4 GiB capture log take 12 GiB).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=$top/build-bench
work=${SCALE_DIR:-$build/scale}
mib=${SCALE_MIB:-4096}

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBOARDTOOLS_TESTS=OFF -DBOARDTOOLS_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -rf "$work" && mkdir -p "$work/names"
cd "$work"

for ((i = 0; i < 10000; i++)); do cp "$top/examples/NET.LOG" "names/N$(printf %05d $i).LOG"; done
report=$( { /usr/bin/time -f '%e s, peak RSS %M KiB' "$build/boardlog/boardlog" 'names/*.LOG' > console; } 2>&1 )
completed=$(grep -c 'Completed' console || true)
outputs=$(find names -name '*.LO$' | wc -l)
echo "boardlog over 10,000 names: $completed completed, $outputs converted logs, $report"
rm -rf names console

declare -A kind=([boardlog]=log [fetchlist]=up [sendlist]=pad)
declare -A extension=([boardlog]=LOG [fetchlist]=UP [sendlist]=PAD)
for tool in boardlog fetchlist sendlist; do
  input=BIG.${extension[$tool]}
  "$build/bench/generate" "${kind[$tool]}" "$mib" 7 > "$input"
  bytes=$(stat -c %s "$input")
  report=$( { /usr/bin/time -f '%e %M' "$build/$tool/$tool" "$input" > /dev/null; } 2>&1 | tail -n 1)
  read -r seconds kib <<< "$report"
  written=0
  for output in BIG.LO'$' BIG_UP.TXT BIGDOWN.APP BIGUP.APP; do
    [ -f "$output" ] && written=$((written + $(stat -c %s "$output")))
  done
  echo "$tool on $((bytes >> 20)) MiB: $seconds s ($(awk -v b="$bytes" -v s="$seconds" 'BEGIN { printf "%.0f", b / 1048576 / s }') MiB/s), $((written >> 20)) MiB written, peak RSS $kib KiB"
  rm -f BIG.* BIG_UP.TXT BIGDOWN.APP BIGUP.APP
done
