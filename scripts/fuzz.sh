#!/usr/bin/env bash
# Builds every fuzz target (fuzz/*_fuzz.cc) with clang, libFuzzer and the
# address and undefined-behaviour sanitizers in build-fuzz/ (the fuzz preset
# of CMakePresets.json), then runs each for
# a short while on a scratch copy of its seeds in fuzz/corpus/<target>/, several
# at once. A crash, leak, sanitizer report or hang, and a target that does not
# run, fails the script; what the fuzzer found is kept in build-fuzz/findings/.
#
#   ZPC_FUZZ_SECONDS  seconds each target runs (default: 20, less when the
#                     targets cannot all run at once, so that running them
#                     takes about half a minute; 5 at least)
#   ZPC_FUZZ_JOBS     targets run at once (default: the number of CPUs)
#   ZPC_FUZZ_TIMEOUT  seconds one input may take before it counts as a hang (default 10)
set -euo pipefail
ZPC_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ZPC_ROOT/scripts/common.sh"
# clang is clang-14 on Debian 12; libFuzzer and the sanitizer runtimes come
# with its compiler-rt package.
zpc_ensure_packages clang libclang-rt-14-dev

targets=()
for source in "$ZPC_ROOT"/fuzz/*_fuzz.cc; do
  targets+=("$(basename "$source" .cc)")
done
jobs="${ZPC_FUZZ_JOBS:-$(nproc)}"
hang="${ZPC_FUZZ_TIMEOUT:-10}"
for n in "$jobs" "$hang" ${ZPC_FUZZ_SECONDS:+"$ZPC_FUZZ_SECONDS"}; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "fuzz.sh: not a positive number: '$n'"; exit 2; }
done
if [ -n "${ZPC_FUZZ_SECONDS:-}" ]; then
  seconds="$ZPC_FUZZ_SECONDS"
else
  # On a small machine the build already takes a minute.
  rounds=$(((${#targets[@]} + jobs - 1) / jobs))
  seconds=$((32 / rounds))
  [ "$seconds" -gt 20 ] && seconds=20
  [ "$seconds" -lt 5 ] && seconds=5
fi
build="$ZPC_ROOT/build-fuzz"
findings="$build/findings"

zpc_build fuzz

# Inputs longer than a real file of the kind teach nothing new. The white
# lists get room for deep nesting and an over-long address line, and the JSON
# takes two bytes a character.
max_len_of() {
  case "$1" in
    white_list_fuzz | white_ip_fuzz | dvjson_fuzz) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

# The white-IP target rewrites its files every run, and every save syncs its
# data, which costs nothing on a memory file system.
scratch="${TMPDIR:-/tmp}"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
work=$(mktemp -d "$scratch/zpc-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
rm -rf "$findings"

# run_target NAME: runs one target; leaves its exit code in $work/NAME/rc.
run_target() {
  local name="$1"
  local dir="$work/$name"
  mkdir -p "$dir/corpus" "$findings/$name"
  local rc=0
  if [ ! -x "$build/bin/$name" ]; then
    echo "not built: $build/bin/$name" >"$dir/log"
    rc=127
  elif ! compgen -G "$ZPC_ROOT/fuzz/corpus/$name/*" >/dev/null; then
    echo "no seeds in fuzz/corpus/$name/" >"$dir/log"
    rc=126
  else
    cp "$ZPC_ROOT/fuzz/corpus/$name/"* "$dir/corpus/"
    # The target's own temporary files go to its scratch folder. The outer
    # timeout only catches a fuzzer that does not stop by itself.
    TMPDIR="$dir" ASAN_OPTIONS=detect_leaks=1:print_legend=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      timeout -k 10 $((seconds + 120)) "$build/bin/$name" \
      -max_total_time="$seconds" -max_len="$(max_len_of "$name")" -timeout="$hang" \
      -print_final_stats=1 -artifact_prefix="$findings/$name/" "$dir/corpus" \
      >"$dir/log" 2>&1 || rc=$?
  fi
  echo "$rc" >"$dir/rc"
}

echo "-- running ${#targets[@]} targets, ${seconds} s each, up to $jobs at once"
started=$SECONDS
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$name" &
  running=$((running + 1))
done
wait || true

failed=()
for name in "${targets[@]}"; do
  dir="$work/$name"
  rc=$(cat "$dir/rc" 2>/dev/null || echo "?")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" 2>/dev/null | tail -1 || true)
  if [ "$rc" = 0 ] && grep -q '^Done [0-9]* runs' "$dir/log"; then
    printf '   pass  %-22s %10s runs\n' "$name" "$runs"
  else
    printf '   FAIL  %-22s %10s runs (exit %s)\n' "$name" "${runs:-0}" "$rc"
    failed+=("$name")
  fi
done
echo "-- fuzzing took $((SECONDS - started)) s"

[ "${#failed[@]}" -eq 0 ] && exit 0
# show_report LOG: the sanitizer's or libFuzzer's report with its stack, and
# where the input went; the whole tail when there is no report.
show_report() {
  local first
  first=$(grep -n -m1 -E 'ERROR: |runtime error:|ALARM:' "$1" | cut -d: -f1 || true)
  if [ -z "$first" ]; then
    tail -n 40 "$1"
    return
  fi
  sed -n "${first},$((first + 34))p" "$1"
  echo "[...]"
  grep -m1 '^SUMMARY' "$1" || true
}
for name in "${failed[@]}"; do
  echo "---- $name ----"
  show_report "$work/$name/log"
  echo "---- end of $name ----"
  for input in "$findings/$name"/*; do
    [ -e "$input" ] || continue
    echo "reproducer: $input"
    echo "to run it again: $build/bin/$name $input"
  done
done
echo "FAILED: ${failed[*]}"
exit 1
