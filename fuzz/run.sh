#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a while from its seed corpus.
#   fuzz/run.sh [seconds per target, default 60] [target ...]
# A crash or a broken property stops the run with status 1 and prints the input that shows it.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(line_reader boardlog fetchlist sendlist)
build=$top/build-fuzz

# Every target runs each input with every kernel that the machine has and compares them.
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DBOARDTOOLS_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBOARDTOOLS_WERROR="${BOARDTOOLS_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

status=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target       # what the fuzzer learns goes here, not into the sources
  artifacts=$build/artifacts/$target/
  rm -rf "$artifacts" && mkdir -p "$corpus" "$artifacts"
  echo "== $target: $seconds s"
  if ! "$build/fuzz/${target}_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=20 -rss_limit_mb=1024 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "$top/fuzz/corpus/$target" \
      > "$build/$target.log" 2>&1; then
    status=1
    tail -n 40 "$build/$target.log"
    for input in "$artifacts"*; do
      [ -f "$input" ] || continue
      echo "-- the input that shows it ($input), in hex:"
      od -A d -t x1z -v "$input" | head -n 200
    done
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/$target.log" || true
  fi
done
exit $status
