#!/usr/bin/env bash
# Builds and runs every test, each tree and run a preset of CMakePresets.json:
# once plainly, once under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the threaded tests under ThreadSanitizer; then installs the plain build
# and builds the outside consumers against it, and runs every fuzz target for
# a short while; last, builds the 32-bit Windows tree with mingw-w64 and runs
# its tests under Wine.
set -euo pipefail
ZPC_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ZPC_ROOT/scripts/common.sh"
zpc_ensure_packages
# The report page's browser test renders the page in Debian's Chromium.
zpc_offer_packages chromium

echo "== plain build"
zpc_build plain
zpc_test plain

echo "== address and undefined-behaviour sanitizers"
zpc_build asan
zpc_test asan

echo "== thread sanitizer (threaded tests)"
zpc_build tsan
zpc_test tsan

echo "== install and outside consumers"
zpc_test install

echo "== fuzz targets"
"$ZPC_ROOT/scripts/fuzz.sh"

echo "== Windows (mingw-w64 i686, tests under Wine)"
"$ZPC_ROOT/scripts/windows.sh" test
