#include "shaper/kernel.h"

#include <array>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using quarnel::shaper::Kernel;

// The table step 1/256 keeps every published value exactly representable in the output.
float tableValue(int n) {
    return static_cast<float>(n % 256) / 256.0f;
}

// One thread publishes tables whose entries are all one value; the audio thread must only ever see
// whole tables, so every gain of a block is the same published value.
TEST(KernelConcurrency, CustomTablesAreOnlyEverReadWhole) {
    Kernel kernel;
    kernel.prepare(48000.0, 2, 256);
    kernel.setParameter(1, 0.0f); // no smoothing: gain = table value
    kernel.setParameter(8, 0.0f); // custom curve
    kernel.setParameter(5, 2.0f); // "Free": the phase sweeps the whole table
    kernel.setParameter(6, 20.0f);
    std::array<float, 1024> first;
    first.fill(tableValue(0));
    kernel.setCustomTable(first.data());

    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::array<float, 1024> table;
        for (int n = 1; n < 20000; ++n) {
            table.fill(tableValue(n));
            kernel.setCustomTable(table.data());
        }
        // Release: pairs with the acquire below so the audio side sees every publish before it stops.
        done.store(true, std::memory_order_release);
    });

    std::vector<float> inL(256, 1.0f), inR(256, 1.0f), outL(256), outR(256);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    int blocks = 0;
    bool finished = false;
    while (!finished) {
        // Acquire: see above.
        finished = done.load(std::memory_order_acquire);
        kernel.process(in, out, 2, 256);
        ++blocks;
        for (int i = 1; i < 256; ++i)
            ASSERT_EQ(outL[i], outL[0]) << "block " << blocks << " sample " << i;
        ASSERT_EQ(outL[0] * 256.0f, static_cast<float>(static_cast<int>(outL[0] * 256.0f)));
    }
    writer.join();
    kernel.process(in, out, 2, 256);
    EXPECT_EQ(outL[0], tableValue(19999)) << "the last publish is taken";
}

// Peaks raised by the audio thread and taken by the reader: the maximum of all readings equals the
// largest block peak, so no larger value was lost between a raise and an exchange.
TEST(KernelConcurrency, PeaksTakenWhileProcessingLoseNoMaximum) {
    Kernel kernel;
    kernel.prepare(48000.0, 2, 64);
    kernel.setParameter(8, 8.0f); // flat
    constexpr int kBlocks = 20000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> inL(64), inR(64), outL(64), outR(64);
        const float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        for (int n = 0; n < kBlocks; ++n) {
            const float peak = (n == kBlocks / 2) ? 0.99f : 0.001f * static_cast<float>(n % 500);
            std::fill(inL.begin(), inL.end(), peak * 0.5f);
            std::fill(inR.begin(), inR.end(), 0.0f);
            inL[n % 64] = peak;
            kernel.process(in, out, 2, 64);
        }
        // Release: the reader's last reading then sees the final block's raise.
        done.store(true, std::memory_order_release);
    });

    float largest = 0.0f;
    long blocks = 0;
    bool finished = false;
    while (!finished) {
        // Acquire: see above.
        finished = done.load(std::memory_order_acquire);
        const Kernel::Meters m = kernel.readMeters();
        largest = std::max(largest, m.peak[0]);
        blocks += m.blocks;
        std::array<float, Kernel::kDisplayColumns> trace;
        kernel.readDisplay(nullptr, nullptr, nullptr, nullptr, trace.data());
    }
    audio.join();
    const Kernel::Meters last = kernel.readMeters();
    largest = std::max(largest, last.peak[0]);
    blocks += last.blocks;
    EXPECT_EQ(largest, 0.99f);
    EXPECT_EQ(blocks, kBlocks) << "every block is counted exactly once";
}

// Parameter writes and bypass from the editor thread while audio runs.
TEST(KernelConcurrency, ParameterWritesFromAnotherThread) {
    Kernel kernel;
    kernel.prepare(48000.0, 2, 128);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int n = 0; n < 20000; ++n) {
            kernel.setParameter(static_cast<unsigned>(n % 13), static_cast<float>(n % 100));
            kernel.setBypass(n % 7 == 0);
            (void)kernel.parameter(static_cast<unsigned>(n % 13));
        }
        // Release: nothing but the end of the loop is published.
        done.store(true, std::memory_order_release);
    });
    std::vector<float> inL(128, 0.5f), inR(128, 0.5f), outL(128), outR(128);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    // Acquire: see above.
    while (!done.load(std::memory_order_acquire)) {
        kernel.setHostTiming(true, 1.0, 120.0, true);
        kernel.process(in, out, 2, 128);
        for (float v : outL)
            ASSERT_TRUE(std::isfinite(v));
    }
    editor.join();
}

} // namespace
