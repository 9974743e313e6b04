#!/bin/sh
# Diploid microsatellite data of unknown phase written one entry per
# individual, 20 loci, 1 % missing genotypes, in 4 populations of one
# group, at the usual settings of such a run (TaskNumber=1539): standard
# indices, molecular diversity, AMOVA with the individual level (1000
# permutations) and pairwise FST with pairwise differences (100
# permutations). One line per size: wall time and peak memory of the whole
# call; then the growth exponents of time and memory from the first to the
# last size.
#
#   bench/msat_individuals.sh PELLISTRAD BENCH_GEN_MSAT [individuals...]
#
# Default sizes: 100 500 1000 2000 5000. MSAT_GEN_ARGS passes further
# generator options (say --squared, --groups=2 or --tasks=1537, which leaves
# out molecular diversity). The statistics lines are
# printed at the end, one per size.
set -eu
prog=$(realpath "$1")
gen=$(realpath "$2")
shift 2
[ $# -gt 0 ] || set -- 100 500 1000 2000 5000
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

first=""
for n in "$@"; do
  d="$dir/n$n"
  mkdir -p "$d"
  # shellcheck disable=SC2086
  "$gen" 1 "$n" 4 20 "$d/sim.vxp" ${MSAT_GEN_ARGS:-} >/dev/null
  (cd "$d" && /usr/bin/time -f "%e %M" -o time.txt "$prog" sim.vxp out.txt 0 1 run_silent \
    >/dev/null 2>&1)
  read -r wall peak <"$d/time.txt"
  echo "individuals=$n wall=${wall}s peak=${peak}KB"
  tail -n 1 "$d/out.txt" >>"$dir/lines"
  [ -n "$first" ] || first="$n $wall $peak"
  last="$n $wall $peak"
done
echo "$first $last" | awk '$2 > 0 && $3 > 0 && $4 != $1 {
  printf "growth exponents, %d -> %d individuals: time %.2f, memory %.2f\n",
    $1, $4, log($5 / $2) / log($4 / $1), log($6 / $3) / log($4 / $1) }'
cat "$dir/lines"
