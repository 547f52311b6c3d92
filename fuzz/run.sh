#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for SECONDS, side by
# side, from the seed corpus. Exits non-zero when any target finds a crash,
# leak or hang; its input is kept under build/fuzz/crashes/.
# Usage: fuzz/run.sh SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:?usage: fuzz/run.sh SECONDS}"
targets=(fuzz_info_load fuzz_unpack fuzz_pages fuzz_byterun1_roundtrip)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=build/fuzz
seeds="$work/seeds"
bash fuzz/make-seeds.sh "$seeds" "$work"
mkdir -p "$work/crashes" "$work/logs"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

pids=()
for t in "${targets[@]}"; do
  seed_dir="$seeds/${t#fuzz_}"
  corpus="$work/corpus/$t"
  mkdir -p "$corpus"
  dict=()
  [ "$t" = fuzz_info_load ] && dict=(-dict=fuzz/ilbm.dict)
  # The regressions (fuzz/regressions/README.md) are seeds as well.
  kept=("$work/fuzz/regressions/$t")
  [ -d "fuzz/regressions/$t" ] && kept+=("fuzz/regressions/$t")
  "$work/fuzz/$t" "$corpus" "$seed_dir" "${kept[@]}" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/crashes/$t-" >"$work/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "$t: no fault in ${seconds}s; $(grep -E '^#[0-9]+.*(DONE|cov:)' "$work/logs/$t.log" | tail -1)"
  else
    status=1
    echo "$t: FAULT found, see $work/logs/$t.log; inputs kept in $work/crashes/"
    grep -E 'ERROR|SUMMARY|fuzz invariant|leaked' "$work/logs/$t.log" | head -5 || true
  fi
done
exit $status
