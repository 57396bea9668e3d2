# Thin wrapper over the CMake presets (CMakePresets.json) and Ninja.  Every
# target works on a fresh clone of a fresh Debian machine that has git and
# make: the packages it needs are installed first (through sudo when not
# root), and named; with neither root nor sudo, it prints the apt-get line
# to run as root and stops.
#
#   make run     builds the programs and the spool files only, starts svcprog
#   make test    builds everything and runs every test         (build/)
#   make asan    the tests under ASan and UBSan, clang          (build-asan/)
#   make fuzz    every fuzz target for FUZZ_SECONDS each        (build-asan/)
#                (asan-build and fuzz-build: the builds alone)
#   make deb     the Debian package svcprog_VERSION_ARCH.deb    (debian/, built in a scratch copy)
#   make bench   the benchmarks
#   make docs    the pictures of docs/reading-check-patterns.md, made again

JOBS         ?= $(shell nproc)
FUZZ_SECONDS ?= 60
SUDO         := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# What each step needs from Debian (git and make come before any of it).
# The package is built by debhelper; its build dependencies are those of
# debian/control, and the package test (in `make test`) builds it too.
RUN_PACKAGES  := cmake ninja-build g++ libpng-dev libncurses-dev nlohmann-json3-dev
DEB_PACKAGES  := build-essential debhelper
TEST_PACKAGES := $(RUN_PACKAGES) $(DEB_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev \
                 tmux file lintian chromium
ASAN_PACKAGES := clang-14 libclang-rt-14-dev

# $(call install_missing,PACKAGES): installs those of PACKAGES that are not
# installed, saying which.  Without root and without sudo it says what to
# run as root, and stops.
define install_missing
@missing=""; for p in $(1); do \
  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
done; \
if [ -n "$$missing" ]; then \
  if [ -n "$(SUDO)" ] && ! command -v $(SUDO) >/dev/null; then \
    echo "Missing Debian packages:$$missing; there is no sudo here. As root, run:" >&2; \
    echo "    apt-get update && apt-get install -y$$missing" >&2; \
    echo "then run make again." >&2; \
    exit 1; \
  fi; \
  echo "Installing missing Debian packages:$$missing"; \
  $(SUDO) apt-get update -qq && \
  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
fi
endef

# The build dependencies of debian/control that are missing, by name (after
# DEB_PACKAGES, which bring dpkg-checkbuilddeps).
UNMET_BUILD_DEPS = $$(dpkg-checkbuilddeps 2>&1 | sed -n 's/.*Unmet build dependencies: //p' | \
                      sed 's/([^)]*)//g; s/:[a-z]*//g')

# The test libraries are looked for only when the build has its tests.
HAVE_TEST_LIBS = $(shell dpkg-query -W -f='$${Status}\n' libgtest-dev libgmock-dev libbenchmark-dev \
                   2>/dev/null | grep -c "ok installed" | sed 's/^3$$/ON/; s/^[0-9]*$$/OFF/')

.PHONY: all deps deps-run deps-test deps-asan deps-deb configure programs build run test \
        asan asan-build fuzz fuzz-build deb bench docs install clean

all: build

deps: deps-test deps-asan
deps-run:
	$(call install_missing,$(RUN_PACKAGES))
deps-test:
	$(call install_missing,$(TEST_PACKAGES))
	$(call install_missing,$(UNMET_BUILD_DEPS))
deps-asan: deps-test
	$(call install_missing,$(ASAN_PACKAGES))
deps-deb:
	$(call install_missing,$(DEB_PACKAGES))
	$(call install_missing,$(UNMET_BUILD_DEPS))

# build/ as `make run` leaves it, with its tests when the libraries are there.
build/build.ninja: | deps-run
	cmake --preset dev -DBUILD_TESTING=$(HAVE_TEST_LIBS)

configure: build/build.ninja

programs: build/build.ninja
	cmake --build --preset programs -j $(JOBS)

run: programs
	build/bin/svcprog

# The tests need build/ configured with them.
build: deps-test
	@grep -qs '^BUILD_TESTING:BOOL=ON' build/CMakeCache.txt || cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

test: build
	ctest --preset dev -j $(JOBS)

# build-asan/ configured by the preset, afresh where an older one was
# configured for GCC without the fuzz targets (its cache would hold the
# other compiler).
ASAN_CONFIGURE = @grep -qs '^SVC_FUZZ:BOOL=ON' build-asan/CMakeCache.txt || cmake --preset asan --fresh

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# built by clang, in the build that has the fuzz targets too.
asan: asan-build
	ctest --preset asan -j $(JOBS)
asan-build: deps-asan
	$(ASAN_CONFIGURE)
	cmake --build --preset asan -j $(JOBS)

# Every fuzz target, FUZZ_SECONDS each, from its seed corpus (what the run
# finds stays in build-asan/corpus/); JOBS of them at once, each on a core.
# fuzz-build builds the fuzz targets alone, in the sanitizer build.
fuzz: fuzz-build
	FUZZ_JOBS=$(JOBS) fuzz/run build-asan $(FUZZ_SECONDS)
fuzz-build: deps-asan
	$(ASAN_CONFIGURE)
	cmake --build --preset fuzz -j $(JOBS)

# The Debian package: dpkg-buildpackage over debian/, on a scratch copy of
# the tree (packaging/build-deb), the .deb copied here.
deb: deps-deb
	JOBS=$(JOBS) packaging/build-deb .

bench: build
	@for b in build/bench/*; do [ -x "$$b" ] && "$$b"; done

# The guide's pictures, printed by svcprog on scratch virtual printers (driven
# in tmux) and cut out with vprinter view; the test
# docs.PicturesAreWhatThePrinterDraws finds them unchanged.
docs: programs
	$(call install_missing,tmux)
	rm -rf build/pictures
	docs/make-pictures.sh build/bin build/pictures
	rm -f docs/pictures/*.png
	mkdir -p docs/pictures && cp build/pictures/*.png docs/pictures/

install: programs
	cmake --install build $(if $(PREFIX),--prefix $(PREFIX))

# (build-fuzz/ is where the fuzz targets were built before the sanitizer
# build took them in.)
clean:
	rm -rf build build-asan build-fuzz build-ci svcprog_*.deb build-deb.log
