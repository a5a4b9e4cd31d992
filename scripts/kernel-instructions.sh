#!/usr/bin/env bash
# scripts/kernel-instructions.sh [build dir]
#   The kernel's and the plug-in's instructions per block under callgrind (valgrind), in the cases the
#   README lists: a run of N blocks less a run of none, over N. Steady where timings on a shared machine
#   are not.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
command -v valgrind >/dev/null || { echo "needs valgrind (apt-get install valgrind)" >&2; exit 1; }
cmake --build "$build" --target undula-kernel-count undula-plugin-count >/dev/null
tool="$build/undula-kernel-count"
refs() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$tool" "$@" 2>&1 >/dev/null |
    awk '/refs:/ { gsub(",", "", $4); print $4 }'; }
for c in "512 settled 2000" "512 taps 2000" "64 moving 16000" "8 settled 100000"; do
    set -- $c
    base=$(refs "$1" "$2" 0)
    total=$(refs "$1" "$2" "$3")
    per_block=$(((total - base) / $3))
    echo "$1 frames, $2: $per_block instructions a block ($(awk -v n="$per_block" -v f="$1" 'BEGIN { printf "%.1f", n / f }') a frame)"
done
# The plug-in's process() through the interface (one automation point a block, no editor) and the bare
# kernel on the same work.
tool="$build/undula-plugin-count"
for c in "64 plugin 16000" "64 kernel 16000" "32 plugin 32000" "32 kernel 32000"; do
    set -- $c
    base=$(refs "$1" "$2" 0)
    total=$(refs "$1" "$2" "$3")
    per_block=$(((total - base) / $3))
    echo "$1 frames, $2 with a depth point a block: $per_block instructions a block ($(awk -v n="$per_block" -v f="$1" 'BEGIN { printf "%.1f", n / f }') a frame)"
done
# The LV2 instance's run() on the same work (the depth port moving every block), beside the same kernel.
for c in "64 lv2 16000" "32 lv2 32000"; do
    set -- $c
    base=$(refs "$1" "$2" 0)
    total=$(refs "$1" "$2" "$3")
    per_block=$(((total - base) / $3))
    echo "$1 frames, $2 with a depth change a block: $per_block instructions a block ($(awk -v n="$per_block" -v f="$1" 'BEGIN { printf "%.1f", n / f }') a frame)"
done
