#!/usr/bin/env bash
# Sets everything up, then builds and runs every test suite: native, under the
# sanitizers, and the 32-bit Windows build under wine; then each fuzz target
# for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

jobs=$(nproc)
export WINEDEBUG=-all
# One wine server for the whole run, so that each test program starts quickly;
# stopped however the run ends.
wineserver -p >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

status=0
for preset in default asan win32; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: tests"
  if ! ctest --preset "$preset" -j "$jobs"; then status=1; fi
done

# The fuzz targets, built with clang and run for about a minute each.
echo "=== fuzz: configure and build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
if ! scripts/run-fuzzers.sh 60; then status=1; fi

echo "=== package: build, install, run and remove the Debian package"
if ! scripts/test-package.sh; then status=1; fi

exit $status
