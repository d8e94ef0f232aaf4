# Entry points: make run (install dependencies, build the server in an
# optimised build folder of its own and start it as a console program), make
# test (install dependencies, build, run every test under
# AddressSanitizer and UndefinedBehaviorSanitizer), make tsan (the concurrent
# libraries' tests under ThreadSanitizer), make bench, make fuzz. The build
# folder and job count can be overridden.
BUILD ?= build
JOBS ?= $(shell nproc)
# Tests run one more at a time than there are cores: many of them wait on
# timers, sockets and child programs, and on 2 cores the test phase kept the
# cores about three quarters busy with one per core.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
CMAKE_ARGS ?=
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE ?= 5G
# Paths below the checkout are hashed relative to it, so clones in other
# folders (CI) reuse the cache.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: all deps configure build run demo test tsan bench bench-compile dev fuzz format check-format clean

all: build

deps:
	scripts/install-deps

configure:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Test $(CMAKE_ARGS)

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# The server as a console program, its settings and logs under ~/Tolmarc;
# ENTER stops it. An ordinary build without sanitizers, in a folder of its own.
RUN_BUILD ?= build-run
run: deps
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(RUN_BUILD) -j $(JOBS) --target Tolmarc
	$(RUN_BUILD)/Tolmarc -c

# The server, the recorder stand-in with four generated cameras and the
# console, wired together in demo/ (scripts/demo); ENTER or Ctrl-C stops them.
demo: deps
	cmake -S . -B $(RUN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(RUN_BUILD) -j $(JOBS) --target Tolmarc TolmarcConfig TolmarcRecorder tolmarc_videoserverplugin \
	  tolmarc_localarchiveplugin tolmarc_backupplugin
	scripts/demo $(RUN_BUILD)

# Every C++ source must be laid out as .clang-format says (make format).
# Each CTest test runs the cases of one GoogleTest suite in one process (its
# output names a failing case). A test that fails is run once more, all of
# its suite, before the run counts as failed: the console's end-to-end cases
# against the real server can miss a deadline on a machine loaded by the
# other cases. Its first failure stays in the output.
test: build
	scripts/format --check
	cd $(BUILD) && ctest -j $(TEST_JOBS) --output-on-failure --timeout 600 --repeat until-pass:2

# ThreadSanitizer over the concurrent libraries (the test programs that
# TOLMARC_TSAN_TESTS in cmake/TolmarcSanitizers.cmake lists, label "tsan"), in
# a build folder of its own. A suite that runs past its time limit is run
# once more (on a loaded machine the sanitizer's slower cases can); a suite
# that fails otherwise, a sanitizer's report among them, fails the run.
TSAN_BUILD ?= build-tsan
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Test -DTOLMARC_SANITIZER=thread $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target tolmarc_tsan_tests
	cd $(TSAN_BUILD) && ctest -j $(TEST_JOBS) --output-on-failure --timeout 600 --repeat after-timeout:2 -L '^tsan$$'

# Benchmarks are measured on an optimised build of their own; only this build
# makes them (TOLMARC_BUILD_BENCH), `make test`'s build leaves them out.
BENCH_BUILD ?= build-bench
bench:
	scripts/install-deps bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLMARC_BUILD_BENCH=ON $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@scripts/run-benchmarks $(BENCH_BUILD)

# Compiles every benchmark program in the Test build, without running any, so
# that a change to an interface cannot break them unseen (CI runs it after
# make test). The benchmarks are measured only in make bench's build.
bench-compile:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Test -DTOLMARC_BUILD_BENCH=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS) --target tolmarc_benches

# The edit loop: `make dev TEST=<test program>` builds that one test program
# in a Test build of its own (build-dev) whose libraries and test programs
# compile file by file, so that a one-line change recompiles one source, and
# runs its suites (SUITES=<regex> narrows them to some). Run make deps once
# first on a new machine.
DEV_BUILD ?= build-dev
TEST ?=
SUITES ?=
dev:
	@if [ -z "$(TEST)" ]; then \
	  echo "usage: make dev TEST=<test program> [SUITES=<regex>], for example" \
	    "make dev TEST=tolmarc_client_plugins_smtp_tests SUITES=SmtpViews" >&2; exit 2; fi
	@[ -f $(DEV_BUILD)/build.ninja ] || cmake -S . -B $(DEV_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Test -DTOLMARC_LIBRARY_UNITY=OFF -DTOLMARC_TEST_UNITY=OFF $(CMAKE_ARGS)
	cmake --build $(DEV_BUILD) -j $(JOBS) --target $(TEST)
	cd $(DEV_BUILD) && ctest -j $(TEST_JOBS) --output-on-failure -L '^$(TEST)$$' \
	  $(if $(SUITES),-R '$(SUITES)')

fuzz: build
	@scripts/run-fuzzers $(BUILD)

# Rewrites the C++ sources that .clang-format would change.
format:
	scripts/format

check-format:
	scripts/format --check

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(RUN_BUILD) $(DEV_BUILD)
