#!/usr/bin/env bash
# Builds the module and popctl, lays out a demo host folder and runs a short
# scenario against it: an allowed pop, a daily limit, an interval refusal, a
# second process refused while the first holds a pop of the category on
# screen, and a dependent category refusing, each explained rule by rule.
# Checks the demo policy and prints popctl's answers and the decision log.
set -euo pipefail
ZPC_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ZPC_ROOT/scripts/common.sh"
zpc_ensure_packages
zpc_build "$ZPC_ROOT/build"

host="$ZPC_ROOT/build/demo-host"
rm -rf "$host"
mkdir -p "$host/data/popctrl/cfg" "$host/session"
chmod 700 "$host/session"
cp "$ZPC_ROOT/build/bin/popctl" "$ZPC_ROOT/build/bin/libzpopctrl.so" "$host/"
[ -f "$ZPC_ROOT/build/bin/libzvipcore.so" ] && cp "$ZPC_ROOT/build/bin/libzvipcore.so" "$host/"
# The sample policy files are plain INI text; the module reads them as UTF-8.
sed '/^;/d' "$ZPC_ROOT/tools/popctl/demo/pcctrl.dat" > "$host/data/popctrl/cfg/pcctrl.dat"
cp "$ZPC_ROOT/tools/popctl/demo/spctrl.dat" "$host/data/popctrl/cfg/spctrl.dat"
cp "$ZPC_ROOT/tools/popctl/demo/hklm.reg" "$host/hklm.reg"
export ZPOPCTRL_HKLM="$host/hklm.reg" ZPOPCTRL_SESSION_DIR="$host/session"
popctl="$host/popctl"

step() { printf '\n== %s\n' "$*"; }
ask() { printf '$ popctl %s\n' "$*"; "$popctl" "$@" || true; }

"$popctl" info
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
"$popctl" show 3 News --for 3 &
holder=$!
sleep 1
ask can-show 3 Other
step "category 4 depends on category 3"
ask can-show-ex 4 Tip
ask explain 4 Tip
wait "$holder"
step "category 3 has just gone: its own minimum interval still holds category 4 back"
ask can-show-ex 4 Tip

step "the user-quality verdict (no VIP file, no white list: Normal)"
"$popctl" quality
step "today's show records, unscrambled"
"$popctl" records
step "the event record"
"$popctl" events

step "decision log ($host/popcontrol.log)"
cat "$host/popcontrol.log"
