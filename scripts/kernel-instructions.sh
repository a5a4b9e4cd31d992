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
refs() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/refs:/ { gsub(",", "", $4); print $4 }'; }
# count <tool> <label> <frames> <mode> <blocks>: one block's instructions, from a run of N blocks less a run
# of none.
count() {
    local tool=$1 label=$2 frames=$3 mode=$4 blocks=$5
    local base total per_block
    base=$(refs "$tool" "$frames" "$mode" 0)
    total=$(refs "$tool" "$frames" "$mode" "$blocks")
    per_block=$(((total - base) / blocks))
    echo "$frames frames, $label: $per_block instructions a block ($(awk -v n="$per_block" -v f="$frames" 'BEGIN { printf "%.1f", n / f }') a frame)"
}
kernel="$build/undula-kernel-count"
count "$kernel" settled 512 settled 2000
count "$kernel" taps 512 taps 2000
count "$kernel" moving 64 moving 16000
# The same work as the plug-in cases below (a depth point every block) in 512-frame blocks.
count "$kernel" moving 512 moving 2000
count "$kernel" settled 8 settled 100000
# The plug-in's process() through the interface (one automation point a block, no editor) and the bare
# kernel on the same work.
plugin="$build/undula-plugin-count"
count "$plugin" "plugin with a depth point a block" 64 plugin 16000
count "$plugin" "kernel with a depth point a block" 64 kernel 16000
count "$plugin" "plugin with a depth point a block" 32 plugin 32000
count "$plugin" "kernel with a depth point a block" 32 kernel 32000
# The LV2 instance's run() on the same work (the depth port moving every block), beside the same kernel.
count "$plugin" "lv2 with a depth change a block" 64 lv2 16000
count "$plugin" "lv2 with a depth change a block" 32 lv2 32000
# The same blocks without the automation (no point, the port still, no parameter change): the fixed cost
# of a block alone.
count "$plugin" "plugin without automation" 64 plugin-still 16000
count "$plugin" "lv2 without automation" 64 lv2-still 16000
count "$plugin" "kernel without a parameter change" 64 kernel-still 16000
