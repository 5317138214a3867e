# Entry points for a fresh Debian 12 machine. Each target installs what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# The flags CI builds with, so that a developer's build fills the compiler cache CI is served from:
# warnings are errors, and line tables only (-g1) keep backtraces' lines at a fifth less build time.
# Clang with precompiled headers compiles the program and its tests in about half GCC's time.
BUILD_FLAGS = -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DULV_PCH=ON -DULV_WERROR=ON \
              -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O2 -g1 -DNDEBUG'

.PHONY: deps configure build test run bench clean

deps:
	./scripts/install-deps.sh

# A build folder configured with another compiler is configured afresh: CMake's own change of
# compiler drops the options given here.
configure: deps
	@if [ -f $(BUILD_DIR)/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$$' $(BUILD_DIR)/CMakeCache.txt; then \
	  rm -rf $(BUILD_DIR)/CMakeCache.txt $(BUILD_DIR)/CMakeFiles; fi
	cmake -G Ninja -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(BUILD_FLAGS) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Every test ctest lists, its GoogleTest programs run whole in shards (scripts/run-test-programs.sh):
# one process per test spends much of the run starting programs that link Qt. `ctest --test-dir
# build` runs the same tests one process each.
test: build
	./scripts/run-test-programs.sh $(JOBS) --build $(BUILD_DIR)

run: build
	./scripts/run-app.sh $(BUILD_DIR)

bench: build
	./scripts/run-benchmarks.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
