#!/bin/sh
# Times a first merge of a generated pair (20 000 entries unless told) by
# the Windows build under Wine beside the same merge by the native build,
# each on a fresh copy of the destination with the same settings (the
# journal on), and prints the medians of RUNS runs (default 5) of each, in
# seconds of wall time, and their ratio; a Windows result that differs from
# the native one is reported. Wine's server is started once, in a prefix of
# the bench's own, and kept for every run (wineserver -p), so that a run
# pays for the tool and Wine's loader, not for the server's start.
#
#     bench/wine.sh NATIVE_TOOL WINDOWS_TOOL.exe [ENTRIES]
# Environment: WORK scratch directory (default build/bench-wine, removed
# afterwards), RUNS.
set -eu
[ $# -ge 2 ] || {
    echo "usage: bench/wine.sh NATIVE_TOOL WINDOWS_TOOL.exe [ENTRIES]" >&2
    exit 2
}
root=$(cd "$(dirname "$0")/.." && pwd)
native=$(realpath "$1")
exe=$(realpath "$2")
n=${3:-20000}
runs=${RUNS:-5}
wine64=/usr/lib/wine/wine64
work=${WORK:-$root/build/bench-wine}
rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true; rm -rf "$work"' EXIT INT TERM
for p in gen measure; do
    g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/$p.cpp" -o "$work/$p" -lutil
done
cp "$native" "$work/retextor"
cp "$exe" "$work/retextor.exe"
cd "$work"
wineboot -i </dev/null >/dev/null 2>&1
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
"$wine64" cmd /c exit </dev/null >/dev/null 2>&1
./gen "$n" src.xml fresh.xml 1 fresh
printf 'in_lang=<Russian>,</Russian>\nout_lang=<Russian>,</Russian>\ninsert_tab=0\n' >retextor.ini

# One run of the command given on a fresh copy of the destination; prints
# its wall seconds.
run() {
    rm -f retextor.log run.xml
    cp fresh.xml run.xml
    sync
    ./measure "$@" src.xml run.xml | awk '{ print $1 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >native.txt
: >wine.txt
i=0
while [ $i -lt "$runs" ]; do
    run ./retextor >>native.txt
    cp run.xml native.xml
    run "$wine64" retextor.exe >>wine.txt
    cmp -s run.xml native.xml || echo "run $i: the Windows result differs from the native one"
    i=$((i + 1))
done
nt=$(median <native.txt)
wt=$(median <wine.txt)
awk -v n="$n" -v nt="$nt" -v wt="$wt" 'BEGIN {
    printf "%d entries: native %.3f s, Wine %.3f s, Wine/native %.2f\n", n, nt, wt, wt / nt }'
