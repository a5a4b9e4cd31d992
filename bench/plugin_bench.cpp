// The plug-in's process() through the binary interface (the bundle loaded through its factory, as a DAW
// loads it) at 64- and 32-frame blocks with a transport and one automation point per block, next to the
// bare kernel doing the same work: setHostTiming, the same parameter change and the same frames. No
// editor is open, so both run without their taps, past the first second in which a new effect measures
// anyway. "midblock" puts the point in the middle, so each block is processed in two slices. per_frame
// compares with the kernel's own per-frame cost at 512-frame blocks (kernel_bench.cpp).

#include "block_pair.h"
#include "plugin_blocks.h"
#include "shaper/kernel.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quarnel;
using namespace quarnel::vst3;
using namespace quarnel::bench;

void setNsPerFrame(benchmark::State& state, int frames) {
    // Frames per second, inverted: seconds (shown as ns) per stereo frame.
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void bareKernel(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    KernelBlocks kernel(frames);
    for (int i = 0; i < blocksPerSecond(frames); ++i)
        kernel.run();
    for (auto _ : state)
        kernel.run();
    state.SetItemsProcessed(state.iterations() * frames);
    setNsPerFrame(state, frames);
}

void pluginProcess(benchmark::State& state, bool midblock) {
    const int frames = static_cast<int>(state.range(0));
    std::string error;
    auto plugin = PluginBlocks::open(frames, midblock, error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < blocksPerSecond(frames); ++i)
        plugin->run();
    for (auto _ : state)
        plugin->run();
    state.SetItemsProcessed(state.iterations() * frames);
    setNsPerFrame(state, frames);
}

void pluginAutomationAtBlockStart(benchmark::State& state) {
    pluginProcess(state, false);
}
void pluginAutomationMidblock(benchmark::State& state) {
    pluginProcess(state, true);
}

// The adapter's share of a block: process − the bare kernel, block by block (block_pair.h).
void pluginAdapterShare(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    std::string error;
    auto plugin = PluginBlocks::open(frames, false, error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    KernelBlocks kernel(frames);
    for (int i = 0; i < blocksPerSecond(frames); ++i) {
        kernel.run();
        plugin->run();
    }
    bench::medianDifference(
        state, [&] { kernel.run(); }, [&] { plugin->run(); }, "adapter_ns");
}

} // namespace

// With --benchmark_repetitions the quickest repetition is reported too ("_min"), as in the kernel's table.
double quickest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

BENCHMARK(bareKernel)->Name("plugin/kernel")->Arg(64)->Arg(32)->ComputeStatistics("min", quickest);
BENCHMARK(pluginAutomationAtBlockStart)
    ->Name("plugin/process")
    ->Arg(64)
    ->Arg(32)
    ->ComputeStatistics("min", quickest);
BENCHMARK(pluginAutomationMidblock)
    ->Name("plugin/process_midblock")
    ->Arg(64)
    ->Arg(32)
    ->ComputeStatistics("min", quickest);
// "_min" here is the quietest repetition's median difference: the figure of a machine with nothing else
// to do, beside the median repetition's.
BENCHMARK(pluginAdapterShare)
    ->Name("plugin/adapter_ns")
    ->Arg(64)
    ->Arg(32)
    ->ComputeStatistics("min", quickest);
