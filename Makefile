# The two everyday commands: `make run` and `make test`.
# Each installs what it needs first, so both work on a fresh Debian machine.

BUILD_DIR ?= build
TSAN_DIR ?= build-tsan
BENCH_DIR ?= build-bench
FUZZ_DIR ?= build-fuzz
# The programs a user starts (`make run`, the engine host): optimised and
# without sanitizers, in a folder of their own.
RUN_DIR ?= build-run
# `make test` times each of its phases through scripts/phase into this file
# and prints them at its end, whether the run passed or failed.
PHASE = $(CURDIR)/scripts/phase
PHASE_TIMES ?= $(CURDIR)/.phase-times
# How long `make fuzz` runs each fuzz target.
FUZZ_SECONDS ?= 600
# Which fuzz targets `make fuzz` runs: an extended regular expression over
# their names (empty: all).
FUZZ_TARGETS ?=
# A floor of executions: a target under it after FUZZ_SECONDS runs on
# until it reaches it (0: none), over as many workers at once as JOBS.
FUZZ_MIN_EXECUTIONS ?= 0
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The address sanitizer's options for the programs the tests and the fuzz
# targets start (the instrument, the engine host, the plug-in test): the
# same as every test program's own (tests/support/SanitizerDefaults.cpp says
# why), followed by the caller's.
SANITIZER_ENVIRONMENT = ASAN_OPTIONS=intercept_tls_get_addr=0$${ASAN_OPTIONS:+:$$ASAN_OPTIONS}
# The test build runs under AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE ?= ON
# clang compiles our code about twice as fast as g++ under the sanitizers.
# It builds the ThreadSanitizer pass in about two thirds of g++'s time, the
# test sources three times as fast (TSAN_COMPILER=g++ builds it with GCC).
COMPILER ?= clang++
TSAN_COMPILER ?= clang++

