#!/bin/sh
# A pipeline's small call against its floor: batches of N calls of each
# (default 1000) on copies of one small project (2 samples x 20 sequences x
# 500 sites; K, H, S, pi, Tajima's D and Fu's Fs without simulations,
# pairwise FST without permutations), run by xargs -P over all processors,
# all appending to one table. The two batches take turns for R rounds
# (default 3), so that a machine whose speed drifts weighs on both alike.
# Prints, per batch, the CPU time per call (user + system of the whole
# batch), the batch's wall time and the largest peak memory of a call, then
# the median ratio of the CPU times; with strace present, also the system
# calls of one call.
#
#   bench/small_call.sh PELLISTRAD FLOOR_CALL BENCH_GEN_PROJECT [calls [rounds]]
set -eu
prog=$(realpath "$1")
floor=$(realpath "$2")
gen=$(realpath "$3")
calls=${4:-1000}
rounds=${5:-3}
jobs=$(nproc)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$gen" 1 2 20 500 small.vxp --call >/dev/null
i=1
while [ "$i" -le "$calls" ]; do
  cp small.vxp "sim_$i.vxp"
  i=$((i + 1))
done
ls sim_*.vxp >list.txt

# batch NAME COMMAND...: the command once per project, the project's name
# in place of {}; appends the CPU time per call to cpu_NAME.txt.
batch() {
  name=$1
  shift
  rm -rf sim_*.res
  /usr/bin/time -o time.txt -f "%U %S %e %M" xargs -P "$jobs" -I{} "$@" <list.txt >/dev/null
  awk -v n="$calls" -v name="$name" '{
    printf "%s: cpu=%.3fms/call wall=%.2fs peak=%dKB\n", name, 1000 * ($1 + $2) / n, $3, $4
    print 1000 * ($1 + $2) / n >>"cpu_" name ".txt"
  }' time.txt
}

# One call's system calls, all of its processes counted.
syscalls() {
  name=$1
  shift
  command -v strace >/dev/null || return 0
  strace -f -c -o strace.txt "$@" >/dev/null 2>&1 || true
  awk -v name="$name" '$NF == "total" && NF == 6 { print name ": " $4 " system calls (" $5 " failed) in one call" }
    $NF == "total" && NF == 5 { print name ": " $4 " system calls in one call" }' strace.txt
}

# Warm the page cache and the loader.
"$prog" small.vxp warm.txt 1 0 run_silent >/dev/null
"$floor" small.vxp warm.txt

r=1
while [ "$r" -le "$rounds" ]; do
  batch floor "$floor" {} floor_table.txt
  batch pellistrad "$prog" {} table.txt 1 0 run_silent
  r=$((r + 1))
done
paste cpu_pellistrad.txt cpu_floor.txt | awk '{ print $1 / $2 }' | sort -n |
  awk '{ v[NR] = $1 } END { printf "pellistrad/floor CPU per call, median of %d rounds: %.2f\n", NR, v[int((NR + 1) / 2)] }'
lines=$(wc -l <table.txt)
[ "$lines" -eq "$((calls * rounds))" ] || echo "warning: the table holds $lines lines, not $((calls * rounds))" >&2

rm -rf small.res
syscalls floor "$floor" small.vxp floor_table.txt
syscalls pellistrad "$prog" small.vxp table.txt 1 0 run_silent
