# The two commands of the README, and the benchmarks.
#   make run    install missing build dependencies (as root, when possible), build, start the program
#   make test   build and run every test, plain and under the sanitizers
#   make bench  build and run the benchmarks
#   make soak   the multi-station runs, beside imports, exports and finds and losing packets, with
#               many more steps (and kills) and far larger imports than make test gives them, and the
#               disk-fault sweeps at every call instead of a spread of the calls
#   make fuzz   every libFuzzer target for FUZZ_SECONDS each (make test gives each a few seconds)
#   make release-check  a packager's Release build (-O3, warnings not errors), built and tested
#   make install  the program, its manual page, completions and README into PREFIX (/usr/local),
#               under DESTDIR when given
#   make package  a Debian package (.deb) of a Release build, made by CPack, in build-package/
BUILD     ?= build
BUILD_SAN ?= build-san
BUILD_REL ?= build-release
BUILD_FUZZ ?= build-fuzz
BUILD_PKG ?= build-package
PREFIX    ?= /usr/local
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test bench soak fuzz fuzz-short deps build build-san build-fuzz release-check install package clean

run: build
	./$(BUILD)/kestrova

deps:
	@./tools/install-deps

# The project's own builds treat warnings as errors. They configure again when this file changes, so
# a build directory made before a change of these settings picks it up.
$(BUILD)/build.ninja: Makefile
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_WERROR=ON -DKESTROVA_ASSERTS=ON
	@touch $@

$(BUILD_SAN)/build.ninja: Makefile
	cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=ON -DKESTROVA_WERROR=ON
	@touch $@

# The fuzz targets need clang's libFuzzer: a build of their own.
$(BUILD_FUZZ)/build.ninja: Makefile
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVA_FUZZ=ON -DKESTROVA_WERROR=ON -DKESTROVA_ASSERTS=ON
	@touch $@

build: deps
	@$(MAKE) --no-print-directory $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps
	@$(MAKE) --no-print-directory $(BUILD_SAN)/build.ninja
	cmake --build $(BUILD_SAN) -j $(JOBS)

build-fuzz: deps
	@$(MAKE) --no-print-directory $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS)

# The short fuzz run comes first, so the test runs' own summaries close the output.
test: build build-san
	@$(MAKE) --no-print-directory fuzz-short
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS) -LE no-sanitizer

fuzz-short: build-fuzz
	SEED=1 SHORT=1 ./tools/run-fuzzers $(BUILD_FUZZ)

FUZZ_SECONDS ?= 600
fuzz: build-fuzz
	./tools/run-fuzzers $(BUILD_FUZZ) $(FUZZ_SECONDS)

# Configured as a packager would, with none of the project's own settings.
release-check: deps
	cmake -S . -B $(BUILD_REL) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_REL) -j $(JOBS)
	cd $(BUILD_REL) && ctest --output-on-failure -j $(JOBS)

# The build of make run, installed; cmake --install honours DESTDIR from the environment.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# A packager's Release build for /usr, of the program alone (the install builds nothing else), and
# its .deb; the dependencies on shared libraries come from dpkg-shlibdeps.
package: deps
	cmake -S . -B $(BUILD_PKG) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
	cmake --build $(BUILD_PKG) -j $(JOBS) --target kestrova
	cd $(BUILD_PKG) && cpack -G DEB

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	./tools/run-benchmarks $(BUILD)

# The long runs: many more steps and kills, and the mix that once damaged a file: eight stations
# beside imports of 200,000 cards, two back to back and then three at once, from a generated file.
SOAK_STEPS ?= 2000
# Steps of each station that loses 30 % of its packets (each step waits out lost ones, about 20 s).
NETWORK_SOAK_STEPS ?= 25
SOAK_IMPORT_CARDS ?= 200000
SOAK_KILL_IMPORT_CARDS ?= 10000
SOAK_GENERATED_CARDS ?= 20000
soak: build
	cd $(BUILD) && KESTROVA_SOAK_STEPS=$(SOAK_STEPS) KESTROVA_NETWORK_SOAK_STEPS=$(NETWORK_SOAK_STEPS) \
	  KESTROVA_SOAK_IMPORT_CARDS=$(SOAK_IMPORT_CARDS) \
	  KESTROVA_SOAK_KILL_IMPORT_CARDS=$(SOAK_KILL_IMPORT_CARDS) KESTROVA_SOAK_GENERATED_CARDS=$(SOAK_GENERATED_CARDS) \
	  ctest --output-on-failure -R "StationsSoak|StationChecker"
	cd $(BUILD) && KESTROVA_FULL_SWEEPS=1 ctest --output-on-failure -j $(JOBS) -R "(Store|Program|Import)FaultsTest|PowerCutTest"

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_REL) $(BUILD_FUZZ) $(BUILD_PKG)
