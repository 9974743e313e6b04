#!/bin/sh
# Data written one line per gene copy against the same data written as
# distinct sequences with counts: two samples of n copies x 5000 sites
# (theta 15, about 150 distinct sequences at n = 3000), within-sample
# statistics and an AMOVA with 100 permutations. One line per form and
# size: wall time, peak memory, file size; then the growth exponent of the
# per-copy time from the first to the last size.
#
#   bench/gene_copies.sh PELLISTRAD BENCH_GEN_PROJECT [copies per sample...]
#
# Default sizes: 100 300 1000 3000. Both lines of statistics are kept in
# the scratch folder's "lines" file; their distance-based columns agree.
set -eu
prog=$(realpath "$1")
gen=$(realpath "$2")
shift 2
[ $# -gt 0 ] || set -- 100 300 1000 3000
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Standard indices, molecular diversity, AMOVA with its permutations.
settings() {
  sed -i 's/^TaskNumber=.*/TaskNumber=4611/; s/^HaplAMOVA=.*/HaplAMOVA=1/;
    s/^TestSignificanceAMOVA=.*/TestSignificanceAMOVA=1/;
    s/^NumPermutationsAMOVA=.*/NumPermutationsAMOVA=100/' "$1/vxl_run.vxs"
  printf 'POP_LEVEL\nALL_K MEAN_K\nALL_H MEAN_H\nALL_S MEAN_S\nALL_PI MEAN_PI\nGLOBAL_FSTAT\n' \
    >"$1/ssdefs.txt"
  printf '\n\t[[Structure]]\n\n\t\tStructureName="Both samples"\n\t\tNbGroups=1\n' >>"$1/sim.vxp"
  printf '\t\tGroup={"Sample 1" "Sample 2"}\n' >>"$1/sim.vxp"
}

first=""
for n in "$@"; do
  for form in copies distinct; do
    d="$dir/$form$n"
    mkdir -p "$d"
    if [ "$form" = distinct ]; then list=--list; else list=""; fi
    "$gen" 1 2 "$n" 5000 "$d/sim.vxp" --theta=15 $list >/dev/null
    settings "$d"
    size=$(wc -c <"$d/sim.vxp")
    (cd "$d" && /usr/bin/time -f "%e %M" -o time.txt "$prog" sim.vxp out.txt 0 1 run_silent \
      >/dev/null 2>&1)
    read -r wall peak <"$d/time.txt"
    echo "copies=$n form=$form wall=${wall}s peak=${peak}KB file=${size}B"
    tail -n 1 "$d/out.txt" >>"$dir/lines"
    if [ "$form" = copies ]; then
      [ -n "$first" ] || first="$n $wall"
      last="$n $wall"
    fi
  done
done
echo "$first $last" | awk '$2 > 0 && $3 != $1 {
  printf "growth exponent of the per-copy time, %d -> %d copies: %.2f\n", $1, $3, log($4 / $2) / log($3 / $1) }'
cat "$dir/lines"
