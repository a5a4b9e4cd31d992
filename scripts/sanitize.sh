#!/usr/bin/env bash
# scripts/sanitize.sh address|thread
#   address: the unit tests built with AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/)
#   thread:  the concurrency tests built with ThreadSanitizer (build-tsan/)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
kind=${1:?usage: scripts/sanitize.sh address|thread}
case "$kind" in
address) dir=build-asan label=unit ;;
thread) dir=build-tsan label=concurrency ;;
*) echo "usage: scripts/sanitize.sh address|thread" >&2; exit 2 ;;
esac
jobs=${UNDULA_JOBS:-$(nproc)}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNDULA_WERROR=ON -DUNDULA_SANITIZE="$kind" -DUNDULA_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir "$dir" --output-on-failure -j "$jobs" -L "$label"
