#!/bin/sh
# Runs each fuzz target built in BUILD for SECONDS, from its seed corpus and
# regression cases, and prints its speed and coverage. Fails when a target
# finds a crash, a sanitizer report, a leak, a timeout or a broken property;
# the input that did it is kept under BUILD/artifacts/, and belongs, once
# the fault is mended, under tests/fuzz/regressions/<target>/.
#
# The targets that fuzz parts of the support library the tool never calls
# (its code-page converter, its date and its string helpers) guard no byte
# of a user's file: they get a quarter of SECONDS each (at least one), the
# rest of the time going to the tool's own code.
#
#   sh tests/fuzz/run.sh BUILD SECONDS [TARGET...]
set -u
build=$1
seconds=$2
shift 2
library_only="codepages strings dates"
library_seconds=$((seconds / 4))
[ "$library_seconds" -ge 1 ] || library_seconds=1
src=$(cd "$(dirname "$0")" && pwd)
targets=${*:-$(cat "$src/targets")}

# The checks write their files many times a second: memory is faster than a
# disk for that, where the system offers it.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    TMPDIR=/dev/shm
    export TMPDIR
fi

mkdir -p "$build/artifacts"
summary="$build/fuzz-summary.txt"
: >"$summary"
failed=""
for t in $targets; do
    work="$build/corpus/$t"
    mkdir -p "$work"
    time=$seconds
    case " $library_only " in *" $t "*) time=$library_seconds ;; esac
    set -- -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-"
    base=${t%_fail} # a failure variant shares its target's dictionary and options
    [ -f "$src/dict/$base.dict" ] && set -- "$@" -dict="$src/dict/$base.dict"
    [ -f "$src/options/$base" ] && set -- "$@" $(cat "$src/options/$base")
    set -- "$@" "$work" "$src/corpus/$t"
    [ -d "$src/regressions/$t" ] && set -- "$@" "$src/regressions/$t"
    log="$build/fuzz-$t.log"
    "$build/tests/fuzz/fuzz_$t" "$@" >"$log" 2>&1 </dev/null
    status=$?
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    cov=$(grep ' cov: ' "$log" | tail -n 1 | sed 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/cov \1, ft \2/')
    if [ $status -eq 0 ]; then
        line="$t: ${speed:-?} exec/s, ${cov:-no coverage figures}"
    else
        line="$t: FAILED (status $status), ${cov:-no coverage figures}; see $log"
        failed="$failed $t"
        grep -E 'ERROR|SUMMARY|property broken|Test unit written' "$log" | head -n 20
    fi
    echo "$line" | tee -a "$summary"
done

if [ -n "$failed" ]; then
    echo "fuzzing found faults in:$failed" >&2
    exit 1
fi
