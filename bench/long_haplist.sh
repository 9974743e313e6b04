#!/bin/sh
# Instructions of a whole call on a project whose haplotype list is long:
# LINES haplotypes (default 200000) of three standard loci, the list's '{'
# alone on the line after HaplList=, one small sample naming three of them,
# and the settings of examples/basic. Prints the line written and, under
# callgrind (when valgrind is present), the instructions of the call; also
# the instructions of examples/basic as shipped. Instruction counts do not
# depend on what else the machine runs, so two builds compare on one
# machine whatever its load.
#
#   bench/long_haplist.sh PELLISTRAD EXAMPLES_DIR [lines]
set -eu
prog=$(realpath "$1")
examples=$(realpath "$2")
lines=${3:-200000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/long" "$dir/basic"
cp "$examples/basic/vxl_run.vxs" "$examples/basic/ssdefs.txt" "$dir/long/"
cp "$examples/basic/"* "$dir/basic/"
{
  printf '[Profile]\n\tTitle="A long haplotype list"\n\tNbSamples=1\n'
  printf '\tGenotypicData=0\n\tGameticPhase=1\n\tRecessiveData=0\n\tDataType=STANDARD\n'
  printf '\tLocusSeparator=WHITESPACE\n\tMissingData=%s\n\n' "'?'"
  printf '[Data]\n\t[[HaplotypeDefinition]]\n\t\tHaplListName="list"\n\t\tHaplList=\n\t\t{\n'
  # Alleles from the haplotype's number: contents repeat, identifiers do not.
  awk -v n="$lines" 'BEGIN { for (i = 1; i <= n; ++i) printf "\t\th%d\t%d %d %d\n", i, i % 7, i % 11, i % 13 }'
  printf '\t\t}\n\n\t[[Samples]]\n\t\tSampleName="Sample 1"\n\t\tSampleSize=5\n'
  printf '\t\tSampleData= {\n\t\t\th1\t2\n\t\t\th2\t1\n\t\t\th3\t2\n\t\t}\n'
} >"$dir/long/long.vxp"
run() {
  (cd "$dir/$1" && rm -rf out.txt ./*.res &&
    if command -v valgrind >/dev/null 2>&1; then
      valgrind --tool=callgrind --callgrind-out-file=cg.out "$prog" "$2" out.txt 0 1 run_silent \
        >/dev/null 2>cg.err || { cat cg.err >&2; exit 1; }
      printf '%s: %s instructions\n' "$1" "$(sed -n 's/^summary: //p' cg.out)"
    else
      "$prog" "$2" out.txt 0 1 run_silent >/dev/null
    fi
    tail -n 1 out.txt)
}
run long long.vxp
run basic example.vxp
