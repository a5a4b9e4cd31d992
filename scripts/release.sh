#!/usr/bin/env bash
# scripts/release.sh
#   Builds the Release configuration (-DCMAKE_BUILD_TYPE=Release, the one packagers and users choose) in
#   build-release/ with warnings as errors, then runs its whole test suite: the optimizer at -O3 warns about
#   other things than at -O2, and the bundle must work as it ships.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
dir=build-release
jobs=${UNDULA_JOBS:-$(nproc)}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DUNDULA_WERROR=ON -DUNDULA_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
