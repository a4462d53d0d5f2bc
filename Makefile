# The README's two commands, and a few for developers.
#   make test           install missing packages, build with ASan/UBSan, run every test; then build the
#                       platform, SDK, core and tools with ThreadSanitizer and run their tests; then the fuzzers
#   make run [FILE=..]  install missing packages, build and start the program
#   make bench          build optimised and run the benchmarks
#   make fuzz           run every fuzz target for FUZZ_SECONDS (default 300) each
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 300

.PHONY: deps test tsan run bench build fuzz fuzz-build clean

deps:
	@bash scripts/install-deps

test: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	$(MAKE) --no-print-directory tsan
	$(MAKE) --no-print-directory fuzz-build
	FUZZ_SECONDS=20 ctest --preset fuzz -j $(JOBS)

tsan:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

fuzz-build:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

fuzz: deps fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --preset fuzz -j $(JOBS) --timeout $$(( $(FUZZ_SECONDS) + 120 ))

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	@if [ -x build/release/app/quorvane ]; then \
		build/release/app/quorvane $(FILE); \
	else \
		echo "The desktop application is not built yet; try: build/release/tools/ibtinfo/ibtinfo --header FILE.ibt"; \
		exit 1; \
	fi

bench: build
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

clean:
	rm -rf build
