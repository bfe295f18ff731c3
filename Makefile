# Vorlap: build, run and test entry points. Every target installs what it needs first.
JOBS ?= $(shell nproc)
BUILD ?= build
TSAN_BUILD ?= build-tsan
CROSS_BUILD ?= build-mingw
PREFIX ?= /usr/local
# The tests are built by make test only: make build and make run need none of the test
# packages.
TESTING ?= OFF

.PHONY: deps deps-run deps-package build run test bench format install package

# Everything any target needs.
deps:
	./scripts/install-deps.sh test

deps-run:
	./scripts/install-deps.sh run

deps-package:
	./scripts/install-deps.sh package

build: deps-run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(TESTING)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run-vorlapwin.sh $(BUILD)/bin/VorlapWin

# Native tests, then the threaded tests under ThreadSanitizer, the Debian package, then the
# Windows cross build. The native summary is printed last so that CTest's closing line ends
# the run.
test: TESTING = ON
test: deps build
	./scripts/test-all.sh $(BUILD) $(TSAN_BUILD) $(CROSS_BUILD)

# Speed and latency figures; a Release build keeps them representative.
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	./scripts/run-benchmarks.sh build-bench

format:
	find protocol win unix tests bench desktop -name '*.cpp' -o -name '*.h' | xargs clang-format -i

# The programs, desktop entries, icons, manual pages and the uinput rule under PREFIX
# (DESTDIR is honoured too).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/vorlap_VERSION_ARCH.deb.
package: deps-package build
	cmake --build $(BUILD) --target package
