# The two everyday commands: `make run` and `make test`.
# Each installs what it needs first, so both work on a fresh Debian machine.

BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
BENCH_DIR ?= build-bench
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The test build runs under AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE ?= ON

# The tests that run threads against each other run again under ThreadSanitizer.
THREAD_TESTS ?= Thread|Log|Notification|RunLoop|MessageQueue|AutoreleasePool|GNObjectTest|Platform|MessagePort|ProcessBridge|GNTaskTest

.PHONY: deps configure build test test-threads bench run clean

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGN_SANITIZE=$(SANITIZE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	$(MAKE) test-threads
	cd $(BUILD_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-threads: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGN_SANITIZE=OFF -DGN_THREAD_SANITIZE=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --no-tests=error -j $(JOBS) \
		-R "$(THREAD_TESTS)" -E "DeathTest"

# Benchmarks: our code next to a standard peer, in Release; not part of CI.
bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DGN_BENCH=ON -DGN_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	for program in $(BENCH_DIR)/bench/*Bench; do $$program || exit 1; done

run: build
	@echo "No program to start yet: the instrument's application has not been built."

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(BENCH_DIR)
