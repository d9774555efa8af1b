#!/usr/bin/env bash
# Measures each tool against its I/O limit and beside what a user would run instead:
#   bench/run.sh [MiB, default 256] [pairs, default 11]
# Every figure is the tool's time over another program's, the median over alternating pairs (tool then the
# other, then the other then the tool, ...) with the lowest and the highest ratio in brackets, so that a
# machine whose speed drifts moves both sides of a pair alike. The other programs:
#   limit       bench/limit: the input read to its end and as many bytes written as the tool writes, the
#               output and its folder synced as the tools sync theirs (tool/limit)
#   unsynced    the tool and the limit both with their syncs preloaded away (bench/nosync): what the
#               conversion costs beside the page cache's copies, whatever the disk takes to store them
#   threads     bench/limit_threads: the same bytes through the tools' threads (one reading ahead, one
#               writing behind, the main one copying between them), with no conversion; its time over the
#               limit's, both unsynced, is how far any conversion of that shape can get (where threads run)
#   many-limit  bench/limit_many: the file operations of a run over many names, in one process, synced and
#               unsynced as above
#   cat, unix2dos, mawk   what a user might run instead, against the tool as it is (syncs and all); a mawk
#               script of bench/awk/ takes part only when it writes the same bytes as its tool on the input
#               (checked first)
# The inputs (bench/generate): the stress mix (log, up, pad) and the real-shaped one (real-log, real-up,
# real-pad) of $MiB each, $MANY inputs of 2 KiB per tool in one command line and one alone ($ONE_PAIRS pairs,
# default 51), and the tools pinned to one CPU with taskset. Then the peak RSS of each tool at 16 MiB and at $RSS_MIB (default 1024) MiB of input.
# Against cat, unix2dos and mawk $PEER_PAIRS pairs (default 5). Inputs and outputs go to $BENCH_DIR, by default
# a folder of build-bench, on the file system the source is on, as a user's files are on a disk; with
# BENCH_TMPFS=1 a folder in /dev/shm, where writes cost the page cache's copies alone. The input is read once
# before its pairs, so its pages are in the cache. $BENCH_BUILD names another build folder whose tools are
# measured instead of build-bench's.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
mib=${1:-256}
pairs=${2:-11}
peer_pairs=${PEER_PAIRS:-5}
many=${MANY:-4000}
one_pairs=${ONE_PAIRS:-51}
rss_mib=${RSS_MIB:-1024}
build=$top/build-bench
tools=${BENCH_BUILD:-$build}  # the tools of another build, already built, when given
work=${BENCH_DIR:-$( [ "${BENCH_TMPFS:-}" = 1 ] && echo /dev/shm/boardtools-bench || echo "$build/data" )}
nosync=$build/bench/libnosync.so

missing=()
for package in g++ cmake make dos2unix mawk time util-linux; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBOARDTOOLS_TESTS=OFF -DBOARDTOOLS_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -rf "$work" && mkdir -p "$work"
cd "$work"

declare -A tool_of=([LOG]=boardlog [UP]=fetchlist [PAD]=sendlist)
declare -A extension_of=([boardlog]=LOG [fetchlist]=UP [sendlist]=PAD)

# outputs INPUT: the names of the outputs a tool makes for INPUT.
outputs() {
  local stem=${1%.*}
  case ${1##*.} in
    LOG) echo "$stem.LO\$" ;;
    UP) echo "${stem}_UP.TXT ${stem}DOWN.APP" ;;
    PAD) echo "${stem}UP.APP" ;;
  esac
}

# clean INPUT...: removes the outputs of the inputs (boardlog would skip an input whose output is there).
clean() {
  local input
  for input in "$@"; do
    # shellcheck disable=SC2046
    rm -f $(outputs "$input")
  done
  rm -f peer.out
}

# written INPUT: the bytes of the outputs there are for INPUT, all together.
written() {
  local total=0 output
  for output in $(outputs "$1"); do
    [ -f "$output" ] && total=$((total + $(stat -c %s "$output")))
  done
  echo "$total"
}

# run WHAT INPUT: one run of the input's tool or of another program on the input (seconds removes the
# outputs first); WHAT-nosync runs tool, limit or threads with bench/nosync preloaded. $pin is put before
# the command (taskset for one CPU); $bytes is what the tool writes.
run() {
  local tool=${tool_of[${2##*.}]} preload=
  [ "${1%-nosync}" != "$1" ] && preload=$nosync
  case ${1%-nosync} in
    tool) LD_PRELOAD=$preload $pin "$tools/$tool/$tool" "$2" > /dev/null ;;
    limit) LD_PRELOAD=$preload $pin "$build/bench/limit" "$2" "$bytes" peer.out ;;
    threads) LD_PRELOAD=$preload $pin "$build/bench/limit_threads" "$2" "$bytes" peer.out ;;
    cat) $pin cat "$2" > peer.out ;;
    unix2dos) $pin unix2dos -q -f -n "$2" peer.out ;;
    mawk)
      if [ "$tool" = fetchlist ]; then
        LC_ALL=C $pin mawk -v prefix="${2%.*}" -f "$top/bench/awk/fetchlist.awk" "$2"
      else
        LC_ALL=C $pin mawk -f "$top/bench/awk/$tool.awk" "$2" > peer.out
      fi ;;
  esac
}

