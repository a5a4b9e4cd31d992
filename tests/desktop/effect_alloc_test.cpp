#include "desktop/shaper_effect.h"
#include "support/alloc_counter.h"

#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace quarnel::desktop {
namespace {

// Everything the host's audio thread may call on the effect, once it is built, allocates nothing.
TEST(EffectAudioThread, AllocatesNothing) {
    auto owned = createEffect();
    Effect& effect = *owned;
    std::vector<float> in(512, 0.5f), left(512), right(512);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {left.data(), right.data()};
    double t = 1.0;

    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // The calls are built before counting starts; running them must not allocate.
    const Case cases[] = {
        {"stereo block", [&] { effect.process(ins, outs, 2, 512); }},
        {"mono block", [&] { effect.process(ins, outs, 1, 100); }},
        {"empty and null blocks",
         [&] {
             effect.process(ins, outs, 2, 0);
             effect.process(nullptr, outs, 2, 64);
         }},
        {"parameter changes",
         [&] {
             for (unsigned id = 0; id < 13; ++id) {
                 if (id != 8) effect.setValue(id, 1e9f);
             }
             effect.setValue(900, 1.0f);
             effect.setValue(8, 0.0f); // "Custom": the custom curve is already published
         }},
        {"ramps", [&] { effect.dspRamp(0, 40.0f, 256); }},
        {"host transport",
         [&] {
             effect.hostTiming(true, 16.5, 128.0, true);
             effect.hostTiming(true, std::numeric_limits<double>::quiet_NaN(), 128.0, true);
         }},
        {"notes",
         [&] {
             effect.midi(0x90, 60, 100, t);
             effect.midi(0x80, 60, 0, t);
         }},
        {"clock",
         [&] {
             effect.midi(0xFA, 0, 0, t);
             for (int i = 0; i < 200; ++i)
                 effect.midi(0xF8, 0, 0, t += 0.0208);
             effect.midi(0xFC, 0, 0, t);
             effect.midi(0xF2, 8, 1, t);
             effect.midi(0xFB, 0, 0, t);
             effect.midi(0xF8, 0, 0, t += 0.5); // after a pause
         }},
        {"a block after all of that", [&] { effect.process(ins, outs, 2, 512); }},
    };
    for (const Case& c : cases) {
        undula::testing::AllocationScope scope;
        c.call();
        EXPECT_EQ(scope.count(), 0u) << c.what;
    }
}

// Choosing a factory shape renders and publishes a table on the audio thread; that too stays off the heap.
TEST(EffectAudioThread, FactoryShapeChangeAllocatesNothing) {
    auto effect = createEffect();
    undula::testing::AllocationScope scope;
    for (int shape = 1; shape <= 11; ++shape)
        effect->setValue(8, static_cast<float>(shape));
    EXPECT_EQ(scope.count(), 0u);
}

} // namespace
} // namespace quarnel::desktop
