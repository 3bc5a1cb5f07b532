#!/usr/bin/env bash
# An outside host that finds the installed module with pkg-config.
# usage: build.sh OUTPUT_EXECUTABLE   (PKG_CONFIG_PATH names the prefix's
# pkgconfig folder; CXX and PKG_CONFIG may name other tools)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: build.sh OUTPUT_EXECUTABLE}"
pkg_config="${PKG_CONFIG:-pkg-config}"
cxx="${CXX:-g++}"

if ! "$pkg_config" --exists zpopctrl; then
  echo "error: pkg-config does not find zpopctrl. Install it" \
    "(cmake --install <zpopctrl build dir> --prefix <prefix>) and set" \
    "PKG_CONFIG_PATH=<prefix>/<libdir>/pkgconfig." >&2
  exit 1
fi
echo "zpopctrl $("$pkg_config" --modversion zpopctrl) from $("$pkg_config" --variable=pcfiledir zpopctrl)"

# Word splitting of the pkg-config answers is wanted here.
# shellcheck disable=SC2046
"$cxx" -std=c++17 -Wall -Wextra -Werror $("$pkg_config" --cflags zpopctrl) \
  "$here/../consumer.cc" -o "$out" $("$pkg_config" --libs zpopctrl)
