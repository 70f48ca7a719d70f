# Set-up, build and test of the kit. `make run` and `make test` do everything on a
# fresh machine, installing missing packages with apt-get: each target installs only
# what it needs.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
APT := $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get

.PHONY: all build-deps test-deps package-deps build run test test-plain test-asan \
  install package clean fuzz-deps fuzz-build fuzz fuzz-merge bench-deps bench

all: build

# Packages, each as package:probe, the probe being a command the package puts on PATH
# or, when it starts with "/", a file it installs (a pattern: any match will do).
#
# The build: the compiler, CMake, GoogleTest, since the build compiles the tests, and
# Zydis, the decoder of the disassembler.
BUILD_PACKAGES := cmake:cmake g++:g++ make:make libgtest-dev:/usr/include/gtest/gtest.h \
  libzydis-dev:/usr/include/Zydis/Zydis.h
# The Debian package: dpkg-shlibdeps for its dependencies and `file`, which CPack's DEB
# generator runs on every file it packs.
PACKAGE_PACKAGES := dpkg-dev:dpkg-shlibdeps file:file
# The test suite besides the build: the package it builds, man and groff for the manual
# pages, Chromium for the HTML that notehtml writes, objdump (binutils) for the
# disassembler's agreement with an independent one. A program whose tests need another
# tool adds its package here: unitsrc's sources are compiled with Free Pascal and its
# units read back with ppudump, and judged by the real Turbo Pascal compiler of
# ../shared/tools, which runs under DOSBox; its JSON documents are checked against their
# schema; the assembler of binutils takes the listing's instruction texts back.
TEST_PACKAGES := $(PACKAGE_PACKAGES) \
  fp-compiler:fpc \
  fp-utils:ppudump \
  dosbox:dosbox \
  python3-jsonschema:/usr/lib/python3/dist-packages/jsonschema/__init__.py \
  man-db:man \
  groff-base:groff \
  chromium:chromium \
  binutils:objdump

# $(call install-missing,package:probe ...) installs with apt-get the packages whose
# probe is not there.
define install-missing
@missing=""; \
for pair in $(1); do \
  package=$${pair%%:*}; probe=$${pair#*:}; \
  case $$probe in \
    /*) set -- $$probe; [ -e "$$1" ] ;; \
    *) command -v "$$probe" >/dev/null ;; \
  esac || missing="$$missing $$package"; \
done; \
if [ -n "$$missing" ]; then \
  echo "Installing:$$missing"; \
  $(APT) update && $(APT) install -y $$missing; \
fi
endef

# $(call cmake-build,folder,options) configures the kit in folder and builds it. The
# packages come first: the configuration looks for dpkg-shlibdeps.
define cmake-build
cmake -S . -B $(1) $(2) >/dev/null
cmake --build $(1) -j $(JOBS)
endef

build-deps:
	$(call install-missing,$(BUILD_PACKAGES))

package-deps: build-deps
	$(call install-missing,$(PACKAGE_PACKAGES))

test-deps: build-deps
	$(call install-missing,$(TEST_PACKAGES))

build: build-deps
	$(call cmake-build,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)

# Writes the sample set (a library with a SYSTEM-like unit and a DEMO unit that uses
# it) with the unit builder and lists DEMO.
run: build
	rm -rf $(BUILD)/sample && $(BUILD)/unitbuilder/mksample $(BUILD)/sample
	cd $(BUILD)/sample && ../upeek /A DEMO

test: test-plain test-asan

test-plain: test-deps
	$(call cmake-build,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: test-deps
	$(call cmake-build,$(ASAN_BUILD),-DCMAKE_BUILD_TYPE=Debug -DTPKIT_SANITIZE=ON)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Installs the five programs into $(PREFIX)/bin and their manual pages into
# $(PREFIX)/share/man/man1 (DESTDIR, when set, is put in front of both).
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Builds the Debian package of the kit (the programs and their pages, under /usr) into
# $(BUILD); `dpkg -i $(BUILD)/tpkit_*.deb` installs it.
package: package-deps
	$(call cmake-build,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cd $(BUILD) && cpack -G DEB

# Fuzzing: libFuzzer targets of the programs, built with clang in $(FUZZ_BUILD).
# `make fuzz` runs each for FUZZ_TIME seconds, FUZZ_JOBS at once, from its corpus in
# fuzz/corpus/; `make fuzz-merge` adds to those corpora what the runs found that reaches
# code they do not reach yet.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 4

# clang and its libFuzzer, which only the fuzz build needs.
fuzz-deps: build-deps
	$(call install-missing,clang:clang++ \
	  libclang-rt-14-dev:/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a)

fuzz-build: fuzz-deps
	$(call cmake-build,$(FUZZ_BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTPKIT_FUZZ=ON -DTPKIT_TESTS=OFF)

fuzz: fuzz-build
	fuzz/run.sh run $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_JOBS)

fuzz-merge: fuzz-build
	fuzz/run.sh merge $(FUZZ_BUILD)

# Benchmarks: optimised programs and the input generators in $(BENCH_BUILD); bench/run
# writes the inputs there, measures and prints each figure beside its reference.
# The programs link the C++ runtime in, as `make build` links them; BENCH_LINK=shared
# measures them with its shared library instead, which costs every run about 1.6
# million instructions and 1.4 MB to load.
BENCH_BUILD ?= build-bench
BENCH_LINK ?= static
BENCH_STATIC_static := ON
BENCH_STATIC_shared := OFF

# Valgrind (instruction counts), xxd and objdump (references) and GNU time (peak memory).
bench-deps: build-deps
	$(call install-missing,valgrind:valgrind xxd:xxd time:/usr/bin/time binutils:objdump)

bench: bench-deps
	$(call cmake-build,$(BENCH_BUILD),-DCMAKE_BUILD_TYPE=Release -DTPKIT_TESTS=OFF -DTPKIT_BENCH=ON \
	  -DTPKIT_STATIC_RUNTIME=$(BENCH_STATIC_$(BENCH_LINK)))
	bench/run $(BENCH_BUILD)

# Every build folder the targets make: the usual ones and, when given on the command
# line, the folders named instead.
clean:
	rm -rf $(sort build build-asan build-bench build-fuzz $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD))
