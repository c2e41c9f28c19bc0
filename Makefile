# The commands of the README. Everything else lives in CMake and scripts/.
BUILD ?= build
# The build folders are configured through CMakePresets.json (default, sanitize, fuzz).
# The second build folder of `make test-sanitize`: the whole program and suite with
# AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first finding, with
# LeakSanitizer on: a test program that leaves memory behind at exit fails. tests/lsan.supp names
# the few one-off allocations of system libraries that are never freed; never our own frames.
SANITIZE_BUILD ?= build-sanitize
# The fuzz targets of `make fuzz`, in a folder of their own (the suite runs them briefly too).
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 600
.PHONY: run test build fuzz test-sanitize package test-under-load windows test-windows

build:
	scripts/install-deps
	cmake --preset default -B $(BUILD) >/dev/null
	cmake --build $(BUILD)

run: build
	scripts/run-with-sim $(BUILD)

# Every test (the fuzz targets' smoke runs among them), then the scan of everything the tests
# printed for a secret; the scan runs also after failed tests.
test: build
	status=0; scripts/test-session ctest --test-dir $(BUILD) --output-on-failure || status=1; \
	scripts/secret-scan $(BUILD) || status=1; exit $$status

# The tests of LOAD_TESTS, each LOAD_RUNS times while both cores are kept busy (LOAD=hog, build
# or none); prints "N passed, M failed" per test. Not part of `make test`.
LOAD_TESTS ?= tst_fault_table
LOAD_RUNS ?= 10
LOAD ?= hog
test-under-load: build
	scripts/test-under-load --runs $(LOAD_RUNS) --load $(LOAD) --build-dir $(BUILD) $(LOAD_TESTS)

# Every fuzz target for FUZZ_SECONDS, one after the other; prints runs and findings per target.
fuzz:
	scripts/install-deps
	cmake --preset fuzz -B $(FUZZ_BUILD) >/dev/null
	cmake --build $(FUZZ_BUILD) --target fuzz_build
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

test-sanitize:
	scripts/install-deps
	cmake --preset sanitize -B $(SANITIZE_BUILD) >/dev/null
	cmake --build $(SANITIZE_BUILD)
	ASAN_OPTIONS=$${ASAN_OPTIONS:-detect_stack_use_after_return=0:abort_on_error=0:strict_string_checks=0:detect_leaks=1} \
	LSAN_OPTIONS=$${LSAN_OPTIONS:-suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0} \
	UBSAN_OPTIONS=$${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
	  scripts/test-session ctest --test-dir $(SANITIZE_BUILD) --output-on-failure

# The Debian package in $(BUILD)/package/ (the program alone, with its desktop entry, icons and
# settings template), then lintian on it: an error fails.
package:
	scripts/install-deps
	cmake --preset default -B $(BUILD) >/dev/null
	cmake --build $(BUILD) --target orvane-assistant orvane-package-files
	rm -f $(BUILD)/package/orvane-assistant_*.deb
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error $(BUILD)/package/orvane-assistant_*.deb

# The Windows build (README, "Windows"): the libraries cross-built once into a cache
# (scripts/build-windows-deps), then the program, its deploy folder, the installer and the zip in
# $(WINDOWS_BUILD)/. The tests are configured too (ORVANE_WINDOWS_TESTS), built by test-windows.
WINDOWS_BUILD ?= build-windows
windows:
	scripts/install-deps --windows
	scripts/build-windows-deps
	prefix=$$(scripts/build-windows-deps --print-prefix) && \
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_PREFIX_PATH=$$prefix \
	  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
	  -DORVANE_WINDOWS_TESTS=ON -DCMAKE_CROSSCOMPILING_EMULATOR=$(CURDIR)/scripts/wine-run >/dev/null && \
	cmake --build $(WINDOWS_BUILD) --target orvane-assistant && \
	scripts/windows-package $(WINDOWS_BUILD) $$prefix

# The Windows build proven under Wine, in a network namespace of its own: the suite built for
# Windows, the installer's round trip, the installed program against the Linux simulators.
test-windows: build windows
	cmake --build $(WINDOWS_BUILD)
	scripts/test-windows $(BUILD) $(WINDOWS_BUILD)
