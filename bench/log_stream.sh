#!/bin/sh
# Runs of one project in a stream, as xargs -P, GNU parallel or a job array
# start them: each call begins as soon as one ends, so that some are always
# alive. For each length N (default 300 and 1100), N calls of one small
# project (2 samples x 20 sequences x 500 sites, the project of
# small_call.sh) at -P JOBS (default 8), all appending to one table, from a
# fresh result folder. Prints, per stream: the logs left in the result
# folder, the CPU time per call (user + system of the whole stream) against
# the same calls one at a time, whether every call exited 0 with its line in
# the table, and, with strace present, the system calls per call in the
# stream (all of the stream's processes counted, divided by N) and of one
# call started alone after it, against one call alone in a fresh folder.
# Then the logs left by the same stream from a folder whose log is dated an
# hour ahead (copied from a host whose clock is ahead), and, once, by three
# calls alone after such a log, and by one call alone in a folder of peak 8
# holding logs 1 to 40 but 5. With strace, also the system calls (and the
# openat calls among them) of a call alone, and of the one after it, in a
# folder whose lock file reads "peak 1000000", and after a burst of 64
# calls at once.
#
#   bench/log_stream.sh PELLISTRAD BENCH_GEN_PROJECT [jobs [lengths...]]
set -eu
prog=$(realpath "$1")
gen=$(realpath "$2")
jobs=${3:-8}
shift 2
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- 300 1100
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$gen" 1 2 20 500 small.vxp --call >/dev/null

# stream N P: N calls at -P P from a fresh result folder and table; the CPU
# time per call in cpu.txt, the failed calls (xargs's status) in status.txt.
stream() {
  rm -rf small.res table.txt
  status=0
  seq "$1" | /usr/bin/time -o time.txt -f "%U %S" \
    xargs -P "$2" -I{} "$prog" small.vxp table.txt 1 0 run_silent >/dev/null 2>&1 || status=$?
  echo "$status" >status.txt
  awk -v n="$1" '{ printf "%.3f\n", 1000 * ($1 + $2) / n }' time.txt >cpu.txt
}

logs_left() { find small.res -maxdepth 1 -name 'Morvelon_log*.txt' | wc -l; }

# fresh_ahead: a result folder of one call, its log dated an hour ahead.
fresh_ahead() {
  rm -rf small.res table.txt
  "$prog" small.vxp table.txt 1 0 run_silent >/dev/null 2>&1
  touch -d '+1 hour' small.res/Morvelon_log.txt
}

# syscalls COMMAND...: the system calls of the command, all of its
# processes counted; empty without strace.
syscalls() {
  command -v strace >/dev/null || return 0
  strace -f -c -o strace.txt "$@" >/dev/null 2>&1 || true
  awk '$NF == "total" { print $4 }' strace.txt
}

# openats: the openat calls of the last syscalls; empty without strace.
openats() {
  command -v strace >/dev/null || return 0
  awk '$NF == "openat" { print $4 }' strace.txt
}

# alone_twice WHAT: the system calls of a call alone in small.res as it
# stands, then of the call alone after it.
alone_twice() {
  first=$(syscalls "$prog" small.vxp alone.txt 1 0 run_silent)
  first_open=$(openats)
  second=$(syscalls "$prog" small.vxp alone.txt 1 0 run_silent)
  second_open=$(openats)
  echo "one call alone $1: $first system calls ($first_open openat), the next call alone:" \
    "$second ($second_open openat); $(logs_left) logs left"
}

