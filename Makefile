# Front door: `make run`, `make test`, `make bench`, `make fuzz`, `make deb`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
DEMO_HOME ?= demo-home
PORT ?= 8080
FUZZ_SECONDS ?= 60

RELEASE_DIR := build/release
TEST_DIR := build/test
FUZZ_DIR := build/fuzz

.PHONY: run test bench fuzz deb deps release test-build demo clean

deps:
	@scripts/install-deps.sh

release: deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARZEL_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)

demo: release
	@scripts/make-demo.sh $(DEMO_HOME) $(PORT) $(RELEASE_DIR)

run: demo
	exec $(RELEASE_DIR)/QuarzelSrv --home $(DEMO_HOME)

test-build: deps
	@cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARZEL_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

test: test-build
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

fuzz: deps
	@CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARZEL_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)
	scripts/run-fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

# The Debian package from the release build, in build/deb/.
deb: release
	@rm -rf build/deb
	cpack --config $(RELEASE_DIR)/CPackConfig.cmake -B $(CURDIR)/build/deb
	@rm -rf build/deb/_CPack_Packages
	@ls build/deb/*.deb

bench: release
	bench/run.sh $(RELEASE_DIR)

clean:
	rm -rf build
