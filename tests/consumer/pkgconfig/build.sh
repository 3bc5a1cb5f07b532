#!/usr/bin/env bash
# An outside host that finds the installed module with pkg-config: the C++
# host, or with "c" the C host, built by the C compiler.
# usage: build.sh OUTPUT_EXECUTABLE [c]   (PKG_CONFIG_PATH names the prefix's
# pkgconfig folder; CXX, CC and PKG_CONFIG may name other tools)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?usage: build.sh OUTPUT_EXECUTABLE [c]}"
pkg_config="${PKG_CONFIG:-pkg-config}"

if ! "$pkg_config" --exists zpopctrl; then
  echo "error: pkg-config does not find zpopctrl. Install it" \
    "(cmake --install <zpopctrl build dir> --prefix <prefix>) and set" \
    "PKG_CONFIG_PATH=<prefix>/<libdir>/pkgconfig." >&2
  exit 1
fi
echo "zpopctrl $("$pkg_config" --modversion zpopctrl) from $("$pkg_config" --variable=pcfiledir zpopctrl)"

if [ "${2:-}" = c ]; then
  compile=("${CC:-gcc}" -std=c11 -Wpedantic "$here/../consumer.c")
else
  compile=("${CXX:-g++}" -std=c++17 "$here/../consumer.cc")
fi
# Word splitting of the pkg-config answers is wanted here.
# shellcheck disable=SC2046
"${compile[@]}" -Wall -Wextra -Werror $("$pkg_config" --cflags zpopctrl) \
  -o "$out" $("$pkg_config" --libs zpopctrl)
