# The two commands of the README. Both install the Debian packages of packages.txt
# that are missing, configure and build.
#   make run [ARGS=<folder or file>]   release build, then start kovelta
#   make test                          sanitizer build, then every test
SHELL := /bin/bash
JOBS ?= $(shell nproc)
ARGS ?=
# make fuzz: the targets it runs after building them (FUZZ= only builds), and for how long each.
FUZZ ?= xml_parser_fuzz detect_fuzz jsonl_fuzz pdf_join_fuzz pdf_outline_fuzz word_answer_fuzz
FUZZ_TIME ?= 600
RELEASE_DIR := build/release
TEST_DIR := build/test

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: run test deps build-release build-test bench fuzz clean

deps:
	@bash scripts/install-deps.sh

build-release: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVELTA_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target kovelta

run: build-release
	$(RELEASE_DIR)/src/kovelta $(ARGS)

build-test: deps
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKOVELTA_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build $(TEST_DIR) -j $(JOBS)

test: build-test
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest -j $(JOBS) --output-on-failure --timeout 300

# Peer tools that only the benchmarks compare against come from a list of their own. After the
# build, the comparisons of BENCH run one after another, each printing its figures beside its peer's
# and the machine's load when it starts; `make bench BENCH=` only builds.
BENCH ?= word_bench report_bench xslt_bench highlight_bench filelist_bench store_bench fileview_bench \
	print_bench pdfjoin_bench htmlpdf_bench pane_bench
bench: deps
	@bash scripts/install-deps.sh bench/packages.txt
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOVELTA_TESTS=OFF -DKOVELTA_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@set -e; for b in $(BENCH); do \
	  echo "== $$b (load average $$(cut -d' ' -f1-3 /proc/loadavg))"; build/bench/bench/$$b; done

fuzz: deps
	@bash scripts/install-deps.sh fuzz/packages.txt
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKOVELTA_TESTS=OFF -DKOVELTA_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	@bash scripts/run-fuzz.sh $(FUZZ_TIME) 3 $(FUZZ)

clean:
	rm -rf build
