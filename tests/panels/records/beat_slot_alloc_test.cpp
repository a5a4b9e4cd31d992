#include "panels/records/panel_records.h"

#include "support/alloc_counter.h"

#include <gtest/gtest.h>

namespace {

// The host transport is published from the audio thread every block, and the host clock stamps it there.
TEST(BeatSlotAllocation, WritingReadingAndTheClockAllocateNothing) {
    KSTBeatSlot slot{};
    KSTBeatTransport t{};
    t.source = 1;
    t.tempo = 120.0;
    double sum = 0.0;
    undula::testing::AllocationScope scope;
    for (int i = 0; i < 1000; ++i) {
        t.updateTime = kst_beat_host_seconds();
        kst_beat_write(&slot, &t);
        KSTBeatTransport out{};
        kst_beat_read(&slot, &out);
        sum += out.updateTime;
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_GT(sum, 0.0);
}

} // namespace
