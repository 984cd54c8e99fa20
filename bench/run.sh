#!/bin/sh
# Times the tool on generated pairs of 10 000, 100 000 and 1 000 000 entries
# (or the counts given as arguments) against the floor for the same work:
# one read of the source, one copy of the destination and the run's own log
# written one line per system call. Runs alternate between the tool and the
# floor; each tool run works on a fresh copy of the destination (the copy is
# not timed). Prints the medians, their ratio, the tool's seconds per
# million entries (flat when time is linear) and its peak memory, also per
# directory entry above the peak of a run on a one-entry pair.
#
#     bench/run.sh [ENTRIES...]
# Environment: WORK scratch directory (default build/bench-merge, removed
# afterwards), UUENCODE and INSERT_TAB switches for the run (default 0).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=${WORK:-$root/build/bench-merge}
build=$root/build-bench
[ $# -gt 0 ] || set -- 10000 100000 1000000

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRETEXTOR_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target retextor >/dev/null
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT INT TERM
for p in gen floor measure; do
    g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/$p.cpp" -o "$work/$p"
done
cp "$build/tool/retextor" "$work/retextor"
printf 'in_lang=<Russian>,</Russian>\nout_lang=<Russian>,</Russian>\ninsert_tab=%s\nuuencode=%s\n' \
    "${INSERT_TAB:-0}" "${UUENCODE:-0}" >"$work/retextor.ini"
cd "$work"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One tool run on a fresh copy of the destination; prints "seconds KiB".
tool_run() {
    rm -f retextor.log run.xml
    cp dst.xml run.xml
    ./measure ./retextor src.xml run.xml
}

./gen 1 src.xml dst.xml
base=$(tool_run | awk '{ print $2 }')
echo "insert_tab=${INSERT_TAB:-0} uuencode=${UUENCODE:-0}; baseline peak RSS ${base} KiB"
printf '%9s %8s %8s %8s %7s %11s %12s %10s\n' entries file_MB tool_s floor_s ratio 's/M_entries' peak_RSS_KiB B/entry
for n in "$@"; do
    ./gen "$n" src.xml dst.xml
    runs=5
    [ "$n" -lt 1000000 ] || runs=3
    : >tool.txt
    : >floor.txt
    i=0
    while [ $i -lt $runs ]; do
        tool_run >>tool.txt
        rm -f copy.xml floor.log
        ./floor src.xml dst.xml copy.xml retextor.log floor.log >>floor.txt
        i=$((i + 1))
    done
    entries=$(grep -a 'Total: ' retextor.log | awk '{ s += $NF } END { print s + 0 }')
    mb=$(stat -c %s dst.xml | awk '{ printf "%.1f", $1 / 1e6 }')
    t=$(awk '{ print $1 }' tool.txt | median)
    f=$(median <floor.txt)
    rss=$(awk '{ print $2 }' tool.txt | sort -n | tail -n 1)
    awk -v n="$n" -v mb="$mb" -v t="$t" -v f="$f" -v rss="$rss" -v base="$base" -v e="$entries" \
        'BEGIN { printf "%9d %8s %8.3f %8.3f %7.2f %11.2f %12d %10.1f\n",
                 n, mb, t, f, t / f, t * 1e6 / n, rss, e ? (rss - base) * 1024 / e : 0 }'
    rm -f src.xml dst.xml run.xml copy.xml retextor.log floor.log
done
