#!/usr/bin/env bash
# Builds the 32-bit Windows tree (zpopctrl.dll, popctl.exe, zvipcore.dll and
# the tests) with mingw-w64 and runs the tests under Wine.
#
#   scripts/windows.sh build   install what is missing, build build-win
#   scripts/windows.sh test    ... and run its tests under Wine (the default)
#
# TinyXML has no mingw package in Debian: CMake builds it for the target from
# Debian's own tinyxml source package (cmake/tinyxml/).
set -euo pipefail
ZPC_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ZPC_ROOT/scripts/common.sh"
. "$ZPC_ROOT/scripts/wine.sh"
what="${1:-test}"
build="$ZPC_ROOT/build-win"

zpc_ensure_windows_packages

werror=OFF
[ -n "${CI:-}" ] && werror=ON
zpc_step "configure build-win" cmake -S "$ZPC_ROOT" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPC_WERROR=$werror \
  -DCMAKE_TOOLCHAIN_FILE="$ZPC_ROOT/cmake/mingw-w64-i686.cmake" \
  -DZPC_BUILD_BENCH=OFF
zpc_step "build build-win" ninja -C "$build"
[ "$what" = build ] && exit 0

zpc_wine_start
trap zpc_wine_stop EXIT
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
