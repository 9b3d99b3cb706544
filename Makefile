# The two commands of a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test bench run sanitize tsan clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@scripts/run-tests $(BUILD_DIR)

bench: build
	@cmake --build $(BUILD_DIR) --target run_benchmarks

run: build
	@echo "The mixer window is not built yet; 'make test' runs what exists."
	@exit 2

sanitize:
	@$(MAKE) test BUILD_DIR=build-asan BUILD_TYPE=RelWithDebInfo CMAKE_FLAGS="-DRVL_SANITIZE=ON -DRVL_BUILD_BENCH=OFF"

tsan:
	@$(MAKE) test BUILD_DIR=build-tsan BUILD_TYPE=RelWithDebInfo CMAKE_FLAGS="-DRVL_TSAN=ON -DRVL_BUILD_BENCH=OFF"

clean:
	@rm -rf build build-asan build-tsan
