// The instance's run() allocates nothing once it is active: control ports, MIDI (notes and clock),
// positions at the block's start and inside it, a list that overflows, and everything the shaper effect
// does for them.

#include "lv2_host.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

namespace quarnel::lv2::testing {
namespace {

TEST(Lv2Allocation, RunAllocatesNothing) {
    UridMap map;
    Instance instance(map, nullptr, 48000.0, 256);
    ASSERT_NE(instance.handle, nullptr);

    // Every block's atom input is built before counting starts; the loop only points the port at one.
    std::vector<std::unique_ptr<Sequence>> inputs;
    for (int v = 0; v < 4; ++v) {
        auto s = std::make_unique<Sequence>(map);
        s->position(0, {.bpm = 120.0 + v,
                        .bar = static_cast<double>(v),
                        .barBeat = 0.5,
                        .beatsPerBar = 4,
                        .beatUnit = 4,
                        .speed = v == 2 ? 0.0 : 1.0,
                        .frame = 256.0 * v});
        s->midi(3, {0xFA});
        s->midi(10, {0x90, 60, 100});
        s->midi(20, {0xF8});
        s->position(64, {.bpm = 140});
        s->midi(120, {0x80, 60, 0});
        s->midi(130, {0xF2, 8, 0});
        s->midi(140, {0xFC});
        if (v == 3)
            for (int k = 0; k < 600; ++k) // more than the block's list can hold
                s->midi(k % 256, {0xF8});
        inputs.push_back(std::move(s));
    }
    instance.run(256); // warm up: the ports' first reading, the clock's first call

    undula::testing::AllocationScope scope;
    for (int i = 0; i < 200; ++i) {
        instance.control("depth") = static_cast<float>(i % 10) * 10.0f;
        instance.control("curve") = static_cast<float>(i % 12); // factory shapes are copied on this thread
        instance.control("trigger") = static_cast<float>(i % 6);
        instance.control("enabled") = (i % 7 == 0) ? 0.0f : 1.0f;
        descriptor()->connect_port(instance.handle, kEventsPort,
                                   inputs[static_cast<std::size_t>(i % 4)]->atom());
        descriptor()->run(instance.handle, 256);
    }
    descriptor()->run(instance.handle, 0);
    EXPECT_EQ(scope.count(), 0u);
}

} // namespace
} // namespace quarnel::lv2::testing
