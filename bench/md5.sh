#!/bin/sh
# Builds the MD5 benchmark in a Release build of its own and runs it.
#   bench/md5.sh [MiB]
# Needs openssl and md5sum (Debian: openssl, coreutils), whose digests it
# times beside its own.
set -e
for tool in openssl md5sum; do
  command -v $tool >/dev/null || { echo "bench/md5.sh needs $tool (Debian: apt-get install openssl)" >&2; exit 1; }
done
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRETEXTOR_BENCH=ON -DRETEXTOR_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target md5_bench >/dev/null
"$build/bench/md5_bench" "$@"
