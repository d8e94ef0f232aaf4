# Entry points: make test (install dependencies, build, run every test),
# make bench, make fuzz. The build folder and job count can be overridden.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE ?= 5G
# Paths below the checkout are hashed relative to it, so clones in other
# folders (CI) reuse the cache.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: all deps configure build test bench fuzz format check-format clean

all: build

deps:
	scripts/install-deps

configure:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Test $(CMAKE_ARGS)

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600

# Benchmarks are measured on an optimised build of their own.
BENCH_BUILD ?= build-bench
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@scripts/run-benchmarks $(BENCH_BUILD)

fuzz: build
	@scripts/run-fuzzers $(BUILD)

# Rewrites the C++ sources that .clang-format would change.
format:
	scripts/format

check-format:
	scripts/format --check

clean:
	rm -rf $(BUILD)
