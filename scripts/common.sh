# Shared by the README's commands: installs the build's Debian packages and
# runs build steps with a short progress line each. What each tree is and
# which tests it runs is in CMakePresets.json.
ZPC_PACKAGES="cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev libtinyxml-dev libcli11-dev faketime binutils libpng-dev help2man"

# zpc_missing_packages PACKAGE...: prints " p1 p2" for those not installed.
zpc_missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || printf ' %s' "$p"
  done
}

# zpc_ensure_packages [extra packages...]: installs what is missing (as root),
# else prints the command to run and fails.
zpc_ensure_packages() {
  local missing
  # shellcheck disable=SC2086  # the list is words
  missing="$(zpc_missing_packages $ZPC_PACKAGES "$@")"
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "-- installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    zpc_step "apt-get update" apt-get update -qq || return 1
    zpc_step "apt-get install$missing" apt-get install -y -qq $missing || return 1
  else
    echo "missing packages:$missing"
    echo "run: sudo apt-get install -y$missing"
    return 1
  fi
}

# zpc_offer_packages PACKAGE...: installs what is missing when run as root;
# otherwise says what the tests that need it will skip, and goes on.
zpc_offer_packages() {
  local missing
  missing="$(zpc_missing_packages "$@")"
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    zpc_step "apt-get update" apt-get update -qq &&
      zpc_step "apt-get install$missing" apt-get install -y -qq $missing && return 0
  fi
  echo "-- not installed:$missing (the tests that need it skip; as root: apt-get install -y$missing)"
}

# zpc_step TITLE COMMAND...: prints "-- TITLE", runs the command with its
# output kept aside, and on failure prints that output and the command to
# run again by hand.
zpc_step() {
  local title="$1"; shift
  echo "-- $title"
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/zpc-step.XXXXXX")
  local rc=0
  "$@" >"$log" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    rm -f "$log"
    return 0
  fi
  echo "FAILED ($rc): $title"
  echo "---- output ----"
  cat "$log"
  echo "---- end of output ----"
  printf 'to run it again:'
  printf ' %q' "$@"
  printf '\n'
  rm -f "$log"
  return "$rc"
}

# zpc_build PRESET: configures and builds the tree of one preset.
zpc_build() {
  (cd "$ZPC_ROOT" &&
    zpc_step "configure $1" cmake --preset "$1" &&
    zpc_step "build $1" cmake --build --preset "$1")
}

# zpc_test PRESET: runs the tests of one test preset, as many at once as
# there are processors unless CTEST_PARALLEL_LEVEL says otherwise.
zpc_test() {
  (cd "$ZPC_ROOT" && CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}" ctest --preset "$1")
}
