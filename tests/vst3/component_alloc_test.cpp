// The audio path of the component allocates nothing once it is active: event merging, transport
// publishing, slicing and everything the shaper effect does for those events.

#include "adapter_fixture.h"
#include "support/alloc_counter.h"

#include <gtest/gtest.h>

namespace quarnel::plugins::testing {
namespace {

TEST(ComponentAllocation, ProcessAllocatesNothing) {
    tools::ManualRunLoop loop;
    tools::HostApplication host(&loop);
    Adapter adapter(nullptr, &host); // the real shaper effect
    adapter.activate(64);

    vst3::ProcessContext context{};
    context.state = vst3::ProcessContext::kPlaying | vst3::ProcessContext::kProjectTimeMusicValid |
                    vst3::ProcessContext::kTempoValid | vst3::ProcessContext::kTimeSigValid |
                    vst3::ProcessContext::kBarPositionValid;
    context.tempo = 128.0;
    context.timeSigNumerator = 3;
    context.timeSigDenominator = 4;
    context.barPositionMusic = 0.0;

    Block block(2, 256);
    block.data.inputParameterChanges = &adapter.changes;
    block.data.inputEvents = &adapter.events;
    block.data.processContext = &context;
    // Warm up once outside the scope, so one-time lazy work (the clock's first reading) is not counted.
    adapter->process(block.data);

    Block empty(2, 0);
    empty.data.inputParameterChanges = &adapter.changes;
    undula::testing::AllocationScope scope;
    for (int i = 0; i < 200; ++i) {
        adapter.changes.clear();
        adapter.events.clear();
        adapter.changes.add(0, 7, (i % 10) / 10.0);   // depth
        adapter.changes.add(8, 100, (i % 12) / 11.0); // curve: factory shapes are copied on this thread
        adapter.changes.add(5, 3, (i % 6) / 5.0);     // trigger
        adapter.changes.add(1000, 200, (i % 2) ? 1.0 : 0.0); // bypass
        adapter.events.addNoteOn(10, 0, 60, 0.8f);
        adapter.events.addNoteOff(120, 0, 60);
        for (int k = 0; k < 600; ++k) // more than the block can hold
            adapter.changes.add(2, k % 256, 0.5);
        context.projectTimeMusic += 256.0 / 48000.0 * 128.0 / 60.0;
        adapter->process(block.data);
    }
    adapter->process(empty.data);
    EXPECT_EQ(scope.count(), 0u);
}

} // namespace
} // namespace quarnel::plugins::testing
