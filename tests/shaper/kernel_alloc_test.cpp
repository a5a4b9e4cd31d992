/*
 * Runs a prepared kernel through six trigger values inside an allocation scope and expects a count
 * of zero. Buffers, table and display arrays are made before the scope opens, so the count covers
 * the loop and the final reset.
 */
#include "shaper/kernel.h"
#include "support/alloc_counter.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace {

using quarnel::shaper::Kernel;

// Every audio-thread call and the meter reads, in every trigger mode, after construction.
TEST(KernelAllocation, AudioAndMeterCallsAllocateNothing) {
    Kernel kernel;
    kernel.prepare(48000.0, 2, 512);
    std::vector<float> inL(512, 0.5f), inR(512, -0.5f), outL(512), outR(512);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    std::array<float, 1024> table;
    table.fill(0.3f);
    std::array<float, Kernel::kDisplayColumns> a, b, c, d, e;

    undula::testing::AllocationScope scope;
    for (int trigger = 0; trigger < 6; ++trigger) {
        kernel.setParameter(5, static_cast<float>(trigger));
        // Steps through the even curve ids 0 to 10, so the first pass plays the custom table.
        kernel.setParameter(8, static_cast<float>(trigger * 2));
        kernel.rampParameter(0, 40.0f + trigger, 256);
        kernel.rampParameter(3, -6.0f, 100);
        kernel.setHostTiming(true, trigger * 1.5, 128.0, trigger % 2 == 0);
        kernel.midiStart();
        kernel.midiClockTick();
        kernel.midiContinue();
        kernel.midiSongPosition(trigger);
        kernel.noteOn(0, 60, 0.5f);
        kernel.setCustomTable(table.data());
        kernel.process(in, out, 2, 512);
        kernel.process(in, out, 1, 37);
        // A null input must be accepted, here with a shorter block.
        kernel.process(nullptr, out, 2, 64);
        kernel.noteOff(0, 60);
        kernel.midiStop();
        // Bypass goes on in pass 3 and is cleared only at this line in pass 4, so that pass's
        // three larger blocks run bypassed too.
        kernel.setBypass(trigger == 3);
        kernel.process(in, out, 2, 1);
        const Kernel::Meters m = kernel.readMeters();
        EXPECT_GE(m.blocks, 1);
        kernel.readDisplay(a.data(), b.data(), c.data(), d.data(), e.data());
    }
    kernel.reset();
    EXPECT_EQ(scope.count(), 0u);
}

} // namespace
