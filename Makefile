# The two everyday commands: `make run` and `make test`.
# Each installs what it needs first, so both work on a fresh Debian machine.

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The test build runs under AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE ?= ON

.PHONY: deps configure build test run clean

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGN_SANITIZE=$(SANITIZE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS)

run: build
	@echo "No program to start yet: the instrument's application has not been built."

clean:
	rm -rf $(BUILD_DIR)
