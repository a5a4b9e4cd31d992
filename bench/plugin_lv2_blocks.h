#pragma once

// The LV2 instance driven through its descriptor as a host drives it, processing blocks of the plug-in
// benchmarks' shape (block_pair.h): a rolling transport and the depth port moving every block, no editor
// open. Shared by the timed benchmarks (lv2_bench.cpp) and the instruction count (counts/plugin_count.cpp).
// With positionEveryBlock the host repeats time:Position each cycle, as some hosts do; otherwise the
// instance moves its position on by itself after the first.

#include "block_pair.h"
#include "lv2/lv2_host.h" // tests/lv2: the host side of LV2 (URID map, atom sequences)
#include "lv2/plugin.h"
#include "lv2/ports.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace quarnel::bench {

using namespace quarnel::lv2;
using namespace quarnel::lv2::testing;

class Lv2Blocks {
public:
    // moving false: the depth port stays, the fixed cost alone
    Lv2Blocks(std::uint32_t frames, bool positionEveryBlock, bool moving = true)
        : frames_(frames), moving_(moving), instance_(map_, nullptr, kRate, kMaxFrames), once_(map_),
          every_(map_), empty_(map_) {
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
        if (moving_) *depth_ = depthFor(block_++);
        descriptor()->run(instance_.handle, frames_);
        benchmark::DoNotOptimize(instance_.out[0].data());
    }

private:
    std::uint32_t frames_;
    bool moving_;
    UridMap map_;
    Instance instance_;
    Sequence once_, every_, empty_;
    float* depth_ = nullptr;
    std::int64_t block_ = 0;
};

} // namespace quarnel::bench
