#!/bin/sh
# Builds the MD5 benchmark in a Release build of its own and runs it.
#   bench/md5.sh [MiB]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRETEXTOR_BENCH=ON -DRETEXTOR_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target md5_bench >/dev/null
"$build/bench/md5_bench" "$@"
