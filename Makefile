# Front end to CMake. `make run` builds the tool and runs it on the bundled
# example; `make test` builds and runs every test, plainly (in build-test/)
# and under the address and undefined-behaviour sanitizers (in
# build-sanitize/), so that build/ holds the tool alone and neither build
# undoes the other's settings. `make install PREFIX=...` installs the tool,
# its manual page and its example; `make package` makes a .deb and a
# .tar.gz in build/. Only the tests need GoogleTest. `make fuzz` builds the
# fuzz targets with clang and runs each for FUZZ_SECONDS. `make
# test-windows` cross-builds for Windows and runs the tests under Wine;
# `make package-windows` makes the Windows zip.
# JOBS: how many compilers and tests run at once; every core by default.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
EXAMPLE := build/example
# Lists the tests that a ctest log shows skipped, each with its reason.
SKIPPED := awk 'BEGIN { print "skipped tests, with their reasons:" } \
	/^\[ RUN      \]/ { name = $$4 } /: Skipped$$/ { getline; print "  " name ": " $$0 }'
PREFIX ?= /usr/local

.PHONY: all build run test test-plain test-sanitize test-windows fuzz fuzz-build install package \
	package-windows bench clean

all: build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DRETEXTOR_TESTS=OFF
	cmake --build build -j $(JOBS) --target retextor

install: build
	cmake --install build --prefix "$(PREFIX)"

package: build
	cd build && cpack

# Runs on copies of the example files, so nothing tracked changes.
run: build
	rm -rf $(EXAMPLE) && mkdir -p $(EXAMPLE)
	cp build/tool/retextor examples/source.xml examples/destination.xml $(EXAMPLE)/
	cp examples/retextor.ini $(EXAMPLE)/
	@echo "--- the tool's standard output, then its summary (standard error):"
	@cd $(EXAMPLE) && cp destination.xml destination.before.xml && \
		{ ./retextor source.xml destination.xml </dev/null 2>summary.txt; s=$$?; cat summary.txt; exit $$s; }
	@echo "--- what changed in destination.xml:"
	diff -u $(EXAMPLE)/destination.before.xml $(EXAMPLE)/destination.xml || true
	@echo "--- run log ($(EXAMPLE)/retextor.log; doc/log.md explains its lines):"
	@cat $(EXAMPLE)/retextor.log

test: test-plain test-sanitize

test-plain:
	cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DRETEXTOR_TESTS=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ctest --output-on-failure -j $(JOBS)
	@$(SKIPPED) build-test/Testing/Temporary/LastTest.log

test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DRETEXTOR_SANITIZE=ON -DRETEXTOR_TESTS=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)
	@$(SKIPPED) build-sanitize/Testing/Temporary/LastTest.log

fuzz-build:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DRETEXTOR_FUZZ=ON -DRETEXTOR_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	sh tests/fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

# Needs the Debian packages g++-mingw-w64-x86-64-posix, wine and wine64.
test-windows:
	JOBS=$(JOBS) sh scripts/test-windows.sh

# retextor.exe, an example retextor.ini and pair, README.txt, the README and
# the license in a zip under build-windows-package/; cpack fails when the
# zip lacks any of them (cmake/check-windows-zip.cmake).
package-windows:
	cmake -S . -B build-windows-package -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DRETEXTOR_TESTS=OFF
	cmake --build build-windows-package -j $(JOBS) --target retextor
	cd build-windows-package && cpack -G ZIP

# The merge against its floor at 10 000, 100 000 and 1 000 000 entries, the
# digest against the system's own, and the merge with the progress line
# shown against the same merge without it.
bench:
	sh bench/run.sh
	sh bench/md5.sh
	sh bench/progress.sh

clean:
	rm -rf build build-test build-sanitize build-fuzz build-windows build-windows-package build-gtest-mingw
