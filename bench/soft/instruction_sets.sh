#!/bin/bash
# The reference device's kernel builds side by side: each instruction set
# this processor runs (ZORVI_SOFT_SIMD) times the demo's frame kinds on one
# thread (soft_bench: the tunnel, the torus over water, the opening's
# layers) and the whole demo at 60 fps on one thread (capture_bench), all
# builds at the same time, each pinned to a processor of its own, so that
# they share whatever the machine gives. Prints each build's median time
# and its ratio to the AVX2 build's.
#
#   bench/soft/instruction_sets.sh [-c FIRST_CPU] [-r REPETITIONS] BUILD_DIR
#
# FIRST_CPU: the first of the processors used, one per build, every other
# one from there (default 2: 2, 4, 6, 8); REPETITIONS of the frame kinds
# (default 5; the whole demo runs once).
set -euo pipefail

cpu=2 reps=5
while getopts "c:r:" opt; do
  case "$opt" in
    c) cpu=$OPTARG ;;
    r) reps=$OPTARG ;;
    *) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=${1:?usage: $0 [-c FIRST_CPU] [-r REPETITIONS] BUILD_DIR}
soft=$build/bench/soft/soft_bench capture=$build/bench/capture/capture_bench
[ -x "$soft" ] && [ -x "$capture" ] || { echo "no $soft or $capture: build the benchmarks first" >&2; exit 2; }

# The x86-64 builds this processor runs, narrowest first.
sets=(sse)
grep -qw sse4_2 /proc/cpuinfo && sets+=(sse4)
grep -qw avx2 /proc/cpuinfo && sets+=(avx2)
grep -qw avx512bw /proc/cpuinfo && sets+=(avx512)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per benchmark: name and median real time in ms.
medians() {
  awk '/^BM_.*(_median|\/real_time) / {
    t = $2; u = $3
    if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3
    sub(/_median$/, "", $1); print $1, t
  }'
}
for set in "${sets[@]}"; do
  limit=$set
  [ "$set" = avx512 ] && limit=
  (
    export ZORVI_SOFT_SIMD=$limit
    taskset -c "$cpu" "$soft" --benchmark_filter='BM_SoftFrame/demo-(tunnel|torus|opening)/1/' \
      --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>/dev/null | medians
    taskset -c "$cpu" "$capture" --benchmark_filter='BM_WholeDemoNull/threads:1/' 2>/dev/null | medians
  ) > "$work/$set" &
  cpu=$((cpu + 2))
done
wait

printf '%-52s' benchmark
for set in "${sets[@]}"; do printf '%20s' "$set"; done
echo
base=$work/avx2
[ -f "$base" ] || base=$work/${sets[-1]}
while read -r name ref; do
  printf '%-52s' "$name"
  for set in "${sets[@]}"; do
    t=$(awk -v n="$name" '$1 == n { print $2 }' "$work/$set")
    printf '%11.1f ms %5.2fx' "$t" "$(awk -v a="$t" -v b="$ref" 'BEGIN { print a / b }')"
  done
  echo
done < "$base"
echo "(median real time; each build's time over the $(basename "$base") build's)"
