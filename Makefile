# Vorlap: build, run and test entry points. Every target installs what it needs first.
JOBS ?= $(shell nproc)
BUILD ?= build
TSAN_BUILD ?= build-tsan
CROSS_BUILD ?= build-mingw

.PHONY: deps build run test bench format

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run-vorlapwin.sh $(BUILD)/bin/VorlapWin

# Native tests, then the threaded tests under ThreadSanitizer, then the Windows cross build.
# The native summary is printed last so that CTest's closing line ends the run.
test: build
	./scripts/test-all.sh $(BUILD) $(TSAN_BUILD) $(CROSS_BUILD)

# Speed and latency figures; a Release build keeps them representative.
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	./scripts/run-benchmarks.sh build-bench

format:
	find protocol cli win unix tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i
