#!/usr/bin/env bash
# What the syncs cost: each output's data synced before it takes its name, and its folder after.
#   bench/durability.sh [MiB, default 64] [pairs, default 11] [names, default 500]
# Each tool runs on one input of MiB and on `names` inputs of 2 KiB in one command line, in alternating pairs
# against the same tools with fdatasync and fsync made to do nothing (bench/nosync.cc, preloaded). Prints the
# median of the ratios (synced over not synced) with the lowest and the highest in brackets, and the synced
# tool's median time. The work folder, $BENCH_DIR, must be on a real disk, not on tmpfs: by default a folder
# of build-bench.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
mib=${1:-64}
pairs=${2:-11}
names=${3:-500}
build=$top/build-bench
work=${BENCH_DIR:-$build/durability}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBOARDTOOLS_TESTS=OFF -DBOARDTOOLS_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -rf "$work" && mkdir -p "$work"
nosync=$build/bench/libnosync.so
declare -A extension_of=([boardlog]=LOG [fetchlist]=UP [sendlist]=PAD)

# once [PRELOAD] TOOL FOLDER: one run of the tool over every input of the folder, its outputs removed first.
once() {
  local preload=$1 tool=$2
  (
    cd "$3"
    find . -maxdepth 1 -type f ! -name "F*.${extension_of[$tool]}" -delete
    LD_PRELOAD=$preload "$build/$tool/$tool" F*."${extension_of[$tool]}" > /dev/null
  )
}

seconds() {
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}

echo "Syncs: the tools over the same tools without them, $pairs pairs, $(nproc) cores, work folder $work" \
  "($(df -T "$work" | awk 'NR == 2 { print $2 " on " $1 }'))"
for tool in boardlog fetchlist sendlist; do
  kind=$(echo "${extension_of[$tool]}" | tr A-Z a-z)
  mkdir -p "$work/$tool-big" "$work/$tool-many"
  "$build/bench/generate" "$kind" "$mib" 1 > "$work/$tool-big/F1.${extension_of[$tool]}"
  "$build/bench/generate" "real-$kind" 2K 1 "$names" "$work/$tool-many"
  for set in big many; do
    folder=$work/$tool-$set
    once "" "$tool" "$folder"
    once "$nosync" "$tool" "$folder"
    : > "$work/ratios"
    for ((i = 0; i < pairs; i++)); do
      if ((i % 2 == 0)); then
        synced=$(seconds once "" "$tool" "$folder")
        unsynced=$(seconds once "$nosync" "$tool" "$folder")
      else
        unsynced=$(seconds once "$nosync" "$tool" "$folder")
        synced=$(seconds once "" "$tool" "$folder")
      fi
      echo "$synced $unsynced" >> "$work/ratios"
    done
    label=$([ "$set" = big ] && echo "1 x $mib MiB" || echo "$names x 2 KiB")
    sort -n -k1 "$work/ratios" | awk '{ t[NR] = $1 } END { printf "%.3f\n", t[int((NR + 1) / 2)] }' > "$work/time"
    awk '{ print $1 / $2 }' "$work/ratios" | sort -g |
      awk -v tool="$tool" -v label="$label" -v time="$(cat "$work/time")" \
        '{ r[NR] = $1 } END { printf "%-9s %-14s %6.2f x  [%.2f - %.2f]  synced %s s\n", tool, label,
                               r[int((NR + 1) / 2)], r[1], r[NR], time }'
  done
done
rm -rf "$work"
