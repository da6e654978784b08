#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a bounded time over a copy of
# its seed corpus in fuzz/corpus/. Any crash, sanitizer report, leak, timeout
# or out-of-memory fails the stage; the input that found it is kept.
#   SHELVANE_FUZZ_SECONDS  seconds per target (default 50)
#   SHELVANE_FUZZ_BUILD    build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/../.."

source scripts/lib/packages.sh
install_missing clang libclang-rt-14-dev cmake ninja-build qt6-base-dev libgl-dev

seconds=${SHELVANE_FUZZ_SECONDS:-50}
build=${SHELVANE_FUZZ_BUILD:-build-fuzz}
targets=(dongle field_reading snapshot bmp jpeg label_template server)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSHELVANE_FUZZ=ON -DSHELVANE_QT=ON -DSHELVANE_BENCH=OFF -DBUILD_TESTING=OFF
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-findings"
mkdir -p "$artifacts"
export QT_QPA_PLATFORM=offscreen

failed=()
for target in "${targets[@]}"; do
  echo "== fuzz_$target for ${seconds}s"
  mkdir -p "$work/$target"
  cp fuzz/corpus/"$target"/* "$work/$target/"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$work/$target" \
      >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    failed+=("$target")
  else
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$work/$target.log" || true
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $artifacts)"
  exit 1
fi
echo "fuzzing: no findings"