# burst N: N calls started at once from a fresh result folder. With
# python3, the table's lock is held until every call has taken its log (all
# then wait for the table), so that the N are alive at once; without it
# they are only started at once.
burst() {
  rm -rf small.res burst.txt
  : >burst.txt
  if ! command -v python3 >/dev/null; then
    seq "$1" | xargs -P "$1" -I{} "$prog" small.vxp burst.txt 1 0 run_silent >/dev/null 2>&1 || true
    return 0
  fi
  python3 - "$1" "$prog" <<'EOF'
import fcntl, glob, subprocess, sys, time
n, prog = int(sys.argv[1]), sys.argv[2]
with open("burst.txt", "a") as table:
    fcntl.lockf(table, fcntl.LOCK_EX)
    runs = [subprocess.Popen([prog, "small.vxp", "burst.txt", "1", "0", "run_silent"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(n)]
    deadline = time.time() + 300
    while len(glob.glob("small.res/Morvelon_log*.txt")) < n and time.time() < deadline:
        time.sleep(0.05)
    fcntl.lockf(table, fcntl.LOCK_UN)
for run in runs:
    run.wait()
EOF
}

# Warm the page cache and the loader.
"$prog" small.vxp warm.txt 1 0 run_silent >/dev/null

rm -rf small.res
lone=$(syscalls "$prog" small.vxp lone.txt 1 0 run_silent)
[ -z "$lone" ] || echo "one call alone in a fresh folder: $lone system calls ($(openats) openat)"

if [ -n "$lone" ]; then
  rm -rf small.res
  mkdir small.res
  echo 'peak 1000000' >small.res/.Morvelon_logs
  alone_twice "after 'peak 1000000'"
  burst 64
  echo "a burst of 64 calls at once: $(logs_left) logs left," \
    "$(head -1 small.res/.Morvelon_logs 2>/dev/null || echo 'peak 1')"
  alone_twice "after the burst"
fi

fresh_ahead
for i in 1 2 3; do "$prog" small.vxp table.txt 1 0 run_silent >/dev/null 2>&1; done
echo "3 calls alone after the log was dated an hour ahead: $(logs_left) logs left"

rm -rf small.res
mkdir small.res
echo 'peak 8' >small.res/.Morvelon_logs
: >small.res/Morvelon_log.txt
for k in $(seq 2 40); do [ "$k" -eq 5 ] || : >"small.res/Morvelon_log_$k.txt"; done
gap=$(syscalls "$prog" small.vxp gap.txt 1 0 run_silent)
[ -n "$gap" ] || "$prog" small.vxp gap.txt 1 0 run_silent >/dev/null 2>&1
echo "1 call alone in a folder of peak 8 and logs 1 to 40 but 5: $(logs_left) logs left" \
  "${gap:+($gap system calls)}"

for n in "$@"; do
  stream "$n" 1
  alone=$(cat cpu.txt)
  stream "$n" "$jobs"
  cpu=$(cat cpu.txt)
  lines=$(wc -l <table.txt)
  whole=yes
  [ "$(cat status.txt)" -eq 0 ] && [ "$lines" -eq "$n" ] || whole="no (xargs status $(cat status.txt), $lines lines)"
  echo "$n calls at -P $jobs: $(logs_left) logs left; every call exit 0 with its line: $whole"
  echo "  CPU per call: ${cpu} ms in the stream, ${alone} ms one at a time" \
    "(ratio $(awk -v a="$cpu" -v b="$alone" 'BEGIN { printf "%.2f", a / b }'))"
  if [ -n "$lone" ]; then
    later=$(syscalls "$prog" small.vxp later.txt 1 0 run_silent)
    rm -rf small.res table.txt
    total=$(syscalls sh -c "seq $n | xargs -P $jobs -I{} '$prog' small.vxp table.txt 1 0 run_silent")
    echo "  system calls per call in the stream: $(awk -v t="$total" -v n="$n" -v l="$lone" \
      'BEGIN { printf "%.0f (%.2f x alone)", t / n, t / n / l }')"
    echo "  one call alone after the stream: $later system calls" \
      "($(awk -v a="$later" -v l="$lone" 'BEGIN { printf "%.2f", a / l }') x alone in a fresh folder)"
  fi
  fresh_ahead
  seq "$n" | xargs -P "$jobs" -I{} "$prog" small.vxp table.txt 1 0 run_silent >/dev/null 2>&1 || true
  echo "  from a folder whose log is dated an hour ahead: $(logs_left) logs left"
done
