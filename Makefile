# The two commands of the README (make demo, make test) and the quality builds.
# Every target installs what is missing first, then configures and builds with
# CMake + Ninja.

BUILD     ?= build
# The tree builds without warnings; demo, test and CI share one setting so
# that switching between them never reconfigures (and rebuilds) the tree.
WERROR    ?= ON
JOBS      ?= $(shell nproc)
FUZZTIME  ?= 60
CMAKEFLAGS = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLEN_WERROR=$(WERROR)

.PHONY: all deps configure build demo test sanitize tsan fuzz bench install clean

PREFIX    ?= /usr/local

all: build

deps:
	@./scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKEFLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target demo_programs
	@./scripts/demo.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

sanitize: deps
	@cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DQUORLEN_WERROR=$(WERROR) -DQUORLEN_SANITIZE=ON -DQUORLEN_TEST_TIMEOUT=600 >/dev/null
	@LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp cmake --build build-sanitize -j $(JOBS)
	@cd build-sanitize && LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp ctest --output-on-failure -j $(JOBS)

# Every test under ThreadSanitizer: the driver's pipeline, the language
# monitor, the kernel objects and the print host all start threads, and a
# test that starts none costs little.
tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORLEN_WERROR=$(WERROR) -DQUORLEN_TSAN=ON -DQUORLEN_TEST_TIMEOUT=900 >/dev/null
	@TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp" cmake --build build-tsan -j $(JOBS)
	@cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS)

fuzz:
	@./scripts/deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORLEN_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@./scripts/fuzz.sh build-fuzz $(FUZZTIME)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# The command and the deliverables under PREFIX (bin/, lib/quorlen/).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-sanitize build-tsan build-fuzz
