#!/bin/sh
# Whole runs of Tajima's and Fu's tests with 1000 coalescent replicates
# each (and the standard indices and molecular diversity) on a generated
# project of 10 samples x 100 sequences x 5000 sites, theta per sequence
# THETA (default 37, the usual range of real alignments; 10 and 80 show the
# trend). One line per run and program: wall and CPU seconds, peak memory.
# Then the rows each program wrote to the Tajima and Fu batch files (P
# values included) are compared: programs with a constant seed
# (pellistrad_seeded) must write the same rows.
#
#   bench/neutral_whole_run.sh BENCH_GEN_PROJECT [THETA [RUNS]] PELLISTRAD [PELLISTRAD...]
set -eu
gen=$(realpath "$1")
shift
theta=37
runs=3
case "${1:-}" in [0-9]*) theta=$1; shift ;; esac
case "${1:-}" in [0-9]*) runs=$1; shift ;; esac
[ $# -gt 0 ] || { echo "usage: $0 BENCH_GEN_PROJECT [THETA [RUNS]] PELLISTRAD..." >&2; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$gen" 1 10 100 5000 "$dir/sim.vxp" --theta="$theta"
# Standard indices, molecular diversity, Tajima's D and Fu's FS.
sed -i 's/^TaskNumber=.*/TaskNumber=16451/; s/^NumSimulFuTest=.*/NumSimulFuTest=1000/' \
  "$dir/vxl_run.vxs"
printf 'Batch files of the neutrality tests\n_TAJIMA_\n_FU_FS_\n' >"$dir/glbstreams.txt"

i=0
for prog in "$@"; do
  i=$((i + 1))
  d="$dir/p$i"
  mkdir "$d"
  cp "$dir/sim.vxp" "$dir/vxl_run.vxs" "$dir/ssdefs.txt" "$dir/glbstreams.txt" "$d/"
  abs=$(realpath "$prog")
  r=0
  while [ "$r" -lt "$runs" ]; do
    rm -rf "$d/sim.res" "$d/out.txt" "$d"/*.sum
    (cd "$d" && /usr/bin/time -f "%e %U %S %M" -o time.txt "$abs" sim.vxp out.txt 0 1 run_silent \
      >/dev/null 2>&1)
    read -r wall user sys peak <"$d/time.txt"
    echo "theta=$theta program=$prog wall=${wall}s cpu=$(echo "$user $sys" | awk '{print $1 + $2}')s peak=${peak}KB"
    r=$((r + 1))
  done
  cat "$d/tajima.sum" "$d/fu_fs.sum" | grep '^"' >"$dir/rows$i"
done
echo "Tajima and Fu rows of program 1:"
cat "$dir/rows1"
i=1
for prog in "$@"; do
  if [ "$i" -gt 1 ]; then
    if cmp -s "$dir/rows1" "$dir/rows$i"; then
      echo "program $i writes the same rows as program 1"
    else
      echo "program $i writes other rows than program 1:"
      diff "$dir/rows1" "$dir/rows$i" || true
    fi
  fi
  i=$((i + 1))
done