# many WHAT TOOL FOLDER: one run over every input of FOLDER, of the tool in one command line or of limit_many
# (its list in FOLDER.list), from inside the folder (seconds removes the outputs first); WHAT-nosync with
# bench/nosync preloaded.
many() {
  cd "$3"
  local preload=
  [ "${1%-nosync}" != "$1" ] && preload=$nosync
  case ${1%-nosync} in
    tool) LD_PRELOAD=$preload "$tools/$2/$2" "${many_inputs[@]}" > /dev/null ;;
    limit) LD_PRELOAD=$preload "$build/bench/limit_many" < "../$3.list" ;;
  esac
  cd ..
}

# seconds COMMAND...: the wall time of the command (run or many), the outputs of an earlier run removed before
# the clock starts: their removal is no part of either program's time.
seconds() {
  case $1 in
    run) clean "$3" ;;
    many)
      many_inputs=()
      for input in "$4"/F*."${extension_of[$3]}"; do many_inputs+=("${input#"$4"/}"); done
      # shellcheck disable=SC2046
      (cd "$4" && rm -f $(for input in "${many_inputs[@]}"; do outputs "$input"; done))
      ;;
  esac
  local start=$EPOCHREALTIME
  "$@"
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}

# pairs N TOOL_COMMAND -- PEER_COMMAND: N alternating pairs after one warm-up of each; prints the ratios of the
# tool's time over the peer's, one a line, and leaves the tool's times in $tool_times.
pairs() {
  local n=$1 tool_command=() peer_command=()
  shift
  while [ "$1" != -- ]; do tool_command+=("$1"); shift; done
  shift
  peer_command=("$@")
  seconds "${tool_command[@]}" > /dev/null
  seconds "${peer_command[@]}" > /dev/null
  tool_times=
  local i tool_time peer_time
  for ((i = 0; i < n; i++)); do
    if ((i % 2 == 0)); then
      tool_time=$(seconds "${tool_command[@]}")
      peer_time=$(seconds "${peer_command[@]}")
    else
      peer_time=$(seconds "${peer_command[@]}")
      tool_time=$(seconds "${tool_command[@]}")
    fi
    tool_times+="$tool_time "
    echo "$tool_time $peer_time"
  done > ratios
  awk '{ print $1 / $2 }' ratios > ratio.list
  tool_times=$(awk '{ printf "%s ", $1 }' ratios)
}

# The median and the spread of the numbers in a file, one a line: "1.05 [1.01-1.10]".
summary() { sort -g "$1" | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f [%.2f-%.2f]", m, v[1], v[NR] }'; }
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# same_bytes INPUT: whether the mawk script writes what the tool writes for INPUT.
same_bytes() {
  local output
  clean "$1"
  run tool "$1"
  mkdir -p check && for output in $(outputs "$1"); do [ -f "$output" ] && mv "$output" check/; done
  clean "$1"
  run mawk "$1"
  [ -f peer.out ] && mv peer.out "$(outputs "$1")"
  for output in $(outputs "$1"); do
    [ -f check/"$output" ] || continue
    cmp -s check/"$output" "$output" || { rm -rf check; return 1; }
  done
  rm -rf check
}

load() { awk '{ print $1 " " $2 " " $3 }' /proc/loadavg; }

model=$(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
echo "On $model, $(nproc) CPUs, load average $(load); work folder $work" \
  "($(df -T "$work" | awk 'NR == 2 { print $2 }'))"
echo "Each figure: the median over alternating pairs of the tool's time over the other's, [lowest-highest]."

# The stress mix, against every peer.
echo
echo "Stress mix, $mib MiB per tool: $pairs pairs against the limit, $peer_pairs against each other"
printf '%-10s %6s %8s  %-20s %-20s %-20s %-20s %-20s %-20s\n' tool "MiB/s" "written" "tool/limit" "unsynced" \
  "threads/limit" "tool/cat" "tool/unix2dos" "tool/mawk"
for tool in boardlog fetchlist sendlist; do
  input=S$mib.${extension_of[$tool]}
  "$build/bench/generate" "$(echo "${extension_of[$tool]}" | tr A-Z a-z)" "$mib" 1 > "$input"
  pin=
  seconds run tool "$input" > /dev/null
  bytes=$(written "$input")
  line=
  for peer in limit cat unix2dos mawk; do
    if [ $peer = mawk ] && ! same_bytes "$input"; then
      line+=$(printf ' %-20s' "(other bytes)")
      continue
    fi
    n=$peer_pairs; [ $peer = limit ] && n=$pairs
    pairs "$n" run tool "$input" -- run "$peer" "$input"
    line+=$(printf ' %-20s' "$(summary ratio.list)")
    if [ $peer = limit ]; then
      rate=$(echo "$tool_times" | median | awk -v m="$mib" '{ printf "%.0f", m / $1 }')
      pairs "$pairs" run tool-nosync "$input" -- run limit-nosync "$input"
      line+=$(printf ' %-20s' "$(summary ratio.list)")
      pairs "$pairs" run threads-nosync "$input" -- run limit-nosync "$input"
      line+=$(printf ' %-20s' "$(summary ratio.list)")
    fi
  done
  printf '%-10s %6s %5s MiB %s\n' "$tool" "$rate" "$((bytes >> 20))" "$line"
  clean "$input"
done

# The real-shaped inputs, and the tools on one CPU.
echo
echo "Real-shaped inputs, $mib MiB per tool, and one CPU (taskset -c 0): $pairs pairs against the limit"
printf '%-10s %-16s %6s %8s  %-20s %-20s %-20s\n' tool input "MiB/s" written "tool/limit" "unsynced" "threads/limit"
for case in "boardlog real-log" "fetchlist real-up" "sendlist real-pad" "boardlog log 0" "fetchlist real-up 0" \
  "sendlist pad 0"; do
  read -r tool kind cpu <<< "$case"
  input=${kind%%-*}; [ "$input" = real ] && input=R || input=S
  input=$input$mib.${extension_of[$tool]}
  [ -f "$input" ] || "$build/bench/generate" "$kind" "$mib" 1 > "$input"
  pin=; [ -n "${cpu:-}" ] && pin="taskset -c $cpu"
  seconds run tool "$input" > /dev/null
  bytes=$(written "$input")
  pairs "$pairs" run tool "$input" -- run limit "$input"
  rate=$(echo "$tool_times" | median | awk -v m="$mib" '{ printf "%.0f", m / $1 }')
  figure=$(summary ratio.list)
  pairs "$pairs" run tool-nosync "$input" -- run limit-nosync "$input"
  unsynced=$(summary ratio.list)
  threads=-  # on one CPU the tools start no thread
  if [ -z "${cpu:-}" ]; then
    pairs "$pairs" run threads-nosync "$input" -- run limit-nosync "$input"
    threads=$(summary ratio.list)
  fi
  printf '%-10s %-16s %6s %5s MiB  %-20s %-20s %-20s\n' "$tool" "$kind${cpu:+, CPU $cpu}" "$rate" "$((bytes >> 20))" \
    "$figure" "$unsynced" "$threads"
  clean "$input"
done
pin=
rm -f S"$mib".* R"$mib".*

# Many small inputs in one command line, and one alone (where the start-up is most of the time), against the
# same file operations in one process.
for count in "$many" 1; do
  n=$pairs; [ "$count" = 1 ] && n=$one_pairs
  echo
  what="$count real-shaped inputs of 2 KiB in one command line"; [ "$count" = 1 ] && what="One real-shaped input of 2 KiB"
  echo "$what: $n pairs against limit_many"
  printf '%-10s %12s  %-20s %-20s\n' tool "µs a name" "tool/many-limit" "unsynced"
  for tool in boardlog fetchlist sendlist; do
    rm -rf many && mkdir many
    "$build/bench/generate" "real-$(echo "${extension_of[$tool]}" | tr A-Z a-z)" 2K 1 "$count" many
    seconds many tool "$tool" many > /dev/null
    (
      cd many
      for input in F*."${extension_of[$tool]}"; do
        printf '%s' "$input"
        for output in $(outputs "$input"); do [ -f "$output" ] && printf '\t%s\t%s' "$output" "$(stat -c %s "$output")"; done
        printf '\n'
      done
    ) > many.list
    pairs "$n" many tool "$tool" many -- many limit "$tool" many
    per_name=$(echo "$tool_times" | median | awk -v n="$count" '{ printf "%.1f", $1 / n * 1e6 }')
    figure=$(summary ratio.list)
    pairs "$n" many tool-nosync "$tool" many -- many limit-nosync "$tool" many
    printf '%-10s %12s  %-20s %-20s\n' "$tool" "$per_name" "$figure" "$(summary ratio.list)"
  done
done
rm -rf many many.list

echo
printf '%-10s %16s %16s\n' tool "RSS at 16 MiB" "RSS at $rss_mib MiB"
for tool in boardlog fetchlist sendlist; do
  line=$(printf '%-10s' "$tool")
  for size in 16 "$rss_mib"; do
    input=M$size.${extension_of[$tool]}
    "$build/bench/generate" "$(echo "${extension_of[$tool]}" | tr A-Z a-z)" "$size" 1 > "$input"
    clean "$input"
    kib=$( { /usr/bin/time -f %M "$tools/$tool/$tool" "$input" > /dev/null; } 2>&1 | tail -n 1)
    line+=$(printf ' %12s KiB' "$kib")
    clean "$input"
    rm -f "$input"
  done
  echo "$line"
done
rm -f ratios ratio.list
echo
echo "Load average at the end: $(load)"
