#!/usr/bin/env bash
# Measures each tool against the I/O limit and beside what a user would run instead, on generated inputs:
#   bench/run.sh [MiB, default 256] [rounds, default 5]
# For each tool: a warm-up, then rounds of the tool, the limit (bench/limit: the input read to its end and as
# many bytes written as the tool writes, no conversion), cat, unix2dos and mawk in turn (A B C D E A B ...);
# the tool's median input MiB/s, and for each other the median over the rounds of the tool's time over its. Then the peak RSS of each tool at
# 16 MiB and at $RSS_MIB MiB (default 1024) of input. Inputs and outputs go to $BENCH_DIR, by default a
# folder in /dev/shm, so that the figures are the programs' and not the disk's.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
mib=${1:-256}
rounds=${2:-5}
rss_mib=${RSS_MIB:-1024}
build=$top/build-bench
work=${BENCH_DIR:-$( [ -d /dev/shm ] && echo /dev/shm/boardtools-bench || echo "$build/data" )}

missing=()
for package in g++ cmake make dos2unix mawk time bc; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBOARDTOOLS_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
mkdir -p "$work"
cd "$work"

declare -A kind=([boardlog]=log [fetchlist]=up [sendlist]=pad)
declare -A extension=([boardlog]=LOG [fetchlist]=UP [sendlist]=PAD)

# generate TOOL MIB: the input IN<MIB>.<extension>, made once.
generate() {
  local input=IN$2.${extension[$1]}
  [ -f "$input" ] || "$build/bench/generate" "${kind[$1]}" "$2" 1 > "$input"
  echo "$input"
}

# The outputs a tool leaves for the input IN<MIB>, removed before each run (boardlog would skip).
clean() { rm -f IN*'.LO$' IN*_UP.TXT IN*DOWN.APP IN*UP.APP peer.out; }

# run WHAT TOOL INPUT: one run of the tool or of a peer on the tool's input.
run() {
  case $1 in
    tool) "$build/$2/$2" "$3" > /dev/null ;;
    limit) "$build/bench/limit" "$3" "$bytes" peer.out ;;
    cat) cat "$3" > peer.out ;;
    unix2dos) unix2dos -q -f -n "$3" peer.out ;;
    mawk)
      if [ "$2" = fetchlist ]; then
        LC_ALL=C mawk -v prefix="${3%.*}" -f "$top/bench/awk/fetchlist.awk" "$3"
      else
        LC_ALL=C mawk -f "$top/bench/awk/$2.awk" "$3" > peer.out
      fi ;;
  esac
}

# seconds WHAT TOOL INPUT: the wall time of one run, outputs removed first.
seconds() {
  clean
  local start end
  start=$(date +%s%N)
  run "$@"
  end=$(date +%s%N)
  echo "scale=6; ($end - $start) / 1000000000" | bc
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# written TOOL INPUT: the bytes the tool writes for the input, all outputs together.
written() {
  clean
  run tool "$1" "$2"
  local stem=${2%.*}
  local total=0 output
  for output in "$stem"'.LO$' "$stem"_UP.TXT "$stem"DOWN.APP "$stem"UP.APP; do
    [ -f "$output" ] && total=$((total + $(stat -c %s "$output")))
  done
  echo "$total"
}

peers=(tool limit cat unix2dos mawk)
echo "Input $mib MiB per tool, $rounds rounds, $(nproc) cores, work folder $work"
echo "Each figure after the first two is the median over the rounds of the tool's time over the other's."
printf '%-10s %10s %12s %11s %9s %13s %10s\n' tool "MiB/s" "MiB written" "tool/limit" "tool/cat" \
  "tool/unix2dos" "tool/mawk"
for tool in boardlog fetchlist sendlist; do
  input=$(generate "$tool" "$mib")
  bytes=$(written "$tool" "$input")
  for what in "${peers[@]}"; do seconds "$what" "$tool" "$input" > /dev/null; done  # warm-up
  declare -A ratios=()
  tool_times=
  for ((round = 0; round < rounds; round++)); do
    declare -A took=()
    for what in "${peers[@]}"; do took[$what]=$(seconds "$what" "$tool" "$input"); done
    tool_times+="${took[tool]} "
    for what in "${peers[@]:1}"; do
      ratios[$what]+="$(echo "scale=6; ${took[tool]} / ${took[$what]}" | bc) "
    done
    unset took
  done
  rate=$(echo "$tool_times" | tr ' ' '\n' | grep . | median | awk -v m="$mib" '{ printf "%.0f", m / $1 }')
  ratio() { echo "${ratios[$1]}" | tr ' ' '\n' | grep . | median | awk '{ printf "%.2f", $1 }'; }
  printf '%-10s %10s %12s %11s %9s %13s %10s\n' "$tool" "$rate" "$((bytes >> 20))" "$(ratio limit)" \
    "$(ratio cat)" "$(ratio unix2dos)" "$(ratio mawk)"
  unset ratios
done
clean

echo
printf '%-10s %16s %16s\n' tool "RSS at 16 MiB" "RSS at $rss_mib MiB"
for tool in boardlog fetchlist sendlist; do
  line=$(printf '%-10s' "$tool")
  for size in 16 "$rss_mib"; do
    input=$(generate "$tool" "$size")
    clean
    kib=$( { /usr/bin/time -f %M "$build/$tool/$tool" "$input" > /dev/null; } 2>&1 | tail -n 1)
    line+=$(printf ' %13s KiB' "$kib")
  done
  echo "$line"
done
clean
