#!/bin/bash
# Compares two builds of a benchmark program (soft_bench, say) on a machine
# whose speed drifts from minute to minute (a shared virtual machine): both
# run at the same time, pinned to the same processor, so that they share
# whatever the machine gives that processor, and each one's processor time
# per iteration (Google Benchmark's CPU column) is compared, run by run.
# Differences of one or two percent show this way where timing the two one
# after the other varies by ten or more. The two also share that
# processor's caches (the scheduler switches between them every few
# milliseconds), so the times are for telling builds apart, not figures of
# their own.
#
#   bench/soft/compare_cpu.sh [-c CPU] [-n RUNS] [-t SECONDS] [-f FILTER] OLD NEW
#
# CPU: the processor to pin both to (default 1); RUNS: how many times both
# run (default 6); SECONDS: --benchmark_min_time of each run (default 0.3);
# FILTER: --benchmark_filter (default the one-thread tunnel and torus
# frames). For each benchmark: OLD's and NEW's least and median processor
# time per iteration in ms, and the median of NEW / OLD over the runs with
# its quartiles (below 1: NEW is faster).
set -euo pipefail

cpu=1 runs=6 seconds=0.3 filter='BM_SoftFrame/(tunnel|torus|demo-tunnel|demo-torus)/1/'
while getopts "c:n:t:f:" opt; do
  case "$opt" in
    c) cpu=$OPTARG ;;
    n) runs=$OPTARG ;;
    t) seconds=$OPTARG ;;
    f) filter=$OPTARG ;;
    *) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -ne 2 ] || [ ! -x "$1" ] || [ ! -x "$2" ]; then
  echo "usage: $0 [-c CPU] [-n RUNS] [-t SECONDS] [-f FILTER] OLD NEW (two executables)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per benchmark: name, processor time per iteration in ms.
cpu_times() {
  awk '/^BM_/ {
    t = $4; u = $5
    if (u == "ns") t /= 1e6; else if (u == "us") t /= 1e3; else if (u == "s") t *= 1e3
    print $1, t
  }'
}

for ((run = 1; run <= runs; ++run)); do
  taskset -c "$cpu" "$1" --benchmark_filter="$filter" --benchmark_min_time="$seconds" 2>/dev/null |
    cpu_times > "$work/old.$run" &
  old=$!
  taskset -c "$cpu" "$2" --benchmark_filter="$filter" --benchmark_min_time="$seconds" 2>/dev/null |
    cpu_times > "$work/new.$run" &
  new=$!
  wait "$old" "$new"
done

for ((run = 1; run <= runs; ++run)); do
  join <(sort "$work/old.$run") <(sort "$work/new.$run")
done | sort | awk '
  function med(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  function report(   i, j, t) {
    if (name == "") return
    # Sort each list in place (a handful of values).
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1; --j) {
        if (o[j - 1] > o[j]) { t = o[j]; o[j] = o[j - 1]; o[j - 1] = t }
        if (w[j - 1] > w[j]) { t = w[j]; w[j] = w[j - 1]; w[j - 1] = t }
        if (r[j - 1] > r[j]) { t = r[j]; r[j] = r[j - 1]; r[j - 1] = t }
      }
    printf "%-36s old %.3f / %.3f  new %.3f / %.3f  new/old %.3f (%.3f-%.3f)\n", name, o[1], med(o, n), w[1],
           med(w, n), med(r, n), r[int((n + 3) / 4)], r[int((3 * n + 3) / 4)]
  }
  $1 != name { report(); name = $1; n = 0 }
  { ++n; o[n] = $2; w[n] = $3; r[n] = $3 / $2 }
  END { report() }'
echo "(ms of processor time per iteration, least / median over $runs runs on processor $cpu; new/old: median (quartiles))"
