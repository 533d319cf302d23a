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

# Builds the program alone (no tests) and starts it with run/ as its folder:
# the data files and PRINTER.PRN live there.
run: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tavro
	mkdir -p run
	cd run && ../$(BUILD)/tavro

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench_*; do echo "== $$b"; $$b; done

# The program, stripped, and its manual page, under PREFIX.
install: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target tavro
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

# Tests under AddressSanitizer and UndefinedBehaviorSanitizer, in their own build folder.
sanitize:
	cmake -S . -B build-asan -G Ninja -DTAVRO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan
