#!/bin/sh
# Runs two builds of the tool side by side over the combinations of its
# switches, on generated pairs that span several of the 1 MiB pieces the
# tool reads and writes in, and reports every run in which they leave
# anything different: the destination's bytes, the other files in its
# directory (journal, backup, report), the log without its time stamps and
# process numbers, what they print, and the exit status.
#
# Pairs: the single-byte Cyrillic pair fresh, merged (a rerun) and with its
# entries out of the source's order and some English texts changed (stale
# entries); the same pair in UTF-8, fresh and stale; a UTF-8 source for a
# single-byte destination (transcode). Switches: insert_tab, uuencode,
# journal, the character set (bytes, or the pair's own), ref_lang (none,
# stale=copy, stale=keep), report, dry_run and backup, every combination of
# them, and transcode on the last pair.
#
#     bench/same.sh TOOL_A TOOL_B [ENTRIES]
# ENTRIES per file (default 5000, about 2.5 MB). Environment: WORK scratch
# directory (default build/bench-same, removed afterwards). Exits 1 when a
# run differs.
set -eu
[ $# -ge 2 ] || {
    echo "usage: bench/same.sh TOOL_A TOOL_B [ENTRIES]" >&2
    exit 2
}
root=$(cd "$(dirname "$0")/.." && pwd)
tool_a=$(realpath "$1")
tool_b=$(realpath "$2")
n=${3:-5000}
work=${WORK:-$root/build/bench-same}
rm -rf "$work"
mkdir -p "$work/bin_a" "$work/bin_b"
trap 'rm -rf "$work"' EXIT INT TERM
g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/gen.cpp" -o "$work/gen"
cp "$tool_a" "$work/bin_a/retextor"
cp "$tool_b" "$work/bin_b/retextor"
cd "$work"

./gen "$n" src.xml fresh.xml 1 fresh
./gen "$n" src.xml merged.xml 1 merged
./gen "$n" src.xml mixed.xml 1 mixed
sed 's/<English>b/<English>B/' mixed.xml >stale.xml
for f in src fresh stale; do
    iconv -f cp1251 -t utf-8 $f.xml | sed '1s/windows-1251/utf-8/' >${f}8.xml
done

# One run of the build $1 with the settings in settings.txt on the pair
# $2 $3, in the directory run (so that both builds name the same paths),
# kept as out_$1; the log without its prefixes.
one() {
    rm -rf run "out_$1"
    mkdir run
    cp "$2" run/src.xml
    cp "$3" run/dst.xml
    cp settings.txt run/retextor.ini
    (
        cd run
        set +e
        "../bin_$1/retextor" src.xml dst.xml </dev/null >console.txt 2>&1
        echo $? >status.txt
    )
    if [ -f run/retextor.log ]; then
        sed -E 's/^[0-9]{2}\/[0-9]{2}\/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} \[[0-9]+\] //' \
            run/retextor.log >run/log.txt
        rm run/retextor.log
    fi
    mv run "out_$1"
}

runs=0
differ=0
# The pairs: name, source, destination, character sets, transcode values.
for pair in "cp1251 src.xml fresh.xml bytes,windows-1251 0" \
    "rerun src.xml merged.xml bytes,windows-1251 0" \
    "stale src.xml stale.xml bytes,windows-1251 0" \
    "utf8 src8.xml fresh8.xml bytes,utf-8 0" \
    "utf8stale src8.xml stale8.xml utf-8 0" \
    "transcode src8.xml fresh.xml bytes 0,1"; do
    set -- $pair
    name=$1 src=$2 dst=$3 sets=$(echo "$4" | tr , ' ') transcodes=$(echo "$5" | tr , ' ')
    for tab in 0 1; do for uu in 0 1; do for journal in 0 1; do for set in $sets; do
    for tc in $transcodes; do for ref in none copy keep; do for report in 0 1; do
    for dry in 0 1; do for backup in 0 1; do
        {
            printf 'in_lang=<Russian>,</Russian>\nout_lang=<Russian>,</Russian>\n'
            printf 'insert_tab=%s\nuuencode=%s\njournal=%s\ncharset=%s\ntranscode=%s\n' \
                $tab $uu $journal $set $tc
            printf 'dry_run=%s\nprogress=0\n' $dry
            [ $ref = none ] || printf 'ref_lang=<English>,</English>\nstale=%s\n' $ref
            [ $report = 0 ] || printf 'report=report.json\n'
            [ $backup = 0 ] || printf 'backup=.orig\n'
        } >settings.txt
        one a "$src" "$dst"
        one b "$src" "$dst"
        runs=$((runs + 1))
        if ! diff -r out_a out_b >diff.txt 2>&1; then
            differ=$((differ + 1))
            echo "differs: $name insert_tab=$tab uuencode=$uu journal=$journal charset=$set" \
                "transcode=$tc ref_lang=$ref report=$report dry_run=$dry backup=$backup"
            head -n 20 diff.txt
        fi
    done; done; done; done; done; done; done; done; done
done
echo "$runs runs on pairs of $n entries, $differ differ"
[ $differ = 0 ]
