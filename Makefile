# The two commands of the README: `make run` and `make test`.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

.PHONY: all build run test bench install sanitize fuzz clean

all: build

$(BUILD)/build.ninja: CMakeLists.txt
	@command -v cmake >/dev/null || { echo "cmake is missing: apt-get install -y cmake ninja-build"; exit 1; }
	@command -v ninja >/dev/null || { echo "ninja is missing: apt-get install -y ninja-build"; exit 1; }
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Builds the program alone (no tests) and starts it with run/ as its folder:
# the data files and PRINTER.PRN live there.
run: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tavro
	mkdir -p run
	cd run && ../$(BUILD)/tavro

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Runs every benchmark program; fails when one of them reports wrong work
# (or, bench_forecast_bench, a figure over its bound).
bench: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@failed=""; for b in $(BUILD)/bench_*; do echo "== $$b"; $$b || failed="$$failed $$b"; done; \
	if [ -n "$$failed" ]; then echo "benchmark programs that failed:$$failed"; exit 1; fi

# The program, stripped, and its manual page, under PREFIX.
install: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tavro
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Tests under AddressSanitizer and UndefinedBehaviorSanitizer, in their own build folder.
sanitize:
	cmake -S . -B build-asan -G Ninja -DTAVRO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets of fuzz/, built by clang in their own folder, each run
# for FUZZ_TIME seconds from the committed seeds (new inputs it finds go to
# build-fuzz/corpus/, a failing input to build-fuzz/crashes/).
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 20
FUZZ_TARGETS = key_decoder picture field_editor

fuzz:
	@command -v clang++ >/dev/null || { echo "clang is missing: apt-get install -y clang libclang-rt-14-dev"; exit 1; }
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DTAVRO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@passed=0; failed=0; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/crashes; \
	  dict=""; [ -f fuzz/$$t.dict ] && dict="-dict=fuzz/$$t.dict"; \
	  echo "== fuzz_$$t for $(FUZZ_TIME) s"; \
	  if $(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_TIME) -timeout=10 $$dict \
	      -artifact_prefix=$(FUZZ_BUILD)/crashes/$$t- \
	      $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t >$(FUZZ_BUILD)/$$t.log 2>&1; then \
	    passed=$$((passed + 1)); grep -a '^Done' $(FUZZ_BUILD)/$$t.log; \
	  else \
	    failed=$$((failed + 1)); tail -n 60 $(FUZZ_BUILD)/$$t.log; \
	  fi; \
	done; \
	echo "fuzz: $$passed passed, $$failed failed"; \
	[ $$failed -eq 0 ]

clean:
	rm -rf $(BUILD) build-asan $(FUZZ_BUILD)
