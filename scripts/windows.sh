#!/usr/bin/env bash
# Builds the 32-bit Windows tree (zpopctrl.dll, popctl.exe, zvipcore.dll and
# the tests) with mingw-w64 and runs the tests under Wine: the windows preset
# of CMakePresets.json, which also builds TinyXML for the target from
# Debian's source package.
#
#   scripts/windows.sh build   install what is missing, build build-win
#   scripts/windows.sh test    ... and run its tests under Wine (the default)
set -euo pipefail
ZPC_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ZPC_ROOT/scripts/common.sh"
. "$ZPC_ROOT/scripts/wine.sh"
what="${1:-test}"

zpc_ensure_windows_packages
zpc_build windows
[ "$what" = build ] && exit 0

zpc_wine_start
trap zpc_wine_stop EXIT
zpc_test windows
