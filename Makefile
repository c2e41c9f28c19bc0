# The two commands of the README. Everything else lives in CMake and scripts/.
BUILD ?= build
.PHONY: run test build

build:
	scripts/install-deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)

run: build
	scripts/run-with-sim $(BUILD)

test: build
	scripts/test-session ctest --test-dir $(BUILD) --output-on-failure
