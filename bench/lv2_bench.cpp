// The LV2 instance's run() at 64- and 32-frame blocks with a rolling transport and the depth port moving
// every block, through the descriptor as a host calls it, next to plugin/kernel (the bare kernel doing the
// same work, plugin_bench.cpp) at the same block length; plugin/lv2_adapter_ns is the instance's own cost
// per block, the two run in turns (block_pair.h). "position_every_block" has the host repeat time:Position
// each cycle, as some hosts do; otherwise the instance moves its position on by itself between positions.
// No editor is open; the first second, in which a new effect measures anyway, runs before the timing
// starts.

#include "block_pair.h"
#include "lv2/lv2_host.h" // tests/lv2: the host side of LV2 (URID map, atom sequences)
#include "lv2/plugin.h"
#include "lv2/ports.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using namespace quarnel::bench;
using namespace quarnel::lv2;
using namespace quarnel::lv2::testing;

class Lv2Blocks {
public:
    Lv2Blocks(std::uint32_t frames, bool positionEveryBlock)
        : frames_(frames), instance_(map_, nullptr, kRate, kMaxFrames), once_(map_), every_(map_),
          empty_(map_) {
        if (instance_.handle == nullptr) return;
        for (std::uint32_t i = 0; i < kMaxFrames; ++i) {
            instance_.in[0][i] = 0.5f * static_cast<float>((i * 37) % 64 - 32) / 32.0f;
            instance_.in[1][i] = -instance_.in[0][i];
        }
        // The atom inputs are built once; a host writes its sequence each cycle, which is not ours to time.
        once_.position(0, {.bpm = 120, .bar = 0, .barBeat = 0, .beatsPerBar = 4, .beatUnit = 4, .speed = 1});
        every_.position(0,
                        {.bpm = 120, .bar = 3, .barBeat = 1.25, .beatsPerBar = 4, .beatUnit = 4, .speed = 1});
        const LV2_Descriptor* d = descriptor();
        d->connect_port(instance_.handle, kTransportPort, once_.atom());
        d->run(instance_.handle, frames_);
        d->connect_port(instance_.handle, kTransportPort, positionEveryBlock ? every_.atom() : empty_.atom());
        d->connect_port(instance_.handle, kEventsPort, empty_.atom());
        depth_ = &instance_.control("depth");
    }
    bool ready() const { return depth_ != nullptr; }
    void run() {
        *depth_ = depthFor(block_++);
        descriptor()->run(instance_.handle, frames_);
        benchmark::DoNotOptimize(instance_.out[0].data());
    }

private:
    std::uint32_t frames_;
    UridMap map_;
    Instance instance_;
    Sequence once_, every_, empty_;
    float* depth_ = nullptr;
    std::int64_t block_ = 0;
};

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
