#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given time (seconds, default
# 60), starting from the seed corpus in fuzz/core/corpus. New inputs go to build-fuzz/corpus;
# crashes are written to build-fuzz/crashes.
#   fuzz/run.sh [--fast] [SECONDS] [TARGET...]
# --fast builds the targets without AddressSanitizer and UBSan (in build-fuzz-fast), several
# times more executions per second for long runs; crashes and failed round trips still stop it.
# FUZZ_FLAGS adds libFuzzer options, e.g. FUZZ_FLAGS=-max_len=256 for short inputs only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-fuzz
memory_checks=ON
if [ "${1:-}" = "--fast" ]; then
  build=build-fuzz-fast
  memory_checks=OFF
  shift
fi
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_inline_parser fuzz_block_round_trip)
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DYORV_FUZZ_MEMORY_CHECKS=$memory_checks
fi
cmake --build "$build" --target "${targets[@]}"
mkdir -p build-fuzz/crashes
status=0
for target in "${targets[@]}"; do
  case $target in
    fuzz_inline_parser) seeds=fuzz/core/corpus/inline ;;
    *) seeds=fuzz/core/corpus/blocks ;;
  esac
  work="build-fuzz/corpus/$target"
  mkdir -p "$work"
  echo "== $target for ${seconds}s"
  # shellcheck disable=SC2086 # FUZZ_FLAGS holds several words
  "$build/$target" -max_total_time="$seconds" -print_final_stats=1 ${FUZZ_FLAGS:-} \
    -artifact_prefix="build-fuzz/crashes/$target-" "$work" "$seeds" 2>&1 |
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY|Done)' || status=1
done
exit $status
