# The two commands of a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer

.PHONY: all deps configure build test stress bench run sanitize tsan fuzz mutants format format-check clean

# The program opens a window, so `make run` refuses at once, in one line, without a display.
ifneq ($(filter run,$(MAKECMDGOALS)),)
ifeq ($(DISPLAY),)
$(error make run needs a display, and DISPLAY is not set)
endif
endif

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@scripts/check-layers
	@scripts/check-format
	@scripts/run-tests $(BUILD_DIR)

# The same test run with 15 busy loops beside it, as on a loaded CI machine; prints its time.
stress: build
	@scripts/stress $(BUILD_DIR)

bench: build
	@cmake --build $(BUILD_DIR) --target run_benchmarks

run: build
	@$(BUILD_DIR)/Ravelinthorpe

sanitize:
	@$(MAKE) test BUILD_DIR=build-asan BUILD_TYPE=RelWithDebInfo CMAKE_FLAGS="-DRVL_SANITIZE=ON -DRVL_BUILD_BENCH=OFF"

# Every planted fault of tests/mutants must make the tests it names fail (build-mutants).
mutants: deps
	@scripts/check-mutants

# The layout of every C++ file is what .clang-format makes of it.
format-check: deps
	@scripts/check-format

format: deps
	@scripts/check-format --fix

tsan:
	@$(MAKE) test BUILD_DIR=build-tsan BUILD_TYPE=RelWithDebInfo CMAKE_FLAGS="-DRVL_TSAN=ON -DRVL_BUILD_BENCH=OFF"

# Fuzzes every reader of outside input for FUZZ_SECONDS seconds per target with libFuzzer:
# state files and the strict XML gate, both project families, the plug-in library and host
# files with the legacy import, control lines, release descriptions, music and pad files, the
# hand-off and the probes' settings; new inputs go to $(FUZZ_DIR)/*corpus, crashes to
# $(FUZZ_DIR)/artifacts.
fuzz:
	@scripts/install-deps fuzz
	@cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		"-DCMAKE_C_FLAGS=$(FUZZ_FLAGS)" "-DCMAKE_CXX_FLAGS=$(FUZZ_FLAGS)" \
		-DRVL_FUZZ=ON -DRVL_BUILD_TESTS=OFF -DRVL_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target storage_fuzz project_fuzz library_fuzz
	@mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/project-corpus $(FUZZ_DIR)/library-corpus $(FUZZ_DIR)/artifacts
	@$(FUZZ_DIR)/storage_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_DIR)/artifacts/ $(FUZZ_DIR)/corpus storage/fuzz/corpus
	@$(FUZZ_DIR)/project_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=262144 -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_DIR)/artifacts/project- $(FUZZ_DIR)/project-corpus storage/fuzz/project-corpus
	@$(FUZZ_DIR)/library_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=262144 -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_DIR)/artifacts/library- $(FUZZ_DIR)/library-corpus plugins/fuzz/corpus
	@# The JSON that comes from outside: control socket lines and the release description.
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target control_line_fuzz release_fuzz
	@mkdir -p $(FUZZ_DIR)/control-corpus $(FUZZ_DIR)/release-corpus
	@$(FUZZ_DIR)/control_line_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_DIR)/artifacts/control- $(FUZZ_DIR)/control-corpus ui/main/fuzz/control-corpus
	@$(FUZZ_DIR)/release_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=524288 -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_DIR)/artifacts/release- $(FUZZ_DIR)/release-corpus ui/settings/fuzz/release-corpus
	@# The music and pad decoders: every format the media engine opens.
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target media_fuzz
	@mkdir -p $(FUZZ_DIR)/media-corpus
	@$(FUZZ_DIR)/media_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=30 -max_len=65536 -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_DIR)/artifacts/media- $(FUZZ_DIR)/media-corpus media/fuzz/corpus
	@# The single-instance socket's hand-off and the probes' settings file.
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target handover_fuzz probe_settings_fuzz
	@mkdir -p $(FUZZ_DIR)/handover-corpus $(FUZZ_DIR)/probe-settings-corpus $(FUZZ_DIR)/artifacts
	@$(FUZZ_DIR)/handover_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=70000 -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_DIR)/artifacts/handover- $(FUZZ_DIR)/handover-corpus app/fuzz/handover-corpus
	@$(FUZZ_DIR)/probe_settings_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=140000 -print_final_stats=1 \
		-artifact_prefix=$(FUZZ_DIR)/artifacts/probe-settings- $(FUZZ_DIR)/probe-settings-corpus app/fuzz/probe-settings-corpus

clean:
	@rm -rf build build-asan build-tsan build-fuzz build-mutants
