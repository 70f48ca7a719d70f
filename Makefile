# Set-up, build and test of the kit. `make run` and `make test` do everything on a
# fresh machine, installing missing packages with apt-get.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
APT := DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get

.PHONY: all deps build run test test-plain test-asan install package clean fuzz-deps fuzz-build fuzz fuzz-merge bench-deps bench

all: build

# Packages the build and the tests need.
deps:
	@missing=""; \
	command -v cmake >/dev/null || missing="$$missing cmake"; \
	command -v g++ >/dev/null || missing="$$missing g++"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	command -v chromium >/dev/null || missing="$$missing chromium"; \
	command -v man >/dev/null || missing="$$missing man-db"; \
	command -v dpkg-shlibdeps >/dev/null || missing="$$missing dpkg-dev"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(APT) update && $(APT) install -y $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Writes the sample set (a library with a SYSTEM-like unit and a DEMO unit that uses
# it) with the unit builder and lists DEMO.
run: build
	rm -rf $(BUILD)/sample && $(BUILD)/unitbuilder/mksample $(BUILD)/sample
	cd $(BUILD)/sample && ../upeek /A DEMO

test: test-plain test-asan

test-plain: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTPKIT_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Installs the five programs into $(PREFIX)/bin and their manual pages into
# $(PREFIX)/share/man/man1 (DESTDIR, when set, is put in front of both).
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Builds the Debian package of the kit (the programs and their pages, under /usr) into
# $(BUILD); `dpkg -i $(BUILD)/tpkit_*.deb` installs it.
package: build
	cd $(BUILD) && cpack -G DEB

# Fuzzing: libFuzzer targets of the programs, built with clang in $(FUZZ_BUILD).
# `make fuzz` runs each for FUZZ_TIME seconds, FUZZ_JOBS at once, from its corpus in
# fuzz/corpus/; `make fuzz-merge` adds to those corpora what the runs found that reaches
# code they do not reach yet.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60
FUZZ_JOBS ?= 4

# clang and its libFuzzer, which only the fuzz build needs.
fuzz-deps:
	@missing=""; \
	command -v clang++ >/dev/null || missing="$$missing clang"; \
	echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' | \
	  clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null || missing="$$missing libclang-rt-14-dev"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(APT) update && $(APT) install -y $$missing; \
	fi

fuzz-build: fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DTPKIT_FUZZ=ON -DTPKIT_TESTS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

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

# The build's own tools, valgrind (instruction counts), xxd (a reference) and GNU time
# (peak memory).
bench-deps:
	@missing=""; \
	command -v cmake >/dev/null || missing="$$missing cmake"; \
	command -v g++ >/dev/null || missing="$$missing g++"; \
	[ -f /usr/include/gtest/gtest.h ] || missing="$$missing libgtest-dev"; \
	command -v valgrind >/dev/null || missing="$$missing valgrind"; \
	command -v xxd >/dev/null || missing="$$missing xxd"; \
	[ -x /usr/bin/time ] || missing="$$missing time"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(APT) update && $(APT) install -y $$missing; \
	fi

bench: bench-deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DTPKIT_TESTS=OFF -DTPKIT_BENCH=ON \
	  -DTPKIT_STATIC_RUNTIME=$(BENCH_STATIC_$(BENCH_LINK)) >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bench/run $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD)
