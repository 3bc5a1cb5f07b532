#!/usr/bin/env bash
# Builds the module and popctl and runs popctl against the module.
set -euo pipefail
ZPC_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ZPC_ROOT/scripts/common.sh"
zpc_ensure_packages
zpc_build "$ZPC_ROOT/build"
"$ZPC_ROOT/build/bin/popctl" info
