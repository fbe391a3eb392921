# SPDX-License-Identifier: ISC
# Two entry points on a fresh Debian machine:
#   make demo    set up, build, and run the round trip on generated audio
#   make check   set up, build, and run the test suite (normal, sanitizer and
#                clang builds; the clang build adds the fuzz harnesses' tests)
#   make check-cross   the suite's fast part on arm64, i386 and s390x under qemu
# and one for day-to-day work:
#   make test    build, and run the quick tests (all but label `slow`) in the normal build
BUILD ?= build
ASAN_BUILD ?= build-asan
CLANG_BUILD ?= build-clang
CROSS_BUILD ?= build-cross
CROSS_ARCHS ?= arm64 i386 s390x
JOBS ?= 2

.PHONY: all setup build demo test check check-normal check-sanitize check-clang check-cross bench install clean

all: build

setup:
	scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	BUILD=$(BUILD) scripts/demo.sh

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE slow

check: check-normal check-sanitize check-clang

check-normal: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

check-sanitize: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

check-clang: setup
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_BUILD_FUZZ=ON
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS)

# Each architecture cross-built with its toolchain file under cmake/, then the
# suite run under qemu-user, less what carries the label `slow`.
check-cross: setup
	scripts/setup-cross.sh
	for arch in $(CROSS_ARCHS); do \
		cmake -S . -B $(CROSS_BUILD)/$$arch -DCMAKE_TOOLCHAIN_FILE=cmake/$$arch.cmake \
			-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_BUILD_BENCH=OFF && \
		cmake --build $(CROSS_BUILD)/$$arch -j $(JOBS) && \
		ctest --test-dir $(CROSS_BUILD)/$$arch --output-on-failure -j $(JOBS) -LE slow || exit 1; \
	done

bench: build
	bench/run.sh

install: build
	cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_BUILD) $(CROSS_BUILD) out
