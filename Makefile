# Vorlap: build, run and test entry points. Every target installs what it needs first.
JOBS ?= $(shell nproc)
BUILD ?= build
TSAN_BUILD ?= build-tsan
CROSS_BUILD ?= build-mingw
PREFIX ?= /usr/local
# What build installs first (a set of scripts/install-deps.sh) and whether it builds the
# tests: make build and make run need none of the test packages; test and package say more.
DEPS ?= run
TESTING ?= OFF

.PHONY: deps build run test bench fuzz soak format install uninstall package windows-package

# Everything any target needs.
deps:
	./scripts/install-deps.sh test

build:
	./scripts/install-deps.sh $(DEPS)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=$(TESTING)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./scripts/run-vorlapwin.sh $(BUILD)/bin/VorlapWin

# Native tests, then the threaded tests under ThreadSanitizer, the Debian package, then the
# Windows cross build. The native summary is printed last so that CTest's closing line ends
# the run.
test: DEPS = test
test: TESTING = ON
test: build
	./scripts/test-all.sh $(BUILD) $(TSAN_BUILD) $(CROSS_BUILD)

# The fuzzers for longer than make test gives them (SECONDS each, run side by side).
SECONDS ?= 600
fuzz:
	./scripts/install-deps.sh test
	./scripts/fuzz.sh build-fuzz $(SECONDS)

# Long runs of the real programs in a private network namespace; prints its figures.
soak: DEPS = test
soak: TESTING = ON
soak: build
	./scripts/soak.sh $(BUILD)

# Speed and latency figures; a Release build keeps them representative.
bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build-bench -j $(JOBS)
	./scripts/run-benchmarks.sh build-bench

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The programs, desktop entries, icons, manual pages and the uinput rule under PREFIX
# (DESTDIR is honoured too). Into a prefix the user owns (PREFIX=$HOME/.local) it needs no
# root: it installs no packages, only checks that the build's are there (make deps installs
# them).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last make install of BUILD put there, and the folders it leaves empty.
uninstall:
	cmake -DMANIFEST=$(BUILD)/install_manifest.txt -DPREFIX=$(DESTDIR)$(PREFIX) \
	  -P scripts/uninstall.cmake

# The Debian package, $(BUILD)/vorlap_VERSION_ARCH.deb.
package: DEPS = package
package: build
	cmake --build $(BUILD) --target package

# The Windows installer, $(CROSS_BUILD)/VorlapWin-VERSION-setup.exe (NSIS), from the cross build
# with FLTK and libqrencode built from Debian's source packages.
windows-package:
	./scripts/install-deps.sh windows
	VORLAP_WINE_TESTS=no ./scripts/cross-build.sh $(CROSS_BUILD) -DVORLAP_REQUIRE=VorlapWin
	cmake --build $(CROSS_BUILD) --target windows-package
