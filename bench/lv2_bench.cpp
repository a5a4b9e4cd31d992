// The LV2 instance's run() at 64-frame blocks with a rolling transport and the depth port moving every
// block, through the descriptor as a host calls it, next to plugin/kernel_64 (the bare kernel doing the
// same work). "position_every_block" has the host repeat time:Position each cycle, as some hosts do;
// otherwise the instance moves its position on by itself between positions.

#include "lv2/lv2_host.h" // tests/lv2: the host side of LV2 (URID map, atom sequences)
#include "lv2/plugin.h"
#include "lv2/ports.h"

#include <benchmark/benchmark.h>

namespace {

using namespace quarnel::lv2;
using namespace quarnel::lv2::testing;

constexpr std::uint32_t kFrames = 64;

void lv2Run(benchmark::State& state, bool positionEveryBlock) {
    UridMap map;
    Instance instance(map, nullptr, 48000.0, kFrames);
    if (instance.handle == nullptr) {
        state.SkipWithError("the instance could not be made");
        return;
    }
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        instance.in[0][i] = 0.5f * static_cast<float>((i * 37) % 64 - 32) / 32.0f;
        instance.in[1][i] = -instance.in[0][i];
    }
    const LV2_Descriptor* d = descriptor();
    // The atom inputs are built once; a host writes its sequence each cycle, which is not ours to time.
    Sequence once(map), every(map), empty(map);
    once.position(0, {.bpm = 120, .bar = 0, .barBeat = 0, .beatsPerBar = 4, .beatUnit = 4, .speed = 1});
    every.position(0, {.bpm = 120, .bar = 3, .barBeat = 1.25, .beatsPerBar = 4, .beatUnit = 4, .speed = 1});
    d->connect_port(instance.handle, kTransportPort, once.atom());
    d->run(instance.handle, kFrames);
    d->connect_port(instance.handle, kTransportPort, positionEveryBlock ? every.atom() : empty.atom());
    d->connect_port(instance.handle, kEventsPort, empty.atom());

    float& depth = instance.control("depth");
    std::int64_t block = 0;
    for (auto _ : state) {
        depth = (block++ & 1) != 0 ? 60.0f : 50.0f;
        d->run(instance.handle, kFrames);
        benchmark::DoNotOptimize(instance.out[0].data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void lv2PositionOnce(benchmark::State& state) {
    lv2Run(state, false);
}
void lv2PositionEveryBlock(benchmark::State& state) {
    lv2Run(state, true);
}

} // namespace

BENCHMARK(lv2PositionOnce)->Name("plugin/lv2_run_64");
BENCHMARK(lv2PositionEveryBlock)->Name("plugin/lv2_run_64_position_every_block");
