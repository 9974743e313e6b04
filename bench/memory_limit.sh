#!/bin/sh
# A call under a limit on address space (ulimit -v, as a cluster's job
# sets it) against the same call without one. On a generated project (by
# default 700 samples x 3 gene copies x 100 sites, pairwise FST: some 80 MB)
# it finds by bisection, to STEP KB (default 256), the least limit at which
# the call exits 0, then runs the call R times (default 5) without a limit
# and under 1.25 times that least limit, in turns, so that a machine whose
# speed drifts weighs on both alike. Prints the least limit, the median CPU
# time (user + system) and largest peak memory of each, the ratio of the
# medians, and whether every line the call wrote is byte for byte the
# unlimited call's.
#
#   bench/memory_limit.sh PELLISTRAD BENCH_GEN_PROJECT [runs [step [generator arguments...]]]
#
# Generator arguments: seed samples sequences sites (see bench_gen_project);
# --call is always given.
set -eu
prog=$(realpath "$1")
gen=$(realpath "$2")
runs=${3:-5}
step=${4:-256}
shift 2
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 1 700 3 100
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$gen" "$@" p.vxp --call

# call LIMIT: one call from clean inputs under LIMIT KB ("unlimited" for
# none), timed; its status is the call's. The table is t.txt.
call() {
  rm -rf p.res t.txt time.txt
  (
    [ "$1" = unlimited ] || ulimit -v "$1"
    exec /usr/bin/time -o time.txt -f "%U %S %M" "$prog" p.vxp t.txt 1 0 run_silent
  ) >/dev/null 2>&1
}

# Least limit: low fails, high runs.
call unlimited || { echo "the call fails without a limit" >&2; exit 1; }
cp t.txt line.txt
high=$(awk '{ print 2 * $3 + 65536 }' time.txt)
while ! call "$high"; do
  high=$((high * 2))
  [ "$high" -lt 100000000 ] || { echo "no limit found at which the call runs" >&2; exit 1; }
done
low=1024
while [ $((high - low)) -gt "$step" ]; do
  mid=$(((low + high) / 2))
  if call "$mid"; then high=$mid; else low=$mid; fi
done
call "$high"
same=yes
cmp -s t.txt line.txt || same=no
echo "least limit at which the call runs: ${high} KB (to ${step} KB; its line the same: $same)"

limit=$((high * 5 / 4))
r=1
while [ "$r" -le "$runs" ]; do
  for l in unlimited "$limit"; do
    call "$l" || { echo "the call failed under limit $l" >&2; exit 1; }
    cmp -s t.txt line.txt || same=no
    awk -v l="$l" '{ print $1 + $2, $3 >>"cpu_" l ".txt" }' time.txt
  done
  r=$((r + 1))
done

# median FILE: the median CPU time and the largest peak of the runs.
median() {
  sort -n "$1" | awk '{ v[NR] = $1; if ($2 > p) p = $2 }
    END { printf "%.2f %d\n", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2, p }'
}
set -- $(median cpu_unlimited.txt) $(median "cpu_$limit.txt")
echo "unlimited: cpu=${1}s peak=${2}KB (median of $runs)"
echo "limit ${limit} KB (1.25 x least): cpu=${3}s peak=${4}KB (median of $runs)"
awk -v a="$1" -v b="$3" 'BEGIN { printf "limited/unlimited CPU time: %.2f\n", b / a }'
echo "every line the same as without a limit: $same"
