// The LV2 instance's run() at 64- and 32-frame blocks with a rolling transport and the depth port moving
// every block, through the descriptor as a host calls it, next to plugin/kernel (the bare kernel doing the
// same work, plugin_bench.cpp) at the same block length. "position_every_block" has the host repeat
// time:Position each cycle, as some hosts do; otherwise the instance moves its position on by itself
// between positions. No editor is open; the first second, in which a new effect measures anyway, runs
// before the timing starts.

#include "lv2/lv2_host.h" // tests/lv2: the host side of LV2 (URID map, atom sequences)
#include "lv2/plugin.h"
#include "lv2/ports.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using namespace quarnel::lv2;
using namespace quarnel::lv2::testing;

constexpr std::uint32_t kMaxFrames = 64;
constexpr double kRate = 48000.0;

void lv2Run(benchmark::State& state, bool positionEveryBlock) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    UridMap map;
    Instance instance(map, nullptr, kRate, kMaxFrames);
    if (instance.handle == nullptr) {
        state.SkipWithError("the instance could not be made");
        return;
    }
    for (std::uint32_t i = 0; i < kMaxFrames; ++i) {
        instance.in[0][i] = 0.5f * static_cast<float>((i * 37) % 64 - 32) / 32.0f;
        instance.in[1][i] = -instance.in[0][i];
    }
    const LV2_Descriptor* d = descriptor();
    // The atom inputs are built once; a host writes its sequence each cycle, which is not ours to time.
    Sequence once(map), every(map), empty(map);
    once.position(0, {.bpm = 120, .bar = 0, .barBeat = 0, .beatsPerBar = 4, .beatUnit = 4, .speed = 1});
    every.position(0, {.bpm = 120, .bar = 3, .barBeat = 1.25, .beatsPerBar = 4, .beatUnit = 4, .speed = 1});
    d->connect_port(instance.handle, kTransportPort, once.atom());
    d->run(instance.handle, frames);
    d->connect_port(instance.handle, kTransportPort, positionEveryBlock ? every.atom() : empty.atom());
    d->connect_port(instance.handle, kEventsPort, empty.atom());

    float& depth = instance.control("depth");
    std::int64_t block = 0;
    auto run = [&]() {
        depth = (block++ & 1) != 0 ? 60.0f : 50.0f;
        d->run(instance.handle, frames);
        benchmark::DoNotOptimize(instance.out[0].data());
    };
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kRate) / frames + 1; ++i)
        run();
    for (auto _ : state)
        run();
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

} // namespace

// Defined in plugin_bench.cpp: the quickest repetition, reported as "_min".
double quickest(const std::vector<double>& values);

BENCHMARK(lv2PositionOnce)->Name("plugin/lv2_run")->Arg(64)->Arg(32)->ComputeStatistics("min", quickest);
BENCHMARK(lv2PositionEveryBlock)
    ->Name("plugin/lv2_run_position_every_block")
    ->Arg(64)
    ->Arg(32)
    ->ComputeStatistics("min", quickest);
