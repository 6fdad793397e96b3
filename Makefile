# Two commands set up everything on a fresh Debian machine:
#   make run   - install what is missing, build, start Talvora
#   make test  - install what is missing, build, run every test headless
BUILD_DIR ?= build
BENCH_DIR ?= build-release
JOBS ?= $(shell nproc)
# NAS discovery asks this address; on a real network pass
# NAS_BROADCAST=255.255.255.255 to reach the devices of the local network.
NAS_BROADCAST ?= 127.0.0.1
GENERATOR := Ninja

.PHONY: run test bench build deps configure clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug >/dev/null; \
	fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@TALVORA_NAS_BROADCAST_ADDRESS=$(NAS_BROADCAST) $(BUILD_DIR)/src/talvora

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

bench: deps
	@if [ ! -f $(BENCH_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BENCH_DIR) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null; \
	fi
	@cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; QT_QPA_PLATFORM=offscreen "$$b" || exit 1; done

clean:
	rm -rf $(BUILD_DIR) $(BENCH_DIR)
