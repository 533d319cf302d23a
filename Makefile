# The two commands of the README: `make run` and `make test`.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

.PHONY: all build run test bench install sanitize clean

all: build

$(BUILD)/build.ninja: CMakeLists.txt
	@command -v cmake >/dev/null || { echo "cmake is missing: apt-get install -y cmake ninja-build"; exit 1; }
	@command -v ninja >/dev/null || { echo "ninja is missing: apt-get install -y ninja-build"; exit 1; }
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Starts the program with run/ as its folder: the data files and PRINTER.PRN live there.
run: build
	mkdir -p run
	cd run && ../$(BUILD)/tavro

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Runs every benchmark program; fails when one of them reports wrong work.
bench: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@failed=""; for b in $(BUILD)/bench_*; do echo "== $$b"; $$b || failed="$$failed $$b"; done; \
	if [ -n "$$failed" ]; then echo "wrong work reported by:$$failed"; exit 1; fi

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Tests under AddressSanitizer and UndefinedBehaviorSanitizer, in their own build folder.
sanitize:
	cmake -S . -B build-asan -G Ninja -DTAVRO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan
