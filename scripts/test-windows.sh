#!/bin/sh
# Cross-builds retextor and its tests for 64-bit Windows with MinGW-w64 and
# runs the tests under Wine, in a Wine prefix inside the build tree. Installs
# nothing: it says which package is missing instead. Fails when ctest finds
# no tests, so that tests that never ran cannot count as passed.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
build=$root/build-windows
gtest=$root/build-gtest-mingw
toolchain=$root/cmake/mingw-w64-x86_64.cmake
wine64=/usr/lib/wine/wine64

missing=""
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing="$missing g++-mingw-w64-x86-64-posix"
[ -x "$wine64" ] || missing="$missing wine64"
command -v wineserver >/dev/null || missing="$missing wine"
[ -f /usr/src/googletest/CMakeLists.txt ] || missing="$missing googletest"
if [ -n "$missing" ]; then
    echo "test-windows: missing Debian packages:$missing" >&2
    exit 1
fi

now() { date +%s; }
t0=$(now)

# GoogleTest from the sources Debian ships, built once with the same
# toolchain.
if [ ! -f "$gtest/install/lib/libgtest.a" ]; then
    cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/install" >/dev/null
    cmake --build "$gtest/build" -j "$jobs" >/dev/null
    cmake --install "$gtest/build" >/dev/null
fi
t1=$(now)

# Wine without a display, without its .NET and HTML engines, and quiet. Its
# background services must not hold on to our output: started here with
# their own, they serve the build's test discovery and ctest alike.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
mkdir -p "$build"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i </dev/null >/dev/null 2>&1
fi
# The prefix's server from wineboot, or one an interrupted run left, goes;
# a persistent one starts in its place.
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT INT TERM
"$wine64" cmd /c exit </dev/null >/dev/null 2>&1
t2=$(now)

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DGTest_DIR="$gtest/install/lib/cmake/GTest"
cmake --build "$build" -j "$jobs"
t3=$(now)

cd "$build"
count=$(ctest -N | sed -n 's/^Total Tests: *//p')
if [ "${count:-0}" -eq 0 ]; then
    echo "test-windows: ctest found no tests; the Windows tests did not run" >&2
    exit 1
fi
ctest --output-on-failure --no-tests=error -j "$jobs"
t4=$(now)

echo "test-windows: skipped on Windows, with their reasons:"
awk '/^\[ RUN      \]/ { name = $4 } /: Skipped$/ { getline; print "  " name ": " $0 }' \
    Testing/Temporary/LastTest.log

echo "test-windows: GoogleTest $((t1 - t0)) s, Wine prefix $((t2 - t1)) s," \
    "build $((t3 - t2)) s, $count tests $((t4 - t3)) s"
