#!/usr/bin/env bash
# Builds the 32-bit Windows tree (zpopctrl.dll, popctl.exe, zvipcore.dll and
# the tests) with mingw-w64 and runs the tests under Wine.
#
#   scripts/windows.sh build   install what is missing, build build-win
#   scripts/windows.sh test    ... and run its tests under Wine (the default)
#
# TinyXML has no mingw package in Debian: it is built for the target from
# Debian's own tinyxml source package, fetched with a private apt state so
# that the machine's apt configuration is left alone.
set -euo pipefail
ZPC_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ZPC_ROOT/scripts/common.sh"
. "$ZPC_ROOT/scripts/wine.sh"
what="${1:-test}"
build="$ZPC_ROOT/build-win"
deps="$build/deps"

zpc_ensure_windows_packages

# zpc_tinyxml_for_windows PREFIX: libtinyxml.a and tinyxml.h under PREFIX.
zpc_tinyxml_for_windows() {
  local prefix="$1"
  [ -f "$prefix/lib/libtinyxml.a" ] && [ -f "$prefix/include/tinyxml.h" ] && return 0
  local work="$prefix/src"
  local state="$work/apt"
  rm -rf "$work"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/sources" \
    "$prefix/lib" "$prefix/include"
  # deb-src entries made from the machine's own deb entries.
  local found=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$f" >"$state/sources/$(basename "$f")"
    found=1
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list >"$state/sources/from-list.list"
    found=1
  fi
  [ "$found" -eq 1 ] || { echo "no apt sources to make deb-src entries from"; return 1; }
  local apt=(apt-get -q -o "Dir::State=$state" -o "Dir::State::Lists=$state/lists"
    -o "Dir::Cache=$state/cache" -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$state/sources" -o "APT::Sandbox::User=root")
  zpc_step "apt-get update (tinyxml sources)" "${apt[@]}" update || return 1
  (cd "$work" && zpc_step "apt-get source tinyxml" "${apt[@]}" source --download-only tinyxml) ||
    return 1
  (cd "$work" && zpc_step "unpack tinyxml" dpkg-source -x ./tinyxml_*.dsc tinyxml) || return 1
  local objs=()
  for c in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    zpc_step "compile tinyxml $c" i686-w64-mingw32-g++-posix -O2 -DTIXML_USE_STL \
      -c "$work/tinyxml/$c.cpp" -o "$work/$c.o" || return 1
    objs+=("$work/$c.o")
  done
  zpc_step "archive tinyxml" i686-w64-mingw32-ar rcs "$prefix/lib/libtinyxml.a" "${objs[@]}" ||
    return 1
  cp "$work/tinyxml/tinyxml.h" "$work/tinyxml/tinystr.h" "$prefix/include/"
}

zpc_tinyxml_for_windows "$deps"
# CLI11 is header-only: Debian's headers serve the target as they are.
ln -sfn /usr/include/CLI "$deps/include/CLI"
werror=OFF
[ -n "${CI:-}" ] && werror=ON
zpc_step "configure build-win" cmake -S "$ZPC_ROOT" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPC_WERROR=$werror \
  -DCMAKE_TOOLCHAIN_FILE="$ZPC_ROOT/cmake/mingw-w64-i686.cmake" -DZPC_WIN_DEPS="$deps" \
  -DZPC_BUILD_BENCH=OFF
zpc_step "build build-win" ninja -C "$build"
[ "$what" = build ] && exit 0

zpc_wine_start
trap zpc_wine_stop EXIT
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