# The tests that run threads against each other run again under ThreadSanitizer,
# selected by test name (Suite.Case); the pass builds only the test sources
# that hold a selected test.
THREAD_TESTS ?= Thread|TimeMapThreads|Log|Notification|RunLoop|MessageQueue|AutoreleasePool|GNObjectTest|Platform|MessagePort|ProcessBridge|SwapFile|GNTaskTest|GNAudioMixerThreadTest|GNAudioEffectsThreadTest|AnEditGivesUpWaitingForAPassThatNeverEnds|TrackChainThreads|ASecondDetectionWaitsForTheFirst|SVMelodyMidiSenderThreads|GNAudioClockedNullDeviceTest|AsSyncMasterTheLoopbackPort|ClockThreadsHandOverThroughThePortsRing|AsSyncSlaveTheSongTime|SVRemoteMixerThreads|SVOnlineHelpThreadTest|SVSetupAssistantThreadTest
THREAD_TESTS_EXCLUDED ?= DeathTest
# The names of the selected tests that the programs of a build folder hold,
# sorted: each program writes its names to test-names/ when CTest runs it.
list_thread_tests = cat $(1)/test-names/*.txt | grep -E "$(THREAD_TESTS)" | grep -vE "$(THREAD_TESTS_EXCLUDED)" | sort -u
# CTest runs most programs whole (a test named after the program, which runs
# its selected cases) and a few case by case ("Suite.Case").
THREAD_TEST_NAMES = $(THREAD_TESTS)|^[A-Za-z0-9_]+$$

# A build folder configured with another compiler starts afresh: CMake would
# reset its cache and lose the options given here.
start_afresh_for_other_compiler = if [ -f $(1)/CMakeCache.txt ] && \
	! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$$(command -v $(2))" $(1)/CMakeCache.txt; then \
	echo "$(1) was configured with another compiler: starting it afresh"; rm -rf $(1); fi

.PHONY: deps configure build test test-phases test-threads bench fuzz run run-build run-editor clean

deps:
	$(PHASE) dependencies ./scripts/install-deps

configure: deps
	@$(call start_afresh_for_other_compiler,$(BUILD_DIR),$(COMPILER))
	$(PHASE) configure cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_CXX_COMPILER=$$(command -v $(COMPILER)) -DCMAKE_BUILD_TYPE=Debug -DGN_SANITIZE=$(SANITIZE) -DGN_SHARED_LIBS=ON

build: configure
	$(PHASE) "sanitizer build" cmake --build $(BUILD_DIR) -j $(JOBS)

test:
	@rm -f $(PHASE_TIMES)
	@GN_PHASE_TIMES=$(PHASE_TIMES) $(MAKE) --no-print-directory test-phases; status=$$?; \
		$(PHASE) --report $(PHASE_TIMES); exit $$status

test-phases: build
	rm -rf $(BUILD_DIR)/test-names/*
	cd $(BUILD_DIR) && $(SANITIZER_ENVIRONMENT) $(PHASE) "sanitizer tests" ctest --output-on-failure --no-tests=error -j $(JOBS)
	$(MAKE) test-threads THREAD_TESTS_REFERENCE=$(BUILD_DIR)

test-threads: deps
	@$(call start_afresh_for_other_compiler,$(TSAN_DIR),$(TSAN_COMPILER))
	$(PHASE) "thread-sanitizer build" cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_CXX_COMPILER=$$(command -v $(TSAN_COMPILER)) -DCMAKE_BUILD_TYPE=Debug -DGN_SANITIZE=OFF -DGN_THREAD_SANITIZE=ON -DGN_SHARED_LIBS=ON \
		-DGN_TEST_SELECTION="$(THREAD_TESTS)" -DGN_TEST_EXCLUSION="$(THREAD_TESTS_EXCLUDED)"
	$(PHASE) "thread-sanitizer build" cmake --build $(TSAN_DIR) -j $(JOBS) --target test-programs
	rm -rf $(TSAN_DIR)/test-names/*
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1 $(PHASE) "thread-sanitizer tests" ctest --output-on-failure --no-tests=error -j $(JOBS) \
		-R "$(THREAD_TEST_NAMES)" -E "$(THREAD_TESTS_EXCLUDED)"
	@# Beside a full build whose tests ran, the pass must hold every test that build selects.
	@if [ -n "$(THREAD_TESTS_REFERENCE)" ]; then \
		$(call list_thread_tests,$(THREAD_TESTS_REFERENCE)) > $(TSAN_DIR)/reference-tests.txt; \
		$(call list_thread_tests,$(TSAN_DIR)) | diff -u $(TSAN_DIR)/reference-tests.txt - || { \
			echo "The thread-sanitizer pass lacks tests of $(THREAD_TESTS_REFERENCE): tests/CMakeLists.txt selects their sources wrongly"; \
			exit 1; }; \
	fi

# Benchmarks: our code next to a standard peer, in Release; not part of CI.
bench: deps
	@$(call start_afresh_for_other_compiler,$(BENCH_DIR),$(COMPILER))
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_CXX_COMPILER=$$(command -v $(COMPILER)) -DCMAKE_BUILD_TYPE=Release -DGN_BENCH=ON -DGN_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@# Every program runs; the run fails if any passed one of its limits.
	status=0; for program in $(BENCH_DIR)/bench/*Bench; do $$program || status=1; done; exit $$status

# Fuzzing: every libFuzzer target (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) in its own build folder, all run at once for
# FUZZ_SECONDS each from a copy of its corpus; not part of CI. A finding's
# input is kept under $(FUZZ_DIR)/fuzz-run/NAME/findings/.
fuzz: deps
	@$(call start_afresh_for_other_compiler,$(FUZZ_DIR),clang++)
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=$$(command -v clang++) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
		-DGN_FUZZ=ON -DGN_SANITIZE=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz-targets
	$(SANITIZER_ENVIRONMENT) FUZZ_MIN_EXECUTIONS=$(FUZZ_MIN_EXECUTIONS) FUZZ_JOBS=$(JOBS) ./scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_SECONDS) "$(FUZZ_TARGETS)"

# The instrument, the engine host and the tools beside them, built as a user
# runs them: optimised, no sanitizers, line tables for crash reports, no tests.
run-build: deps
	@$(call start_afresh_for_other_compiler,$(RUN_DIR),$(COMPILER))
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_CXX_COMPILER=$$(command -v $(COMPILER)) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		"-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" -DGN_SANITIZE=OFF -DGN_TESTS=OFF -DGN_SHARED_LIBS=OFF
	cmake --build $(RUN_DIR) -j $(JOBS) --target TesselInstrument Sonavire gnaudiohost gnregisterbank editor-help

# The instrument in GTK; without a display server it says so and fails. On
# its first start the demo soundbank is installed in its preferences.
run: run-build
	$(RUN_DIR)/tools/gnregisterbank "$(RUN_DIR)/Resources/Soundbanks/Demo Basics.tessel"
	$(RUN_DIR)/Orvo/TesselInstrument

# The editor in GTK, built as the instrument is; its preferences, log and
# instance channel are its own ("Sonavire").
run-editor: run-build
	$(RUN_DIR)/Orvo/Sonavire

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(BENCH_DIR) $(FUZZ_DIR) $(RUN_DIR)
