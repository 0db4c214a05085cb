# Entry points for a fresh Debian 12 machine: `make run` and `make test`.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
JOBS ?= 2
# Seconds per fuzz target: the check in `make test`, and `make fuzz`.
FUZZ_CHECK_SECONDS ?= 60
FUZZ_SECONDS ?= 600

.PHONY: deps deps-run deps-windows deps-installer configure build run test test-sanitize fuzz-build fuzz-check fuzz windows run-windows test-windows bench package clean

# What each use needs, and no more: `make run` installs no cross compiler, Wine or test tool.
deps:
	scripts/install-deps test
deps-run:
	scripts/install-deps run
deps-windows:
	scripts/install-deps windows
deps-installer:
	scripts/install-deps installer

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVARION_TESTS=ON

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# The same build folder as the tests', configured without them (they come back with `make test`).
run: deps-run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVARION_TESTS=OFF
	cmake --build $(BUILD) -j$(JOBS) --target zelvarion
	scripts/run-shell $(BUILD)/src/zelvarion

# Every test on the normal build, then again on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, then the Windows program under Wine, then a short run of every
# fuzz target.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)
	$(MAKE) test-sanitize
	$(MAKE) test-windows
	$(MAKE) fuzz-check

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZELVARION_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j$(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j$(JOBS)

# The fuzz targets (docs/fuzzing.md): the portable core alone, instrumented for AFL++.
fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DZELVARION_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_targets

fuzz-check: fuzz-build
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_CHECK_SECONDS)

fuzz: fuzz-build
	scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# zelvarion.exe and its resources, cross-built with mingw-w64, in $(WINDOWS_BUILD)/src; beside
# it the stand-in runtime its tests start. Configured once: CMake reads a toolchain file only
# when it makes a build folder, and the build configures again by itself when a CMake file
# changes, so a build of a built tree does nothing.
windows: deps-windows $(WINDOWS_BUILD)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)

$(WINDOWS_BUILD)/CMakeCache.txt: | deps-windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake

# The Windows program under Wine, its web view played by the stand-in runtime with Chromium
# behind it, on a virtual display when there is none.
run-windows: windows
	scripts/run-windows $(WINDOWS_BUILD)

# The installer, $(WINDOWS_BUILD)/zelvarion-VERSION-x64.msi, of the version in CMakeLists.txt.
# Read when the recipe runs, after `windows` has configured the build folder.
windows_version = $(shell sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(WINDOWS_BUILD)/CMakeCache.txt)
windows-package: deps-installer windows
	scripts/build-msi $(WINDOWS_BUILD)/src $(windows_version) \
		$(WINDOWS_BUILD)/zelvarion-$(windows_version)-x64.msi

# The installer's tables by Windows Installer's validation rules; the program's start-up under
# Wine, in a private network namespace and on a virtual display (for the question box), what
# the executable carries, and the installer.
test-windows: windows-package
	/usr/bin/python3 tests/windows/msi_rules.py $(WINDOWS_BUILD)/zelvarion-$(windows_version)-x64.msi
	ZELVARION_WINDOWS_BUILD=$(abspath $(WINDOWS_BUILD)) tests/run-isolated tests/run-with-display \
		/usr/bin/python3 -m pytest -p no:cacheprovider -q -rs tests/windows

# The shell against the bare web engine, alternately, on a virtual display in a private network
# namespace; then module Shell's streaming rate and the start-up until the window is assembled.
# Never part of `make test`. BENCH_RUNS sets the runs of each side.
BENCH_RUNS ?= 5
bench: build
	tests/run-isolated tests/run-with-display /usr/bin/python3 bench/suite.py \
		$(BUILD)/bench/bare_engine $(BUILD)/src/zelvarion-test-pages $(BENCH_RUNS)
	tests/run-isolated tests/run-with-display /usr/bin/python3 bench/shell_stream.py \
		$(BUILD)/src/zelvarion-test-pages 1
	tests/run-isolated tests/run-with-display /usr/bin/python3 bench/payload_memory.py \
		$(BUILD)/bench/bare_engine $(BUILD)/src/zelvarion-test-pages 3
	tests/run-isolated /usr/bin/python3 bench/startup_to_ui.py $(BUILD)/src/zelvarion 20
	tests/run-isolated tests/run-with-display /usr/bin/python3 bench/startup_phases.py \
		$(BUILD)/bench/bare_engine $(BUILD)/src/zelvarion-test-pages $(BUILD)/bench/libstartup_marks.so 9
	tests/run-isolated tests/run-with-display /usr/bin/python3 bench/round_trip_costs.py \
		$(BUILD)/bench/bare_engine $(BUILD)/src/zelvarion-test-pages 3
	tests/run-isolated tests/run-with-display /usr/bin/python3 bench/download_rate.py \
		$(BUILD)/src/zelvarion $(BUILD)/bench/libloop_heartbeat.so 5
	tests/run-isolated tests/run-with-display /usr/bin/python3 bench/children_load.py \
		$(BUILD)/src/zelvarion-test-pages 3
	tests/run-isolated tests/run-with-display /usr/bin/python3 bench/race_screen.py \
		$(BUILD)/bench/bare_engine $(BUILD)/src/zelvarion 7
	tests/run-isolated tests/run-with-display /usr/bin/python3 bench/round_trip_instructions.py \
		$(BUILD)/bench/bare_engine $(BUILD)/src/zelvarion-test-pages

# The Debian package, in $(BUILD)/package.
package: build
	cd $(BUILD) && cpack

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
