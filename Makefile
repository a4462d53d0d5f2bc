# The README's two commands, and a few for developers.
#   make test           install missing packages, build with ASan/UBSan, run every test
#   make run [FILE=..]  install missing packages, build and start the program
#   make bench          build optimised and run the benchmarks
JOBS ?= $(shell nproc)

.PHONY: deps test run bench build clean

deps:
	@bash scripts/install-deps

test: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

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
