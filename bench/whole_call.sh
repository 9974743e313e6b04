#!/bin/sh
# Times whole calls on a generated project: task-clock, page faults, wall
# time and peak memory, one line per run.
#
#   bench/whole_call.sh PELLISTRAD BENCH_GEN_PROJECT [runs [generator arguments...]]
#
# The project is written to a scratch folder (by default 10 samples x 100
# sequences x 5000 sites) and every run starts from its clean inputs.
set -eu
prog=$(realpath "$1")
gen=$(realpath "$2")
runs=${3:-5}
shift 2
[ $# -gt 0 ] && shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$gen" "$@" >/dev/null
i=0
while [ "$i" -lt "$runs" ]; do
  rm -rf out.txt sim.res
  perf stat -x, -e task-clock,page-faults "$prog" sim.vxp out.txt 0 1 run_silent 2>&1 >/dev/null |
    awk -F, '$3 == "task-clock" { printf "task-clock=%.1fms ", $1 } $3 == "page-faults" { printf "faults=%s ", $1 }'
  rm -rf out.txt sim.res
  /usr/bin/time -f "wall=%es peak=%MKB" "$prog" sim.vxp out.txt 0 1 run_silent 2>&1 >/dev/null | tail -n 1
  i=$((i + 1))
done
