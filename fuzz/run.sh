#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given time (seconds, default
# 60), starting from the seed corpus in fuzz/core/corpus. New inputs go to build-fuzz/corpus;
# crashes are written to build-fuzz/crashes.
#   fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_inline_parser fuzz_block_round_trip)
fi
build=build-fuzz
if [ ! -f "$build/build.ninja" ]; then
  cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target "${targets[@]}"
mkdir -p "$build/crashes"
status=0
for target in "${targets[@]}"; do
  case $target in
    fuzz_inline_parser) seeds=fuzz/core/corpus/inline ;;
    *) seeds=fuzz/core/corpus/blocks ;;
  esac
  work="$build/corpus/$target"
  mkdir -p "$work"
  echo "== $target for ${seconds}s"
  "$build/$target" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$target-" "$work" "$seeds" 2>&1 |
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY|Done)' || status=1
done
exit $status
