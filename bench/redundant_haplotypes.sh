#!/bin/sh
# Times the search for identical haplotype definitions on data written one
# line per gene copy: the same run (standard indices and molecular
# diversity) with EliminateRedondHaplodefs off and on, one line per run.
#
#   bench/redundant_haplotypes.sh PELLISTRAD BENCH_GEN_PROJECT [copies [runs [sites]]]
#
# Two samples of `copies` gene copies (default 1000) over `sites` sites
# (default 5000), from the project generator with seed 1.
set -eu
prog=$(realpath "$1")
gen=$(realpath "$2")
copies=${3:-1000}
runs=${4:-5}
sites=${5:-5000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$gen" 1 2 "$copies" "$sites"
for search in 0 1; do
  mkdir "search$search"
  cp sim.vxp ssdefs.txt "search$search/"
  sed -e 's/^TaskNumber=.*/TaskNumber=3/' \
      -e "s/^EliminateRedondHaplodefs=.*/EliminateRedondHaplodefs=$search/" \
      vxl_run.vxs > "search$search/vxl_run.vxs"
done
i=0
while [ "$i" -lt "$runs" ]; do
  for search in 0 1; do
    (cd "search$search" && rm -rf out.txt sim.res &&
      /usr/bin/time -f "search=$search wall=%es peak=%MKB" "$prog" sim.vxp out.txt 0 1 run_silent 2>&1 >/dev/null | tail -n 1)
  done
  i=$((i + 1))
done
# Both runs write the same line.
cmp search0/out.txt search1/out.txt
