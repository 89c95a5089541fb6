# The two commands of the README (make demo, make test) and the quality builds.
# Every target installs what is missing first, then configures and builds with
# CMake + Ninja.

BUILD     ?= build
WERROR    ?= OFF
JOBS      ?= $(shell nproc)
FUZZTIME  ?= 60
CMAKEFLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLEN_WERROR=$(WERROR)

.PHONY: all deps build demo test sanitize fuzz bench clean

all: build

deps:
	@./scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKEFLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@./scripts/demo.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	@cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DQUORLEN_WERROR=$(WERROR) -DQUORLEN_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && ctest --output-on-failure -j $(JOBS)

fuzz:
	@./scripts/deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORLEN_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@./scripts/fuzz.sh build-fuzz $(FUZZTIME)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz
