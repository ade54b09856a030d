# The two set-up commands of a fresh Debian machine:
#   make demo   install, build optimised, convert a real scene
#   make test   install, build with AddressSanitizer and UBSan, run every test
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
TEST_DIR ?= build-test
DEMO_OUT ?= $(BUILD_DIR)/demo
FUZZ_SECONDS ?= 60

.PHONY: all deps build test demo clean fuzz

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DFENWIX_TESTS=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DFENWIX_SANITIZE=ON -DFENWIX_WERROR=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g"
	cmake --build $(TEST_DIR) -j $(JOBS)
	scripts/run-tests $(TEST_DIR) $(JOBS)

demo: build
	scripts/demo $(BUILD_DIR)

# libFuzzer targets of every reader, FUZZ_SECONDS each (not part of test).
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) fuzz/run

clean:
	rm -rf $(BUILD_DIR) $(TEST_DIR)
