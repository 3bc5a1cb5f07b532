#!/usr/bin/env bash
# Installs a build into a fresh prefix (stripped, as a package would), checks
# exactly what lands there, and builds and runs three outside hosts against
# it: one that finds the module as a CMake package, one that finds it with
# pkg-config, and one written in C, found with pkg-config too. The first two
# must also fail with a clear message when the module is not installed.
# popctl's man page and bash completion are checked as installed.
# usage: consumers.sh BUILD_DIR
set -euo pipefail
ZPC_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ZPC_ROOT/scripts/common.sh"

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build="$(cd "$1" && pwd)"
[ -f "$build/CMakeCache.txt" ] || { echo "$build is not a configured build folder" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/zpc-consumers.XXXXXX")"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
empty="$work/empty"
mkdir -p "$empty" "$work/pc-none"

# The install folders as the build chose them.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt" | head -n 1; }
bindir="$(cache_value CMAKE_INSTALL_BINDIR)"
libdir="$(cache_value CMAKE_INSTALL_LIBDIR)"
includedir="$(cache_value CMAKE_INSTALL_INCLUDEDIR)"
# DATADIR and MANDIR are empty in the cache while they follow DATAROOTDIR.
datarootdir="$(cache_value CMAKE_INSTALL_DATAROOTDIR)"
datadir="$(cache_value CMAKE_INSTALL_DATADIR)"
[ -n "$datadir" ] || datadir="$datarootdir"
mandir="$(cache_value CMAKE_INSTALL_MANDIR)"
[ -n "$mandir" ] || mandir="$datarootdir/man"
for d in "$bindir" "$libdir" "$includedir" "$datadir" "$mandir"; do
  case "$d" in
    "" | /*) echo "install folders must be relative to the prefix (got '$d')" >&2; exit 2 ;;
  esac
done
build_type="$(cache_value CMAKE_BUILD_TYPE)"
config="$(printf '%s' "${build_type:-noconfig}" | tr '[:upper:]' '[:lower:]')"
version="$(sed -n 's/^project(zpopctrl VERSION \([0-9][0-9.]*\).*/\1/p' "$ZPC_ROOT/CMakeLists.txt")"
major="${version%%.*}"
[ -n "$version" ] || { echo "no project version in CMakeLists.txt" >&2; exit 2; }

lib="$prefix/$libdir"
pkgdir="$lib/cmake/zpopctrl"
pcdir="$lib/pkgconfig"

expected_files() {
  printf '%s\n' \
    "$bindir/popctl" \
    "$mandir/man1/popctl.1" \
    "$datadir/bash-completion/completions/popctl" \
    "$libdir/libzpopctrl.so" \
    "$libdir/libzpopctrl.so.$major" \
    "$libdir/libzpopctrl.so.$version" \
    "$libdir/cmake/zpopctrl/zpopctrlConfig.cmake" \
    "$libdir/cmake/zpopctrl/zpopctrlConfigVersion.cmake" \
    "$libdir/cmake/zpopctrl/zpopctrlTargets.cmake" \
    "$libdir/cmake/zpopctrl/zpopctrlTargets-$config.cmake" \
    "$libdir/pkgconfig/zpopctrl.pc" \
    "$datadir/zpopctrl/examples/libzvipcore.so" \
    "$datadir/zpopctrl/examples/README.md"
  # Every public header is installed.
  (cd "$ZPC_ROOT/include" && find zpopctrl -name '*.h' -printf "$includedir/%p\n")
}

check_file_list() {
  expected_files | LC_ALL=C sort >"$work/expected.txt"
  (cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n') | LC_ALL=C sort >"$work/installed.txt"
  if ! diff -u "$work/expected.txt" "$work/installed.txt"; then
    echo "(- expected but missing, + installed but not expected)"
    return 1
  fi
}

check_symlinks() {
  local got
  got="$(readlink "$lib/libzpopctrl.so")"
  [ "$got" = "libzpopctrl.so.$major" ] || { echo "libzpopctrl.so -> $got"; return 1; }
  got="$(readlink "$lib/libzpopctrl.so.$major")"
  [ "$got" = "libzpopctrl.so.$version" ] || { echo "libzpopctrl.so.$major -> $got"; return 1; }
  if [ ! -f "$lib/libzpopctrl.so.$version" ] || [ -L "$lib/libzpopctrl.so.$version" ]; then
    echo "libzpopctrl.so.$version is not a plain file"
    return 1
  fi
}

check_soname() {
  local soname
  soname="$(readelf -d "$lib/libzpopctrl.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')"
  echo "SONAME: '$soname'"
  [ "$soname" = "libzpopctrl.so.$major" ]
}

check_exports() {
  local got want
  got="$(nm -D --defined-only "$lib/libzpopctrl.so.$version" | awk '{print $NF}' | LC_ALL=C sort)"
  want="$(printf '%s\n' VxDllCanUnloadNow VxDllGetClassCount VxDllGetClassInfo VxDllGetClassObject)"
  echo "defined dynamic symbols:"
  echo "$got"
  [ "$got" = "$want" ]
}

# --strip took the debugging sections out of what it installed.
check_stripped() {
  local f bad=0
  for f in "$lib/libzpopctrl.so.$version" "$prefix/$bindir/popctl"; do
    if readelf -S "$f" | grep -qE '\.(debug_info|symtab)'; then
      echo "$f is not stripped"
      bad=1
    fi
  done
  return "$bad"
}

# The man page is the one help2man made from popctl's help, naming popctl by
# its name and not by a path of the build.
check_man_page() {
  local page="$prefix/$mandir/man1/popctl.1"
  grep -q '^\.TH POPCTL "1"' "$page" || { echo "no .TH POPCTL 1 line"; return 1; }
  grep -qw 'report' "$page" || { echo "the commands of popctl --help are missing"; return 1; }
  if grep -nF -e "$build" -e "$ZPC_ROOT" "$page"; then
    echo "the man page names the build or source tree"
    return 1
  fi
}

# The installed completion offers the installed popctl's commands.
check_completion() {
  local got
  # shellcheck disable=SC2016  # expanded by the inner bash
  got="$(PATH="$prefix/$bindir:$PATH" bash -c '. "$1"; COMP_WORDS=(popctl re); COMP_CWORD=1
    _popctl; echo "${COMPREPLY[*]}"' _ "$prefix/$datadir/bash-completion/completions/popctl")"
  echo "popctl re<TAB>: $got"
  [ "$got" = "records report" ]
}

# popctl finds the installed module through its run path.
check_popctl_runpath() {
  local runpath
  runpath="$(readelf -d "$prefix/$bindir/popctl" | sed -n 's/.*(RUNPATH).*\[\(.*\)\].*/\1/p')"
  echo "RUNPATH: '$runpath'"
  # The literal $ORIGIN is meant.
  # shellcheck disable=SC2016
  [ "$runpath" = '$ORIGIN/../'"$libdir" ]
}

# The package asks nothing of its consumer: no dependency of the module's own
# leaks into the exported interface, and no build-tree path is baked in.
check_package_files() {
  local bad=0
  if grep -nE 'INTERFACE_LINK_LIBRARIES|LINK_ONLY|TINYXML|tinyxml|Threads|find_dependency|PkgConfig|[^a-z_]dl[^a-z_]' \
    "$pkgdir"/*.cmake; then
    echo "the package names something the consumer would have to provide"
    bad=1
  fi
  if grep -nF -e "$build" -e "$ZPC_ROOT" "$pkgdir"/*.cmake "$pcdir/zpopctrl.pc"; then
    echo "the package names the build or source tree"
    bad=1
  fi
  # shellcheck disable=SC2016
  grep -qF 'INTERFACE_INCLUDE_DIRECTORIES "${_IMPORT_PREFIX}/'"$includedir"'"' "$pkgdir/zpopctrlTargets.cmake" ||
    { echo "the exported target lacks the installed include folder"; bad=1; }
  return "$bad"
}

# The package accepts any request for its own major version up to its own
# version, and refuses other major versions.
check_package_version() {
  local want expect got bad=0
  for want in "$major:TRUE" "$version:TRUE" "$((major + 1)):FALSE" "$((major - 1)):FALSE" \
    "$major.999:FALSE"; do
    expect="${want#*:}"
    want="${want%%:*}"
    got="$(cmake -DPACKAGE_FIND_VERSION="$want" -DPACKAGE_FIND_VERSION_MAJOR="${want%%.*}" \
      -DCMAKE_SIZEOF_VOID_P=8 -DVERSION_FILE="$pkgdir/zpopctrlConfigVersion.cmake" \
      -P "$work/version-check.cmake" 2>&1)"
    echo "asked for $want: compatible=$got (want $expect)"
    [ "$got" = "$expect" ] || bad=1
  done
  return "$bad"
}
cat >"$work/version-check.cmake" <<'EOF'
set(PACKAGE_VERSION_COMPATIBLE FALSE)
include("${VERSION_FILE}")
if(PACKAGE_VERSION_COMPATIBLE AND NOT PACKAGE_VERSION_UNSUITABLE)
  message("TRUE")
else()
  message("FALSE")
endif()
EOF

# pkg-config sees the prefix only, not the system's folders.
pc() { PKG_CONFIG_PATH="$pcdir" PKG_CONFIG_LIBDIR="$work/pc-none" pkg-config "$@"; }

check_pc_file() {
  local got
  got="$(pc --modversion zpopctrl)"
  [ "$got" = "$version" ] || { echo "Version: $got, want $version"; return 1; }
  got="$(realpath -m "$(pc --variable=includedir zpopctrl)")"
  [ "$got" = "$prefix/$includedir" ] || { echo "includedir: $got"; return 1; }
  got="$(realpath -m "$(pc --variable=libdir zpopctrl)")"
  [ "$got" = "$lib" ] || { echo "libdir: $got"; return 1; }
  # Split into words: pkg-config pads its answer with blanks.
  got="$(pc --cflags zpopctrl)"
  # shellcheck disable=SC2086
  set -- $got
  if [ $# -ne 1 ] || [ "${1#-I}" = "$1" ] || [ "$(realpath -m "${1#-I}")" != "$prefix/$includedir" ]; then
    echo "Cflags: $got"
    return 1
  fi
  got="$(pc --libs zpopctrl)"
  # shellcheck disable=SC2086
  set -- $got
  if [ $# -ne 2 ] || [ "${1#-L}" = "$1" ] || [ "$(realpath -m "${1#-L}")" != "$lib" ] ||
    [ "$2" != "-lzpopctrl" ]; then
    echo "Libs: $got"
    return 1
  fi
}

# fails_with TEXT COMMAND...: passes when COMMAND fails and says TEXT (line
# breaks and runs of spaces in its output count as one space).
fails_with() {
  local text="$1"; shift
  local out rc=0
  out="$("$@" 2>&1)" || rc=$?
  if [ "$rc" -eq 0 ]; then
    echo "succeeded, but should have failed:"
    echo "$out"
    return 1
  fi
  if ! printf '%s' "$out" | tr -s '\n\t ' '   ' | grep -qF -- "$text"; then
    echo "failed ($rc), but without saying: $text"
    echo "$out"
    return 1
  fi
}

# Only the given prefix counts: no system folder, registry or PATH entry may
# supply (or hide) the package. With those searches off, the build tools are
# named up front.
cmake_consumer_configure() {
  local bdir="$1" prefix_path="$2"
  cmake -S "$ZPC_ROOT/tests/consumer/cmake" -B "$bdir" -G Ninja \
    -DCMAKE_MAKE_PROGRAM="$(command -v ninja)" \
    -DCMAKE_CXX_COMPILER="$(command -v "${CXX:-c++}")" \
    -DCMAKE_PREFIX_PATH="$prefix_path" \
    -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
    -DCMAKE_FIND_USE_SYSTEM_ENVIRONMENT_PATH=OFF \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
}

check_found_in_prefix() {
  local dir
  dir="$(sed -n 's/^zpopctrl_DIR:[A-Z]*=//p' "$work/cmake-consumer/CMakeCache.txt")"
  echo "zpopctrl_DIR: $dir"
  [ "$dir" = "$pkgdir" ]
}

# with_library_path DIR COMMAND...: runs COMMAND with LD_LIBRARY_PATH=DIR, or
# with none at all for an empty DIR.
with_library_path() {
  local dir="$1"; shift
  if [ -n "$dir" ]; then
    LD_LIBRARY_PATH="$dir" "$@"
  else
    (unset LD_LIBRARY_PATH; "$@")
  fi
}

# check_loads_from_prefix EXE LIBRARY_PATH: the host resolves the module to the
# prefix's copy.
check_loads_from_prefix() {
  local exe="$1" got
  got="$(with_library_path "$2" ldd "$exe" |
    sed -n 's/^[[:space:]]*libzpopctrl\.so\.[0-9]* => \([^ ]*\).*/\1/p')"
  echo "libzpopctrl resolves to: '$got'"
  [ "$got" = "$lib/libzpopctrl.so.$major" ]
}

# copy_host NAME EXE: a host folder of its own with just the executable; the
# module keeps its data files below the executable's folder.
copy_host() {
  mkdir -p "$work/host-$1"
  cp "$2" "$work/host-$1/"
}

# run_host NAME COMMAND...: runs in the host's folder with a private hive and
# session folder, so that nothing outside the work folder is touched.
run_host() {
  local name="$1"; shift
  mkdir -p "$work/hive-$name"
  mkdir -m 700 "$work/session-$name"
  (cd "$work/host-$name" &&
    ZPOPCTRL_HKLM="$work/hive-$name/hklm.reg" ZPOPCTRL_SESSION_DIR="$work/session-$name" "$@")
}

# run_consumer NAME LIBRARY_PATH COMMAND...
run_consumer() {
  local name="$1" dir="$2"; shift 2
  with_library_path "$dir" run_host "$name" "$@" >"$work/$name.out" 2>&1 ||
    { cat "$work/$name.out"; return 1; }
  cat "$work/$name.out"
  grep -q '^consumer: all answers as expected$' "$work/$name.out"
}

missing_cmake="zpopctrl 1.x was not found as a CMake package"
missing_pc="pkg-config does not find zpopctrl"

zpc_step "install $(basename "$build") into a fresh prefix, stripped" \
  cmake --install "$build" --prefix "$prefix" --strip
zpc_step "installed files are exactly the expected ones" check_file_list
zpc_step "the library and popctl are stripped" check_stripped
zpc_step "library symlinks libzpopctrl.so -> .so.$major -> .so.$version" check_symlinks
zpc_step "SONAME is libzpopctrl.so.$major" check_soname
zpc_step "the library exports exactly the four Vx functions" check_exports
zpc_step "popctl's run path is \$ORIGIN/../$libdir" check_popctl_runpath
zpc_step "CMake package needs nothing from the consumer" check_package_files
zpc_step "CMake package version: same major version only" check_package_version
zpc_step "pkg-config file: version, paths, flags" check_pc_file
zpc_step "man page popctl.1 made from popctl's help" check_man_page
zpc_step "bash completion completes popctl's commands" check_completion

zpc_step "CMake consumer: configure against the prefix" \
  cmake_consumer_configure "$work/cmake-consumer" "$prefix"
zpc_step "CMake consumer: found the package in the prefix" check_found_in_prefix
zpc_step "CMake consumer: build" ninja -C "$work/cmake-consumer"
copy_host cmake "$work/cmake-consumer/zpopctrl_consumer"
zpc_step "CMake consumer: links the prefix's module" \
  check_loads_from_prefix "$work/host-cmake/zpopctrl_consumer" ""
zpc_step "CMake consumer: run" run_consumer cmake "" ./zpopctrl_consumer

zpc_step "pkg-config consumer: build" \
  env PKG_CONFIG_PATH="$pcdir" PKG_CONFIG_LIBDIR="$work/pc-none" \
  "$ZPC_ROOT/tests/consumer/pkgconfig/build.sh" "$work/pc-consumer"
copy_host pkgconfig "$work/pc-consumer"
zpc_step "pkg-config consumer: links the prefix's module" \
  check_loads_from_prefix "$work/host-pkgconfig/pc-consumer" "$lib"
zpc_step "pkg-config consumer: run" run_consumer pkgconfig "$lib" ./pc-consumer

zpc_step "C consumer: build with the C compiler and pkg-config" \
  env PKG_CONFIG_PATH="$pcdir" PKG_CONFIG_LIBDIR="$work/pc-none" \
  "$ZPC_ROOT/tests/consumer/pkgconfig/build.sh" "$work/c-consumer" c
copy_host c "$work/c-consumer"
zpc_step "C consumer: links the prefix's module" \
  check_loads_from_prefix "$work/host-c/c-consumer" "$lib"
zpc_step "C consumer: run" run_consumer c "$lib" ./c-consumer

zpc_step "CMake consumer: an empty prefix fails clearly" \
  fails_with "$missing_cmake" cmake_consumer_configure "$work/cmake-missing" "$empty"
zpc_step "pkg-config consumer: no package fails clearly" \
  fails_with "$missing_pc" env PKG_CONFIG_PATH="$empty" PKG_CONFIG_LIBDIR="$work/pc-none" \
  "$ZPC_ROOT/tests/consumer/pkgconfig/build.sh" "$work/pc-missing"

# The hosts kept their files in their own folders.
zpc_step "the prefix is unchanged after the hosts ran" check_file_list

# popctl, as installed, finds the installed module by its run path alone. Run
# last: it leaves its data files beside itself in the prefix.
run_installed_popctl() {
  mkdir -p "$work/hive-popctl" "$work/session-popctl"
  chmod 700 "$work/session-popctl"
  (cd "$prefix/$bindir" && unset LD_LIBRARY_PATH &&
    ZPOPCTRL_HKLM="$work/hive-popctl/hklm.reg" ZPOPCTRL_SESSION_DIR="$work/session-popctl" \
      ./popctl "$@")
}
zpc_step "installed popctl info finds the installed module" run_installed_popctl info
# The version string is read from the stripped module.
check_installed_version() {
  local got want
  got="$(run_installed_popctl --version)"
  want="$(printf 'popctl %s\nmodule: %s (zpopctrl %s)' "$version" "$lib/libzpopctrl.so.$major" "$version")"
  echo "$got"
  [ "$got" = "$want" ]
}
zpc_step "installed popctl --version names the installed module and its version" \
  check_installed_version

echo "consumers: $(wc -l <"$work/installed.txt") files installed as expected (stripped)," \
  "soname libzpopctrl.so.$major, 4 exports; CMake, pkg-config and C consumers built" \
  "and ran against the prefix; a missing package fails clearly for both; man page" \
  "and completion installed"
