#!/bin/sh
# Many small samples, each with identifiers of its own: N samples of two
# DNA copies, "x<i>a 1 ACGTACGTAA" ("...AC" in every other sample) and
# "x<i>b 1 ACGTTCGTAC", standard indices alone with the settings of
# examples/basic. Each size is run as the samples alone (grouped=0), with a
# structure that puts every sample in a group of its own (grouped=1), and
# with one group of all samples whose "a" copies all differ (the sample's
# number written in base 4 over the ten sites), pooled for K and H at the
# group level (grouped=2). One line per size and form: the median wall time of the runs, the instructions of one run
# under callgrind when valgrind is there (INSTRUCTIONS=0 skips it), and a
# checksum of the line written, which must not depend on the program's
# version; then the growth exponents from the first size to the second.
#
#   bench/many_samples.sh PELLISTRAD [runs [N...]]
#
# Default: 5 runs, N = 500 2000 5000.
set -eu
prog=$(realpath "$1")
runs=${2:-5}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 500 2000 5000
examples=$(cd "$(dirname "$0")/../examples/basic" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# project N GROUPED: writes the project to stdout.
project() {
  awk -v n="$1" -v grouped="$2" 'function a_copy(i,   s, k) {
      if (grouped != 2) return "ACGTACGT" (i % 2 ? "AA" : "AC")
      s = ""
      for (k = 0; k < 10; k++) { s = s substr("ACGT", i % 4 + 1, 1); i = int(i / 4) }
      return s
    }
    BEGIN {
    printf "[Profile]\n\n\tTitle=\"%d samples of two copies\"\n\tNbSamples=%d\n", n, n
    printf "\tGenotypicData=0\n\tGameticPhase=1\n\tRecessiveData=0\n\tDataType=DNA\n"
    printf "\tLocusSeparator=NONE\n\tMissingData=\x27?\x27\n\n[Data]\n\n\t[[Samples]]\n"
    for (i = 1; i <= n; i++) {
      printf "\n\t\tSampleName=\"s%d\"\n\t\tSampleSize=2\n\t\tSampleData={\n", i
      printf "\t\t\tx%da\t1\t%s\n", i, a_copy(i)
      printf "\t\t\tx%db\t1\tACGTTCGTAC\n\t\t}\n", i
    }
    if (grouped == 1) {
      printf "\n\t[[Structure]]\n\n\t\tStructureName=\"one sample a group\"\n"
      printf "\t\tNbGroups=%d\n", n
      for (i = 1; i <= n; i++) printf "\t\tGroup={\"s%d\"}\n", i
    }
    if (grouped == 2) {
      printf "\n\t[[Structure]]\n\n\t\tStructureName=\"all samples\"\n\t\tNbGroups=1\n"
      printf "\t\tGroup={\n"
      for (i = 1; i <= n; i++) printf "\t\t\t\"s%d\"\n", i
      printf "\t\t}\n"
    }
  }'
}

# median of the numbers on stdin
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

results="$dir/results"
: >"$results"
for n in "$@"; do
  for grouped in 0 1 2; do
    d="$dir/n$n-g$grouped"
    mkdir -p "$d"
    project "$n" "$grouped" >"$d/many.vxp"
    cp "$examples/vxl_run.vxs" "$examples/ssdefs.txt" "$d/"
    [ "$grouped" != 2 ] || sed -i 's/^POP_LEVEL/GROUP_LEVEL/' "$d/ssdefs.txt"
    i=0
    : >"$d/walls"
    while [ "$i" -lt "$runs" ]; do
      rm -rf "$d/out.txt" "$d/many.res"
      (cd "$d" && /usr/bin/time -f "%e" -o time.txt "$prog" many.vxp out.txt 0 1 run_silent \
        >/dev/null 2>&1)
      cat "$d/time.txt" >>"$d/walls"
      i=$((i + 1))
    done
    wall=$(median <"$d/walls")
    line=$(tail -n 1 "$d/out.txt" | cksum | cut -d' ' -f1)
    ir=NA
    if [ "${INSTRUCTIONS:-1}" != 0 ] && command -v valgrind >/dev/null; then
      rm -rf "$d/out.txt" "$d/many.res"
      (cd "$d" && valgrind --tool=callgrind --callgrind-out-file=cg.out "$prog" many.vxp out.txt 0 1 \
        run_silent >/dev/null 2>&1)
      ir=$(awk '/^summary:/ { print $2 }' "$d/cg.out")
    fi
    echo "samples=$n grouped=$grouped wall=${wall}s instructions=$ir line=$line"
    echo "$n $grouped $wall $ir" >>"$results"
  done
done
# Growth exponents from the first size to the second, per form.
for grouped in 0 1 2; do
  awk -v g="$grouped" '$2 == g { n[++k] = $1; w[k] = $3; ir[k] = $4 }
    END {
      if (k < 2) exit
      printf "grouped=%d exponent %d -> %d samples:", g, n[1], n[2]
      if (w[1] > 0) printf " wall %.2f", log(w[2] / w[1]) / log(n[2] / n[1])
      if (ir[1] != "NA") printf " instructions %.2f (ratio %.1f)", log(ir[2] / ir[1]) / log(n[2] / n[1]), ir[2] / ir[1]
      printf "\n"
    }' "$results"
done
