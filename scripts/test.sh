#!/usr/bin/env bash
# Builds and runs every test: once plainly, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threaded tests under ThreadSanitizer;
# then installs the plain build and builds two outside consumers against it,
# and runs every fuzz target for a short while; last, builds the 32-bit
# Windows tree with mingw-w64 and runs its tests under Wine.
set -euo pipefail
ZPC_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ZPC_ROOT/scripts/common.sh"
zpc_ensure_packages
# The report page's browser test renders the page in Debian's Chromium.
zpc_offer_packages chromium
jobs=$(nproc)

echo "== plain build"
zpc_build "$ZPC_ROOT/build"
ctest --test-dir "$ZPC_ROOT/build" --output-on-failure -j "$jobs"

echo "== address and undefined-behaviour sanitizers"
zpc_build "$ZPC_ROOT/build-asan" -DZPC_SANITIZE=address,undefined -DZPC_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$ZPC_ROOT/build-asan" --output-on-failure -j "$jobs"

echo "== thread sanitizer (threaded tests)"
zpc_build "$ZPC_ROOT/build-tsan" -DZPC_SANITIZE=thread -DZPC_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1 \
  ctest --test-dir "$ZPC_ROOT/build-tsan" --output-on-failure -j "$jobs" -R 'Thread'

echo "== install and outside consumers"
"$ZPC_ROOT/scripts/consumers.sh" "$ZPC_ROOT/build"

echo "== fuzz targets"
"$ZPC_ROOT/scripts/fuzz.sh"

echo "== Windows (mingw-w64 i686, tests under Wine)"
"$ZPC_ROOT/scripts/windows.sh" test
