# Shared by the README's commands: installs the build's Debian packages.
ZPC_PACKAGES="cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev libtinyxml-dev libcli11-dev faketime binutils"

zpc_ensure_packages() {
  local missing=""
  for p in $ZPC_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq $missing >/dev/null || return 1
  else
    echo "missing packages:$missing"
    echo "run: sudo apt-get install -y$missing"
    return 1
  fi
}

# zpc_build DIR [cmake options...]: configures and builds one tree.
zpc_build() {
  local dir="$1"; shift
  local werror=OFF
  [ -n "${CI:-}" ] && werror=ON
  cmake -S "$ZPC_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZPC_WERROR=$werror "$@" >/dev/null && ninja -C "$dir" >/dev/null
}
