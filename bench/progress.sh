#!/bin/sh
# What the progress line costs: the first merge of generated pairs of
# 1 000 000 and 2 000 000 entries (long enough for the line to be drawn; or
# the counts given as arguments), its
# standard error a pseudo-terminal (bench/measure -t), with the line shown
# (progress=1) and without (progress=0), side by side in one run; and, as
# the floor of both, with standard error on /dev/null (bench/measure),
# where no line is ever drawn. Runs alternate between the three; each works
# on a fresh copy of the destination (the copy is not timed), after the
# system's dirty data was written out and the machine left alone for SETTLE
# seconds. Prints the medians of RUNS runs (default 5), the ratio of shown
# to not shown in wall and in processor time, and the bytes the shown runs
# put on the terminal. Times on a busy machine move by more than the line
# costs; so, where valgrind is installed, the instructions that one merge
# of 100 000 entries executes with the line shown and without follow,
# counted by callgrind, which no other load changes.
#
#     bench/progress.sh [ENTRIES...]
# Environment: WORK scratch directory (default build/bench-progress, removed
# afterwards), RUNS, SETTLE (default 2 seconds).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=${WORK:-$root/build/bench-progress}
build=$root/build-bench
runs=${RUNS:-5}
[ $# -gt 0 ] || set -- 1000000 2000000

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRETEXTOR_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target retextor >/dev/null
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT INT TERM
g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/gen.cpp" -o "$work/gen"
g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/measure.cpp" -o "$work/measure" -lutil
cp "$build/tool/retextor" "$work/retextor"
cd "$work"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run with progress=$1, measured with the options $2; prints its figures.
one_run() {
    printf 'in_lang=<Russian>,</Russian>\nout_lang=<Russian>,</Russian>\nprogress=%s\n' "$1" \
        >retextor.ini
    rm -f retextor.log run.xml
    cp fresh.xml run.xml
    sync
    sleep "${SETTLE:-2}"
    ./measure $2 ./retextor src.xml run.xml
}

printf '%9s %8s %9s %9s %9s %7s %9s %9s\n' entries file_MB shown_s hidden_s null_s ratio \
    cpu_ratio shown_B
for n in "$@"; do
    ./gen "$n" src.xml fresh.xml 1 fresh
    : >shown.txt
    : >hidden.txt
    : >null.txt
    i=0
    while [ $i -lt "$runs" ]; do
        one_run 1 -t >>shown.txt
        one_run 0 -t >>hidden.txt
        one_run 1 "" >>null.txt
        i=$((i + 1))
    done
    mb=$(stat -c %s fresh.xml | awk '{ printf "%.1f", $1 / 1e6 }')
    s=$(awk '{ print $1 }' shown.txt | median)
    h=$(awk '{ print $1 }' hidden.txt | median)
    z=$(awk '{ print $1 }' null.txt | median)
    sc=$(awk '{ print $3 }' shown.txt | median)
    hc=$(awk '{ print $3 }' hidden.txt | median)
    sb=$(awk '{ print $4 }' shown.txt | median)
    hb=$(awk '{ print $4 }' hidden.txt | median)
    awk -v n="$n" -v mb="$mb" -v s="$s" -v h="$h" -v z="$z" -v sc="$sc" -v hc="$hc" -v sb="$sb" \
        'BEGIN { printf "%9d %8s %9.3f %9.3f %9.3f %7.3f %9.3f %9d\n", n, mb, s, h, z, s / h,
                 sc / hc, sb }'
    [ "$hb" -lt "$sb" ] || echo "$n: the runs with progress=1 showed no more than those without"
    rm -f src.xml fresh.xml run.xml retextor.log
done

command -v valgrind >/dev/null || exit 0
./gen 100000 src.xml fresh.xml 1 fresh
# The instructions of one run with progress=$1 on a pseudo-terminal.
instructions() {
    printf 'in_lang=<Russian>,</Russian>\nout_lang=<Russian>,</Russian>\nprogress=%s\n' "$1" \
        >retextor.ini
    rm -f retextor.log
    cp fresh.xml run.xml
    ./measure -t /usr/bin/env valgrind --tool=callgrind --callgrind-out-file=/dev/null \
        --log-file=callgrind.txt ./retextor src.xml run.xml >/dev/null
    sed -n 's/.*Collected : *//p' callgrind.txt
}
shown=$(instructions 1)
hidden=$(instructions 0)
awk -v s="$shown" -v h="$hidden" 'BEGIN { printf "instructions, 100000 entries: shown %d, hidden %d, ratio %.5f\n", s, h, s / h }'
