# Shared by the scripts that run Windows programs: Debian's mingw-w64 and
# 32-bit Wine, and one Wine server for a whole run.
ZPC_WINDOWS_PACKAGES="g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686 wine wine32:i386 dpkg-dev"

# zpc_ensure_windows_packages: installs the cross compiler and Wine (as
# root; the i386 architecture is added for 32-bit Wine), else prints the
# commands to run and fails.
zpc_ensure_windows_packages() {
  local missing
  # shellcheck disable=SC2086  # the list is words
  missing="$(zpc_missing_packages $ZPC_WINDOWS_PACKAGES)"
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages:$missing"
    echo "run: sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y$missing"
    return 1
  fi
  echo "-- installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  zpc_step "apt-get update" apt-get update -qq || return 1
  zpc_step "apt-get install$missing" apt-get install -y -qq --no-install-recommends $missing
}

# zpc_wine_start: a private Wine prefix under the build tree, and a server
# that stays up for the run, so that each program does not start its own and
# wait for it to linger and go.
zpc_wine_start() {
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPREFIX="${WINEPREFIX:-$ZPC_ROOT/build-win/wineprefix}"
  export WINEARCH=win32
  # The server needs the prefix's folder to start in; wineboot fills it.
  mkdir -p "$WINEPREFIX"
  wineserver -p >/dev/null 2>&1 </dev/null || true  # exits 2 when one runs already
  zpc_step "wineboot" wineboot -u </dev/null
}

zpc_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}
