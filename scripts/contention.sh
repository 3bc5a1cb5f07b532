#!/usr/bin/env bash
# The heavy runs of the lock-contention test, too long for every test pass:
# many host processes show and withdraw one pop at once, with or without
# processes that ask CanShow in a tight loop, and every call must succeed
# and every show be counted. Each run prints its figures (the slowest call
# among them).
#
#   scripts/contention.sh [linux|windows|all]   (all is the default)
#
# linux: 32 writers x 300 shows, then the same with 4 loopers, in build/;
# windows: 8 writers x 200 shows with 4 loopers under Wine, in build-win/.
# Either tree is built first when it is missing.
set -euo pipefail
ZPC_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ZPC_ROOT/scripts/common.sh"
. "$ZPC_ROOT/scripts/wine.sh"
what="${1:-all}"
case "$what" in
  linux | windows | all) ;;
  *) echo "usage: $0 [linux|windows|all]" >&2; exit 2 ;;
esac
filter="--gtest_filter=LockContentionTest.*"

# run LABEL SIZE COMMAND...: one run sized "WRITERS,SHOWS,LOOPERS".
run() {
  local label="$1" size="$2"; shift 2
  echo "== $label: $size (writers, shows each, loopers)"
  ZPC_CONTENTION="$size" "$@" "$filter" | grep -E '^[0-9]+ writers x|^\[  (PASSED|FAILED)'
}

status=0
if [ "$what" != windows ]; then
  zpc_ensure_packages
  [ -x "$ZPC_ROOT/build/bin/zpopctrl_tests" ] || zpc_build plain
  run Linux 32,300,0 "$ZPC_ROOT/build/bin/zpopctrl_tests" || status=1
  run Linux 32,300,4 "$ZPC_ROOT/build/bin/zpopctrl_tests" || status=1
fi
if [ "$what" != linux ]; then
  [ -f "$ZPC_ROOT/build-win/bin/zpopctrl_tests.exe" ] || "$ZPC_ROOT/scripts/windows.sh" build
  zpc_ensure_windows_packages
  zpc_wine_start
  trap zpc_wine_stop EXIT
  run Wine 8,200,4 wine "$ZPC_ROOT/build-win/bin/zpopctrl_tests.exe" || status=1
fi
exit "$status"
