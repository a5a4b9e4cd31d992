// The phase must cost the same per sample whatever the tempo, the position and the sample rate: a host
// may send any positive finite tempo, and a tiny positive rate makes every sample cross a huge number of
// cycles. The work is counted (how often a sample had to search for its cycle), never timed.

#include "shaper/kernel.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using namespace quarnel::shaper;

struct Case {
    double tempo;
    double rate;
    double position; // host position in quarter notes at the first block
    int trigger;
};

std::vector<Case> cases() {
    const double tempos[] = {1e-6, 1.0, 120.0, 1e5, 1e9, 1e11, 1e12, 1e15, 1e20, 1e50, 1e100, 1e300};
    const double rates[] = {
        std::numeric_limits<float>::denorm_min(), 1e-30, 1e-3, 1.0, 44100.0, 192000.0, 1e7};
    const double positions[] = {0.0, 9007199254740993.0 /* past 2^53 */, 1e20, 1e300};
    std::vector<Case> all;
    for (double tempo : tempos)
        for (double rate : rates)
            for (double position : positions)
                for (int trigger : {0, 1, 2, 3, 4, 5})
                    all.push_back({tempo, rate, position, trigger});
    // Fewest cycles per sample first, so that a kernel whose work grows with the cycles crossed fails on
    // a case it can still finish instead of hanging on the first extreme one.
    std::stable_sort(all.begin(), all.end(),
                     [](const Case& a, const Case& b) { return a.tempo / a.rate < b.tempo / b.rate; });
    return all;
}

TEST(KernelPhase, WorkPerBlockIsBoundedAndOutputFiniteWhateverTempoRateAndPosition) {
    constexpr int kFrames = 512;
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        inL[static_cast<size_t>(i)] = std::sin(i * 0.05f);
        inR[static_cast<size_t>(i)] = std::cos(i * 0.07f);
    }
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    for (const Case& c : cases()) {
        SCOPED_TRACE(testing::Message() << "tempo " << c.tempo << ", rate " << c.rate << ", position "
                                        << c.position << ", trigger " << c.trigger);
        Kernel k;
        k.prepare(c.rate, 2, kFrames);
        k.setParameter(5, static_cast<float>(c.trigger));
        k.setParameter(8, 1.0f); // "Duck"
        k.setParameter(0, 100.0f);
        k.setParameter(2, 100.0f);
        k.setParameter(3, 0.0f);
        k.setParameter(4, 0.0f); // "1/16": the shortest cycle crosses the most cycles
        k.setParameter(7, 90.0f);
        k.setParameter(6, 20.0f);
        k.reset();
        k.midiStart();
        k.noteOn(0, 60, 1.0f);
        for (int block = 0; block < 4; ++block) {
            // Blocks 0 and 1 follow the host; 2 and 3 run on with the transport stopped.
            k.setHostTiming(true, c.position + block, c.tempo, block < 2);
            if (c.trigger == 3) k.midiClockTick();
            const std::uint64_t before = KernelTestAccess::cycleSearches(k);
            k.process(in, out, 2, kFrames);
            // Each sample finds its cycle at most once, with one floor, however many cycles it crossed.
            ASSERT_LE(KernelTestAccess::cycleSearches(k) - before, static_cast<std::uint64_t>(kFrames))
                << "block " << block;
            for (int i = 0; i < kFrames; ++i) {
                ASSERT_TRUE(std::isfinite(outL[static_cast<size_t>(i)]))
                    << "block " << block << ", sample " << i;
                ASSERT_TRUE(std::isfinite(outR[static_cast<size_t>(i)]))
                    << "block " << block << ", sample " << i;
                // Full mix and depth of at most 100 % never amplify.
                ASSERT_LE(std::fabs(outL[static_cast<size_t>(i)]),
                          std::fabs(inL[static_cast<size_t>(i)]) + 1e-6f);
            }
            const float phase = k.readMeters().phase;
            ASSERT_TRUE(phase >= 0.0f && phase < 1.0f) << phase;
        }
    }
}

} // namespace
