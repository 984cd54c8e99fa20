#!/bin/sh
# Times the tool on generated pairs of 10 000, 100 000 and 1 000 000 entries
# (or the counts given as arguments), case by case, against the floor for
# the same work in the same run:
#
#   fresh     a first merge: nearly every text changes length. Floor: read
#             the source, copy the destination's bytes from the first that
#             changes on into a journal file and flush it and its directory,
#             copy the destination and flush the copy, remove the journal
#             and flush the directory, write the run's log one line per
#             system call.
#   fresh0    the same merge with journal=0. Floor as for fresh without the
#             journal and the flushes.
#   rerun     the merge run again on its own result, so nothing changes.
#             Floor: read the source and the destination, write the log.
#   last      a merged destination in which only the last shared text still
#             differs. Floor as for fresh.
#   last0     the same with journal=0. Floor as for fresh0.
#   uuencode  the first merge with uuencode=1, so the destination grows.
#             Floor as for fresh, the copy written on to the grown length.
#   uuencode0 the same with journal=0. Floor as for fresh0, grown.
#   charset   the first merge with uuencode=1 and charset=windows-1251 (the
#             pairs' Russian is single-byte Cyrillic): every character as
#             the reference of its code point. Floor as for uuencode.
#   utf8      the charset case on the pair converted to UTF-8 (iconv), with
#             charset=utf-8. Floor as for uuencode.
#   mixed     the first merge on a destination whose entries stand a little
#             out of the source's order (every other one or so trades
#             places with the one in front of it). Floor as for fresh.
#   report    the first merge with a JSON report of every tag. Floor as for
#             fresh.
#   freshref  the first merge with ref_lang=<English>,</English>: every
#             entry's English is found and digested in both files and
#             compared (it is the same in both, so nothing is stale). Its
#             peer stands in for the floor: the same merge without
#             ref_lang, so that the ratio is what the comparison costs.
#
# Runs alternate between the tool and the floor; each tool run works on a
# fresh copy of the destination (the copy is not timed). Before every timed
# run, of the tool or of the floor, the system's dirty data is written out
# and the machine left alone for SETTLE seconds, so that neither starts
# with the other's writes still going to the disk or with the memory the
# other has just freed at hand. Prints the medians
# of five runs (three from 1 000 000 entries on), their ratio, the tool's
# seconds per million entries (flat when time is linear) and its peak
# memory, also per directory entry above the peak of a run on a one-entry
# pair; last, the growth of the peak per entry from each size to the next,
# which leaves out what does not grow with the files (buffers, the program).
# The last column is the ratio of the medians of processor time (user and
# system), which leaves out waiting and so is steadier on a busy machine,
# though it leaves out waiting for the disk's flushes too. Then the bytes
# the tool's reads returned (the median, from the system's count), in MB
# and as a multiple of the two files' sizes. A merge whose result differs
# from the expected one is reported.
#
# With COUNT=1, one more run of each case, not timed, under valgrind's
# cachegrind counts the tool's user-space instructions (millions), which no
# other load on the machine moves; with BEFORE, that build's too.
#
#     bench/run.sh [ENTRIES...]
# Environment: WORK scratch directory (default build/bench-merge, removed
# afterwards), CASES the cases to run (default all twelve, in the order
# above), RUNS the runs per case (default 5, 3 from 1 000 000 entries on),
# SETTLE the pause before each timed run (default 2 seconds), BEFORE another
# build of the tool to time beside this one in the same runs, on the same
# copies (its seconds and the ratio this/before are printed too), COUNT 1
# for the instruction counts, JOBS the build's parallel jobs (default 8).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=${WORK:-$root/build/bench-merge}
build=$root/build-bench
cases=${CASES:-fresh fresh0 rerun last last0 uuencode uuencode0 charset utf8 mixed report freshref}
[ $# -gt 0 ] || set -- 10000 100000 1000000

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRETEXTOR_TESTS=OFF >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target retextor >/dev/null
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT INT TERM
for p in gen floor measure; do
    g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/$p.cpp" -o "$work/$p" -lutil
done
cp "$build/tool/retextor" "$work/retextor"
[ -z "${BEFORE:-}" ] || cp "$BEFORE" "$work/before"
cd "$work"
: >peaks.txt
count=${COUNT:-0}
if [ "$count" = 1 ] && ! command -v valgrind >/dev/null; then
    echo "COUNT=1 needs valgrind" >&2
    exit 1
fi

# Settings with uuencode=$1 and journal=$2, and the lines $3.
settings() {
    printf 'in_lang=<Russian>,</Russian>\nout_lang=<Russian>,</Russian>\ninsert_tab=0\nuuencode=%s\njournal=%s\n%b' \
        "$1" "$2" "${3:-}" >retextor.ini
    cp retextor.ini before.ini 2>/dev/null || true
}

# Lets the machine settle before a timed run.
settle() {
    sync
    sleep "${SETTLE:-2}"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One tool run on a fresh copy of the destination $1, flushed to the disk
# first so that the run does not pay for the copy; prints "seconds KiB
# processor-seconds bytes-read".
tool_run() {
    rm -f retextor.log run.xml
    cp "$1" run.xml
    settle
    ./measure ./${2:-retextor} $source run.xml
}

# The user-space instructions, in millions, of one run of the tool $2
# (default retextor) on a fresh copy of the destination $1.
instructions() {
    rm -f retextor.log run.xml
    cp "$1" run.xml
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
        --log-file=cachegrind.txt ./${2:-retextor} $source run.xml </dev/null >/dev/null 2>&1
    sed -n 's/.*I *refs: *//p' cachegrind.txt | tr -d , | awk '{ printf "%.1f", $1 / 1e6 }'
}

source=src.xml
settings 0 1
./gen 1 src.xml fresh.xml
base=$(tool_run fresh.xml | awk '{ print $2 }')
echo "baseline peak RSS ${base} KiB"
printf '%9s %-9s %8s %8s %8s %7s %11s %12s %8s %9s %8s %7s' \
    entries case file_MB tool_s floor_s ratio 's/M_entries' peak_RSS_KiB B/entry cpu_ratio \
    read_MB read_x
[ -z "${BEFORE:-}" ] || printf ' %8s %7s %9s' before_s vs_before b_read_MB
[ "$count" != 1 ] || printf ' %9s' M_instr
[ "$count" != 1 ] || [ -z "${BEFORE:-}" ] || printf ' %9s %7s' b_M_instr vs_before
echo
for n in "$@"; do
    ./gen "$n" src.xml fresh.xml 1 fresh
    ./gen "$n" src.xml merged.xml 1 merged
    ./gen "$n" src.xml last.xml 1 last
    ./gen "$n" src.xml mixed.xml 1 mixed
    for f in src fresh; do
        iconv -f cp1251 -t utf-8 $f.xml | sed '1s/windows-1251/utf-8/' >${f}8.xml
    done
    runs=${RUNS:-5}
    [ -n "${RUNS:-}" ] || [ "$n" -lt 1000000 ] || runs=3
    for c in $cases; do
        dst=$c.xml
        uu=0 journal=1 extra= source=src.xml
        case $c in
        rerun) dst=merged.xml ;;
        fresh0) dst=fresh.xml journal=0 ;;
        last0) dst=last.xml journal=0 ;;
        uuencode) dst=fresh.xml uu=1 ;;
        uuencode0) dst=fresh.xml uu=1 journal=0 ;;
        charset) dst=fresh.xml uu=1 extra='charset=windows-1251\n' ;;
        utf8) dst=fresh8.xml uu=1 extra='charset=utf-8\n' source=src8.xml ;;
        mixed) dst=mixed.xml ;;
        report) dst=fresh.xml extra='report=report.json\n' ;;
        freshref) dst=fresh.xml extra='ref_lang=<English>,</English>\n' ;;
        esac
        settings $uu $journal "$extra"
        : >tool.txt
        : >floor.txt
        : >before.txt
        i=0
        durable=
        while [ $i -lt $runs ]; do
            [ -z "${BEFORE:-}" ] || tool_run $dst before >>before.txt
            tool_run $dst >>tool.txt
            if [ $i = 0 ]; then
                case $c in uuencode* | charset | utf8 | mixed) ;; *) cmp -s run.xml merged.xml ||
                    echo "$c: the merge differs from merged.xml" ;; esac
            fi
            # The journal's floor starts at the first byte the merge changed.
            if [ $i = 0 ] && [ $journal = 1 ]; then
                from=$(cmp $dst run.xml | awk '{ sub(",", "", $5); print $5 - 1 }')
                [ -z "$from" ] || durable="-j $from"
            fi
            rm -f copy.xml floor.log
            case $c in
            freshref)
                # The peer: the tool without ref_lang, its seconds and
                # processor time where the floor's stand.
                settings $uu $journal
                tool_run $dst | awk '{ print $1, $3 }' >>floor.txt
                settings $uu $journal "$extra"
                i=$((i + 1))
                continue ;;
            esac
            settle
            case $c in
            rerun) ./floor src.xml $dst - retextor.log floor.log >>floor.txt ;;
            uuencode* | charset | utf8) ./floor $durable $source $dst copy.xml retextor.log floor.log \
                $(stat -c %s run.xml) >>floor.txt ;;
            *) ./floor $durable src.xml $dst copy.xml retextor.log floor.log >>floor.txt ;;
            esac
            i=$((i + 1))
        done
        entries=$(grep -a 'Total: ' retextor.log | awk '{ s += $NF } END { print s + 0 }')
        mb=$(stat -c %s $dst | awk '{ printf "%.1f", $1 / 1e6 }')
        t=$(awk '{ print $1 }' tool.txt | median)
        f=$(awk '{ print $1 }' floor.txt | median)
        tc=$(awk '{ print $3 }' tool.txt | median)
        fc=$(awk '{ print $2 }' floor.txt | median)
        rss=$(awk '{ print $2 }' tool.txt | sort -n | tail -n 1)
        rd=$(awk '{ print $4 }' tool.txt | median)
        both=$(($(stat -c %s $source) + $(stat -c %s $dst)))
        echo "$n $c $entries $rss" >>peaks.txt
        awk -v n="$n" -v c="$c" -v mb="$mb" -v t="$t" -v f="$f" -v rss="$rss" -v base="$base" \
            -v e="$entries" -v tc="$tc" -v fc="$fc" -v rd="$rd" -v both="$both" \
            'BEGIN { printf "%9d %-9s %8s %8.3f %8.3f %7.2f %11.2f %12d %8.1f %9.2f %8.1f %7.2f",
                     n, c, mb, t, f, t / f, t * 1e6 / n, rss, e ? (rss - base) * 1024 / e : 0,
                     tc / fc, rd / 1e6, rd / both }'
        if [ -n "${BEFORE:-}" ]; then
            b=$(awk '{ print $1 }' before.txt | median)
            br=$(awk '{ print $4 }' before.txt | median)
            awk -v t="$t" -v b="$b" -v br="$br" 'BEGIN { printf " %8.3f %7.2f %9.1f", b, t / b, br / 1e6 }'
        fi
        if [ "$count" = 1 ]; then
            ti=$(instructions $dst)
            printf ' %9s' "$ti"
            if [ -n "${BEFORE:-}" ]; then
                bi=$(instructions $dst before)
                awk -v t="$ti" -v b="$bi" 'BEGIN { printf " %9s %7.3f", b, t / b }'
            fi
        fi
        echo
    done
    rm -f src.xml fresh.xml merged.xml last.xml mixed.xml src8.xml fresh8.xml run.xml copy.xml \
        retextor.log floor.log
done
[ $# -lt 2 ] || awk '{ e[$2, $1] = $3; r[$2, $1] = $4; if (!($2 in seen)) { seen[$2]; cs[++nc] = $2 }
                       if (!($1 in sn)) { sn[$1]; ns[++nn] = $1 } }
    END { for (i = 1; i <= nc; i++) for (j = 2; j <= nn; j++) {
              c = cs[i]; a = ns[j - 1]; b = ns[j]
              printf "peak growth %-8s %d to %d entries: %.1f B/entry\n", c, a, b,
                     (r[c, b] - r[c, a]) * 1024 / (e[c, b] - e[c, a]) } }' peaks.txt
