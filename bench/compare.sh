#!/bin/sh
# Runs two builds of the tool side by side on generated pairs, with the
# settings combined in many ways, and tells every difference in what they
# leave: the destination, the files beside it, the log (time stamps and
# process ids aside), standard output and error, the JSON report and the
# exit status. A change that must not change the tool's behaviour leaves
# none.
#
#     bench/compare.sh BEFORE AFTER [ENTRIES]
#
# ENTRIES (default 20 000, about 10 MB a file, so that the files cross the
# pieces they are read in) sets the size of the pairs. The destination's
# English differs in some entries (stale entries for ref_lang), a few
# entries lack their end marker and a few tags repeat. CAPS=1 puts capital
# letters into the texts, so that the marker search meets its pivots in
# them. Environment: WORK scratch directory (default build/bench-compare,
# removed afterwards). Exits 1 when anything differs.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
before=$(realpath "$1") after=$(realpath "$2") n=${3:-20000}
work=${WORK:-$root/build/bench-compare}
rm -rf "$work" && mkdir -p "$work/pairs"
trap 'rm -rf "$work"' EXIT INT TERM
g++ -O2 -std=c++17 "$root/bench/gen.cpp" -o "$work/gen"
cd "$work/pairs"
caps() { if [ "${CAPS:-0}" = 1 ]; then sed '/<English>/s/q/R/g; /<English>/s/z/E/g; /<Russian>/s/x/X/g'; else cat; fi; }
for state in fresh merged; do
    ../gen "$n" s.xml d.xml 1 $state
    caps <d.xml >$state.xml
done
caps <s.xml >src.xml
sed -e 's/<English>a/<English>b/' -e '200,260s/<\/Russian>/<\/Russin>/' \
    -e '500,520s/_00000[0-9][0-9]</_0000001</' fresh.xml >freshx.xml
for f in src fresh freshx; do iconv -f cp1251 -t utf-8 $f.xml | sed '1s/windows-1251/utf-8/' >${f}8.xml; done

failed=0 cases=0
# One case: its name, the source and destination of the pairs, then the
# settings' lines.
run_case() {
    name=$1 src=$2 dst=$3
    shift 3
    for side in before after; do
        dir=$work/$name.$side
        mkdir -p "$dir" && cd "$dir"
        cp "$work/pairs/$src" src.xml
        cp "$work/pairs/$dst" dst.xml
        printf 'in_lang=<Russian>,</Russian>\nout_lang=<Russian>,</Russian>\n' >retextor.ini
        for line in "$@"; do printf '%s\n' "$line" >>retextor.ini; done
        bin=$before
        [ $side = after ] && bin=$after
        "$bin" src.xml dst.xml </dev/null >out.raw 2>err.raw
        echo $? >status.txt
        for o in out err; do sed "s|$dir|DIR|g" $o.raw >$o.txt; done
        sed -E 's/^[0-9]{2}\/[0-9]{2}\/[0-9]{4} [0-9:]{8} \[[0-9]+\] //' retextor.log >log.txt
        ls >files.txt
    done
    cases=$((cases + 1))
    for f in dst.xml dst.xml.orig status.txt out.txt err.txt log.txt files.txt report.json; do
        [ -f "$work/$name.before/$f" ] || [ -f "$work/$name.after/$f" ] || continue
        cmp -s "$work/$name.before/$f" "$work/$name.after/$f" || { echo "$name: $f differs"; failed=1; }
    done
    rm -rf "$work/$name.before" "$work/$name.after"
}
for cs in bytes utf-8 windows-1251; do
    s=src.xml d=fresh.xml
    [ $cs = utf-8 ] && s=src8.xml d=fresh8.xml
    for tab in 0 1; do for uu in 0 1; do for j in 0 1; do
        run_case "${cs}_tab${tab}_uu${uu}_journal${j}" $s $d insert_tab=$tab uuencode=$uu journal=$j \
            charset=$cs
    done; done; done
done
run_case rerun src.xml merged.xml
run_case transcode src8.xml fresh.xml transcode=1 uuencode=1
run_case transcode_back src.xml fresh8.xml transcode=1
for st in copy keep; do
    run_case ref_$st src.xml freshx.xml 'ref_lang=<English>,</English>' stale=$st
    run_case ref8_$st src8.xml freshx8.xml 'ref_lang=<English>,</English>' stale=$st charset=utf-8 \
        uuencode=1
done
run_case report src.xml freshx.xml report=report.json 'ref_lang=<English>,</English>'
run_case dry_run src.xml freshx.xml dry_run=1 'ref_lang=<English>,</English>' stale=keep
run_case backup src.xml fresh.xml backup=.orig insert_tab=1
run_case all src8.xml freshx8.xml backup=.orig report=report.json 'ref_lang=<English>,</English>' \
    stale=keep charset=utf-8 uuencode=1 insert_tab=1 journal=1 fail_on=stale
echo "$cases cases: $([ $failed = 0 ] && echo 'no differences' || echo 'differences above')"
exit $failed
