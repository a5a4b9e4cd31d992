// The LV2 instance's run() at 64- and 32-frame blocks with a rolling transport and the depth port moving
// every block, through the descriptor as a host calls it, next to plugin/kernel (the bare kernel doing the
// same work, plugin_bench.cpp) at the same block length; plugin/lv2_adapter_ns is the instance's own cost
// per block, the two run in turns (block_pair.h). "position_every_block" has the host repeat time:Position
// each cycle, as some hosts do; otherwise the instance moves its position on by itself between positions.
// No editor is open; the first second, in which a new effect measures anyway, runs before the timing
// starts.

#include "block_pair.h"
#include "plugin_lv2_blocks.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using namespace quarnel::bench;

void lv2Run(benchmark::State& state, bool positionEveryBlock) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    Lv2Blocks lv2(frames, positionEveryBlock);
    if (!lv2.ready()) {
        state.SkipWithError("the instance could not be made");
        return;
    }
    for (int i = 0; i < blocksPerSecond(static_cast<int>(frames)); ++i)
        lv2.run();
    for (auto _ : state)
        lv2.run();
    state.SetItemsProcessed(state.iterations() * frames);
    // Frames per second, inverted: seconds (shown as ns) per stereo frame.
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void lv2PositionOnce(benchmark::State& state) {
    lv2Run(state, false);
}
void lv2PositionEveryBlock(benchmark::State& state) {
    lv2Run(state, true);
}

void lv2AdapterShare(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    Lv2Blocks lv2(static_cast<std::uint32_t>(frames), false);
    if (!lv2.ready()) {
        state.SkipWithError("the instance could not be made");
        return;
    }
    KernelBlocks kernel(frames);
    for (int i = 0; i < blocksPerSecond(frames); ++i) {
        kernel.run();
        lv2.run();
    }
    medianDifference(
        state, [&] { kernel.run(); }, [&] { lv2.run(); }, "adapter_ns");
}

} // namespace

// Defined in plugin_bench.cpp: the quickest repetition, reported as "_min".
double quickest(const std::vector<double>& values);

BENCHMARK(lv2PositionOnce)->Name("plugin/lv2_run")->Arg(64)->Arg(32)->ComputeStatistics("min", quickest);
BENCHMARK(lv2PositionEveryBlock)
    ->Name("plugin/lv2_run_position_every_block")
    ->Arg(64)
    ->Arg(32)
    ->ComputeStatistics("min", quickest);
BENCHMARK(lv2AdapterShare)
    ->Name("plugin/lv2_adapter_ns")
    ->Arg(64)
    ->Arg(32)
    ->ComputeStatistics("min", quickest);
