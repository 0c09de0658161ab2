# The two set-up commands of the README, on a fresh Debian 12 machine:
#   make run    installs what is needed, builds the product (velk-client and
#               its modules, no tests), and starts it in its sandbox network
#   make test   installs what is needed, builds, and runs every test (also
#               under ASan and UBSan, and a short run of every fuzz target)
#   make fuzz   a long run of every fuzz target (FUZZ_SECONDS each)
#   make install  the product under $(DESTDIR)$(PREFIX) (PREFIX=/usr/local):
#               bin/velk-client, lib/velk-client/ (modules, sandbox scripts),
#               the manual page, desktop entry and systemd user unit
#   make deb    the Debian package velk-client_VERSION_ARCH.deb in $(BUILD)/
# With CI set in the environment (CI=true, as on the CI machine) every
# warning is an error (VELK_WERROR); WERROR=ON|OFF chooses it by hand.
BUILD ?= build
ASAN_BUILD ?= $(BUILD)-asan
FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 900
FUZZ_JOBS ?= 2
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
ARGS ?=
WERROR ?= $(if $(filter-out false 0,$(CI)),ON,OFF)
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_WERROR=$(WERROR)

.PHONY: all deps configure build build-asan build-fuzz product run test fuzz bench install deb clean

all: build

# The packages of scripts/install-deps.sh: the profile run for `make run`
# (no test tools, nothing of the art tool), test (everything) otherwise.
DEPS ?= test
deps:
	bash scripts/install-deps.sh $(DEPS)

configure: deps
	$(CONFIGURE)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# velk-client, the page module and the suite's resource module only.
product: configure
	cmake --build $(BUILD) -j$(JOBS) --target product

# The same sources with AddressSanitizer and UndefinedBehaviorSanitizer.
build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELK_SANITIZE=ON -DVELK_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j$(JOBS)

# The fuzz targets, built with clang and libFuzzer.
build-fuzz: deps
	cmake -S fuzz -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DVELK_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j$(JOBS)

run: DEPS = run
run: product
	$(BUILD)/bin/velk-client --sandbox $(ARGS)

test: build build-asan build-fuzz
	bash scripts/run-tests.sh $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)

fuzz: build-fuzz
	bash fuzz/run.sh $(abspath $(FUZZ_BUILD)) $(FUZZ_SECONDS) $(FUZZ_JOBS)

bench: build
	bash scripts/run-bench.sh $(BUILD)

install: product
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

deb: product
	bash scripts/build-deb.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
