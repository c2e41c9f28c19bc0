# The commands of the README. Everything else lives in CMake and scripts/.
BUILD ?= build
# The second build folder of `make test-sanitize`: the whole program and suite with
# AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first finding, with
# LeakSanitizer on: a test program that leaves memory behind at exit fails. tests/lsan.supp names
# the few one-off allocations of system libraries that are never freed; never our own frames.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_FLAGS = -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 600
.PHONY: run test build fuzz test-sanitize package

build:
	scripts/install-deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)

run: build
	scripts/run-with-sim $(BUILD)

# Every test (the fuzz targets' smoke runs among them), then the scan of everything the tests
# printed for a secret; the scan runs also after failed tests.
test: build
	status=0; scripts/test-session ctest --test-dir $(BUILD) --output-on-failure || status=1; \
	scripts/secret-scan $(BUILD) || status=1; exit $$status

# Every fuzz target for FUZZ_SECONDS, one after the other; prints runs and findings per target.
fuzz: build
	scripts/fuzz $(BUILD) $(FUZZ_SECONDS)

test-sanitize:
	scripts/install-deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_FUZZ=OFF \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE_FLAGS)" >/dev/null
	cmake --build $(SANITIZE_BUILD)
	ASAN_OPTIONS=$${ASAN_OPTIONS:-detect_stack_use_after_return=0:abort_on_error=0:strict_string_checks=0:detect_leaks=1} \
	LSAN_OPTIONS=$${LSAN_OPTIONS:-suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0} \
	UBSAN_OPTIONS=$${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
	  scripts/test-session ctest --test-dir $(SANITIZE_BUILD) --output-on-failure

# The Debian package in $(BUILD)/package/ (the program alone, with its desktop entry, icons and
# settings template), then lintian on it: an error fails.
package:
	scripts/install-deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) --target orvane-assistant orvane-package-files
	rm -f $(BUILD)/package/orvane-assistant_*.deb
	cd $(BUILD) && cpack -G DEB
	lintian --fail-on error $(BUILD)/package/orvane-assistant_*.deb
