#!/usr/bin/env bash
# Builds the module and popctl, lays out a demo host folder and runs a short
# scenario against it: an allowed pop, a daily limit, an interval refusal, a
# second process refused while the first holds a pop of the category on
# screen, and a dependent category refusing, each explained rule by rule.
# Checks the demo policy and prints popctl's answers and the decision log.
#
# Then the same scenario with zpopctrl.dll and popctl.exe under Wine, with
# the log switched on in Wine's registry, when Wine and mingw-w64 are
# installed; --windows installs them first, --linux-only skips it.
set -euo pipefail
ZPC_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ZPC_ROOT/scripts/common.sh"
. "$ZPC_ROOT/scripts/wine.sh"
windows=auto
case "${1:-}" in
  --windows) windows=yes ;;
  --linux-only) windows=no ;;
  "") ;;
  *) echo "usage: $0 [--windows | --linux-only]" >&2; exit 2 ;;
esac
zpc_ensure_packages
zpc_build plain

step() { printf '\n== %s\n' "$*"; }
ask() { printf '$ popctl %s\n' "$*"; "${popctl[@]}" "$@" || true; }

# lay_out HOST: the demo policy in a fresh host folder.
lay_out() {
  local host="$1"
  rm -rf "$host"
  mkdir -p "$host/data/popctrl/cfg"
  # The sample policy files are plain INI text; the module reads them as UTF-8.
  sed '/^;/d' "$ZPC_ROOT/tools/popctl/demo/pcctrl.dat" > "$host/data/popctrl/cfg/pcctrl.dat"
  cp "$ZPC_ROOT/tools/popctl/demo/spctrl.dat" "$host/data/popctrl/cfg/spctrl.dat"
}

# scenario HOST: the story, told by "${popctl[@]}".
scenario() {
  local host="$1"
  "${popctl[@]}" info
  step "the demo policy, read as the module reads it"
  ask policy check
  step "an allowed pop, shown and gone"
  ask can-show 1 Welcome
  ask show 1 Welcome --for 0
  step "category 1 allows one show a day"
  ask can-show 1 Welcome
  ask can-show-ex 1 Welcome
  ask explain 1 Welcome
  step "category 2 wants 5 minutes between shows"
  ask show 2 Update --for 0
  ask can-show 2 Update
  step "a pop of category 3 on screen in another process"
  "${popctl[@]}" show 3 News --for 3 &
  local holder=$!
  sleep 1.5
  ask can-show 3 Other
  step "category 4 depends on category 3"
  ask can-show-ex 4 Tip
  ask explain 4 Tip
  wait "$holder"
  step "category 3 has just gone: its own minimum interval still holds category 4 back"
  ask can-show-ex 4 Tip

  step "the user-quality verdict (no VIP file, no white list: Normal)"
  "${popctl[@]}" quality
  step "today's show records, unscrambled"
  "${popctl[@]}" records
  step "the event record"
  "${popctl[@]}" events

  step "decision log ($host/popcontrol.log)"
  cat "$host/popcontrol.log"
}

host="$ZPC_ROOT/build/demo-host"
lay_out "$host"
mkdir -p "$host/session"
chmod 700 "$host/session"
cp "$ZPC_ROOT/build/bin/popctl" "$ZPC_ROOT/build/bin/libzpopctrl.so" "$host/"
[ -f "$ZPC_ROOT/build/bin/libzvipcore.so" ] && cp "$ZPC_ROOT/build/bin/libzvipcore.so" "$host/"
cp "$ZPC_ROOT/tools/popctl/demo/hklm.reg" "$host/hklm.reg"
popctl=("$host/popctl")
(
  export ZPOPCTRL_HKLM="$host/hklm.reg" ZPOPCTRL_SESSION_DIR="$host/session"
  scenario "$host"
)

if [ "$windows" = auto ]; then
  windows=no
  command -v wine >/dev/null && command -v i686-w64-mingw32-g++-posix >/dev/null && windows=yes
  [ "$windows" = no ] && printf '\n(no Wine or mingw-w64 here: %s --windows installs them and runs the Windows demo)\n' "$0"
fi
[ "$windows" = yes ] || exit 0

printf '\n\n######## the same on Windows: zpopctrl.dll and popctl.exe under Wine\n'
"$ZPC_ROOT/scripts/windows.sh" build
zpc_wine_start
trap zpc_wine_stop EXIT
host="$ZPC_ROOT/build-win/demo-host"
lay_out "$host"
cp "$ZPC_ROOT/build-win/bin/popctl.exe" "$ZPC_ROOT/build-win/bin/zpopctrl.dll" \
  "$ZPC_ROOT/build-win/bin/zvipcore.dll" "$host/"
# The log switch, in Wine's registry (the module is 32-bit: its view).
zpc_step "reg add needWriteLog" wine reg add 'HKLM\Software\Tarvel\antivirus\sysopt' \
  /v needWriteLog /t REG_DWORD /d 1 /f
popctl=(wine "$host/popctl.exe")
(
  unset ZPOPCTRL_HKLM ZPOPCTRL_SESSION_DIR
  scenario "$host"
)
