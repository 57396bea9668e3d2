# Thin wrapper over CMake + Ninja.  `make run` and `make test` work on a fresh
# clone of a fresh Debian machine: missing packages are installed first.

BUILD    ?= build
ASAN     ?= build-asan
PACKAGES := cmake ninja-build g++ make libgtest-dev libgmock-dev \
            libbenchmark-dev libpng-dev libncurses-dev tmux
SUDO     := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps configure build run test asan bench install clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing Debian packages:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD)

run: build
	$(BUILD)/bin/svcprog

test: build
	cd $(BUILD) && ctest --output-on-failure -j$$(nproc)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSVC_SANITIZE=ON -DSVC_BENCHMARKS=OFF
	cmake --build $(ASAN)
	cd $(ASAN) && ctest --output-on-failure -j$$(nproc)

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b"; done

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(ASAN)
