#!/bin/sh
# What the checks on the copied texts cost: the first merge of generated
# pairs of 100 000 and 1 000 000 entries (or the counts given as
# arguments) without check, with check=all, and with check=all and
# ref_lang (the texts then compared with the destination's English), side
# by side in one run. Runs alternate between the three; each works on a
# fresh copy of the destination (the copy is not timed), after the
# system's dirty data was written out and the machine left alone for SETTLE
# seconds. Prints the medians of RUNS runs (default 5) in wall and processor
# time and peak memory, and each checked run's ratio to the unchecked one.
#
#     bench/checks.sh [ENTRIES...]
# Environment: WORK scratch directory (default build/bench-checks, removed
# afterwards), RUNS, SETTLE (default 2 seconds). With COUNT=1, one more run
# of each case, not timed, under valgrind's cachegrind counts the tool's
# user-space instructions (millions), which the machine's other load does
# not move, and their ratios to the unchecked run's.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=${WORK:-$root/build/bench-checks}
build=$root/build-bench
runs=${RUNS:-5}
[ $# -gt 0 ] || set -- 100000 1000000

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRETEXTOR_TESTS=OFF >/dev/null
cmake --build "$build" -j 2 --target retextor >/dev/null
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT INT TERM
g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/gen.cpp" -o "$work/gen"
g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/measure.cpp" -o "$work/measure" -lutil
cp "$build/tool/retextor" "$work/retextor"
count=${COUNT:-0}
if [ "$count" = 1 ] && ! command -v valgrind >/dev/null; then
    echo "COUNT=1 needs valgrind" >&2
    exit 2
fi
cd "$work"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run with the settings lines $1; prints its figures.
one_run() {
    printf 'in_lang=<Russian>,</Russian>\nout_lang=<Russian>,</Russian>\n%b' "$1" >retextor.ini
    rm -f retextor.log run.xml
    cp fresh.xml run.xml
    sync
    sleep "${SETTLE:-2}"
    ./measure ./retextor src.xml run.xml
}

# The instructions of one run with the settings lines $1, in millions.
one_count() {
    printf 'in_lang=<Russian>,</Russian>\nout_lang=<Russian>,</Russian>\n%b' "$1" >retextor.ini
    rm -f retextor.log run.xml
    cp fresh.xml run.xml
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
        --log-file=cachegrind.txt ./retextor src.xml run.xml </dev/null >/dev/null 2>&1
    sed -n 's/.*I *refs: *//p' cachegrind.txt | tr -d , | awk '{ printf "%.1f", $1 / 1e6 }'
}

printf '%9s %8s %8s %8s %8s %7s %7s %9s %9s %9s\n' entries file_MB none_s all_s ref_s \
    all_x ref_x none_cpu all_cpu all_KiB
for n in "$@"; do
    ./gen "$n" src.xml fresh.xml 1 fresh
    : >none.txt
    : >all.txt
    : >ref.txt
    i=0
    while [ $i -lt "$runs" ]; do
        one_run '' >>none.txt
        one_run 'check=all\n' >>all.txt
        one_run 'check=all\nref_lang=<English>,</English>\n' >>ref.txt
        i=$((i + 1))
    done
    mb=$(stat -c %s fresh.xml | awk '{ printf "%.1f", $1 / 1e6 }')
    z=$(awk '{ print $1 }' none.txt | median)
    a=$(awk '{ print $1 }' all.txt | median)
    r=$(awk '{ print $1 }' ref.txt | median)
    zc=$(awk '{ print $3 }' none.txt | median)
    ac=$(awk '{ print $3 }' all.txt | median)
    am=$(awk '{ print $2 }' all.txt | median)
    awk -v n="$n" -v mb="$mb" -v z="$z" -v a="$a" -v r="$r" -v zc="$zc" -v ac="$ac" -v am="$am" \
        'BEGIN { printf "%9d %8s %8.3f %8.3f %8.3f %7.3f %7.3f %9.3f %9.3f %9d\n", n, mb, z, a, r,
                 a / z, r / z, zc, ac, am }'
    if [ "$count" = 1 ]; then
        zi=$(one_count '')
        ai=$(one_count 'check=all\n')
        ri=$(one_count 'check=all\nref_lang=<English>,</English>\n')
        awk -v zi="$zi" -v ai="$ai" -v ri="$ri" 'BEGIN { printf "%9s instructions (millions): none %s, all %s (%.3f), ref %s (%.3f)\n",
                 "", zi, ai, ai / zi, ri, ri / zi }'
    fi
    rm -f src.xml fresh.xml run.xml retextor.log cachegrind.txt
done
