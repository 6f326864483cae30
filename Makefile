# The two entry points: `make demo` runs a short demo through the stand-in
# Vyn host; `make test` checks the layout of the C++ files (.clang-format),
# then builds and runs every test, once plainly, once under
# AddressSanitizer and UndefinedBehaviorSanitizer and once built with clang,
# then cross-builds the Windows DLLs and runs their tests under Wine (`make
# windows`). Both install what is missing first. The builds made here treat
# warnings as errors; a build configured by hand only shows them.

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
CLANG_BUILD ?= build-clang
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)

.PHONY: all deps build demo test check-format test-plain test-sanitize test-clang windows bench clean

all: build

deps:
	scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DVYN_WARNINGS_AS_ERRORS=ON

$(SANITIZE_BUILD)/build.ninja:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVYN_SANITIZE=ON -DVYN_WARNINGS_AS_ERRORS=ON

$(CLANG_BUILD)/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B $(CLANG_BUILD) -G Ninja -DVYN_WARNINGS_AS_ERRORS=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	scripts/demo $(BUILD)

test: check-format test-plain test-sanitize test-clang windows

check-format: deps
	scripts/check-format

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

test-clang: deps $(CLANG_BUILD)/build.ninja
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)

windows:
	scripts/test-windows $(WINDOWS_BUILD) $(JOBS) $(BUILD)

bench: build
	$(BUILD)/bench/bench_version $(BUILD)
	$(BUILD)/bench/bench_clone $(BUILD)
	$(BUILD)/bench/bench_lists $(BUILD)
	$(BUILD)/bench/bench_index $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(CLANG_BUILD) $(WINDOWS_BUILD)
