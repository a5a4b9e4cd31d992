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

// The kernel reads a parameter only in blocks that find it changed, so a change that lands while a block
// takes the changes must still reach a later block. The editor switches the curve while audio runs, each
// switch right after the audio thread confirmed the one before, while a third thread keeps changing
// parameters that leave the output alone, so the switches fall anywhere in blocks that are taking other
// changes; every block that starts after the audio thread learnt of a switch plays the new curve, and
// the bypass switched likewise.
TEST(KernelConcurrency, ChangesRacingBlocksAreNeverLost) {
    struct Case {
        const char* name;
        bool bypassSwitch; // false: the curve switches between "Flat" and a custom table of 0.5
    };
    const Case cases[] = {{"curve", false}, {"bypass", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kernel kernel;
        kernel.prepare(48000.0, 2, 64);
        kernel.setParameter(1, 0.0f); // no gain smoothing: the gain is the curve's value
        std::array<float, 1024> half;
        half.fill(0.5f);
        kernel.setCustomTable(half.data());
        kernel.setParameter(8, c.bypassSwitch ? 0.0f : 8.0f);
        kernel.reset();

        constexpr int kSwitches = 4000;
        std::atomic<int> sent{0}, confirmed{0};
        std::atomic<bool> failed{false};
        std::thread editor([&] {
            for (int n = 1; n <= kSwitches; ++n) {
                const bool odd = n % 2 != 0;
                if (c.bypassSwitch) {
                    kernel.setBypass(odd);
                } else {
                    kernel.setParameter(8, odd ? 0.0f : 8.0f); // odd: the custom table, even: "Flat"
                }
                // Release: the switch is stored before the audio thread learns its number.
                sent.store(n, std::memory_order_release);
                // Acquire: pairs with the confirmation below; relaxed would do, the number is all it carries.
                while (confirmed.load(std::memory_order_acquire) != n &&
                       !failed.load(std::memory_order_relaxed))
                    std::this_thread::yield();
                // Relaxed: a lone flag that only ends the loop.
                if (failed.load(std::memory_order_relaxed)) return;
            }
        });

        // Changes that do not move the output, so that nearly every block takes some while the switches land.
        std::atomic<bool> stop{false};
        std::thread noise([&] {
            // Relaxed: a lone flag that only ends the loop.
            for (int n = 0; !stop.load(std::memory_order_relaxed); ++n) {
                kernel.setParameter(11, static_cast<float>(n % 100)); // lowest note
                kernel.setParameter(7, static_cast<float>(n % 360));  // phase: both tables are constant
            }
        });

        std::vector<float> inL(64, 0.5f), inR(64, 0.5f), outL(64), outR(64);
        const float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        int checked = 0;
        while (checked < kSwitches) {
            // Acquire: see the editor's release.
            const int n = sent.load(std::memory_order_acquire);
            kernel.process(in, out, 2, 64);
            if (n == checked) continue;
            // Odd switches shape (custom table, bypass on: the table does not play); even ones do not.
            const float expected = c.bypassSwitch ? (n % 2 != 0 ? 0.5f : 0.25f) : (n % 2 != 0 ? 0.25f : 0.5f);
            bool whole = true;
            for (float v : outL)
                whole = whole && v == expected;
            if (!whole) {
                ADD_FAILURE() << "switch " << n << " did not reach the block after it: " << outL[0];
                // Relaxed: ends the editor's loop; nothing is published with it.
                failed.store(true, std::memory_order_relaxed);
                break;
            }
            checked = n;
            // Release: see the editor's acquire.
            confirmed.store(n, std::memory_order_release);
        }
        editor.join();
        // Relaxed: see the noise thread.
        stop.store(true, std::memory_order_relaxed);
        noise.join();
    }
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
