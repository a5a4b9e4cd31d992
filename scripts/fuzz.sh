#!/usr/bin/env bash
# scripts/fuzz.sh [seconds]
#   Builds the libFuzzer targets with clang (build-fuzz/: AddressSanitizer + UndefinedBehaviorSanitizer,
#   coverage-instrumented libraries) and runs the saved-state target for the given time (default 60 s)
#   from the seed corpus in tests/fuzz/corpus. Prints the execution count; exits non-zero on any finding,
#   leaving the reproducer in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-60}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DUNDULA_FUZZ=ON -DUNDULA_WERROR=ON -DUNDULA_TESTS=ON -DUNDULA_BENCH=OFF -DUNDULA_SANITIZE=address \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$dir" -j "${UNDULA_JOBS:-$(nproc)}" --target fuzz-state

mkdir -p "$dir/corpus" "$dir/artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log="$dir/fuzz-state.log"
status=0
"$dir/fuzz-state" "$dir/corpus" tests/fuzz/corpus -max_total_time="$seconds" -max_len=65536 \
    -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" >"$log" 2>&1 ||
    status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
echo "fuzz-state: ${runs:-0} executions in ${seconds} s"
if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "fuzz-state: finding (exit $status); reproducer in $dir/artifacts/" >&2
    exit "$status"
fi
