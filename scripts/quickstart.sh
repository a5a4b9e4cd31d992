#!/usr/bin/env bash
# The main job: installs what the build needs, builds Undula and runs its benchmark.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
build/undula-bench --benchmark_min_time=0.2
