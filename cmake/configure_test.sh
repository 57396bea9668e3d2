#!/usr/bin/env bash
# configure_test.sh SOURCE_DIR GENERATOR: configures the project as a machine
# without the test libraries would (GTest and benchmark hidden from CMake)
# with BUILD_TESTING off and no build type, and checks that this works, that
# the build is optimised, that no test is defined, and that the programs and
# the spool files are still there to build.
set -euo pipefail
source=$1
generator=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake -S "$source" -B "$scratch" -G "$generator" -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  >"$scratch.log" 2>&1 || { cat "$scratch.log"; rm -f "$scratch.log"; fail "configure"; }
rm -f "$scratch.log"
grep -q '^CMAKE_BUILD_TYPE:STRING=RelWithDebInfo$' "$scratch/CMakeCache.txt" || fail "build type"
(cd "$scratch" && ctest -N) | grep -q 'Total Tests: 0' || fail "tests defined"
targets=$(cmake --build "$scratch" --target help)
for t in programs svcprog pxsend_tool vprinter_tool spool_files; do
  grep -q "^$t:" <<<"$targets" || fail "no target $t"
done
if grep -q "_test:\|_bench:" <<<"$targets"; then fail "test or benchmark targets defined"; fi
# What `make run` builds resolves without them (a dry run).
cmake --build "$scratch" --target programs -- -n >/dev/null || fail "programs do not resolve"
echo "configure without the test libraries ok"
