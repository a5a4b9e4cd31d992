// The block loop has a build with fused multiply-adds for processors that have them and a baseline build
// for the rest. They round differently, so they may differ by float rounding and no more.

#include "shaper/kernel.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace quarnel::shaper;

struct Scenario {
    int trigger;
    float smooth; // ms
    bool mono;    // no right output buffer
    bool inPlace;
};

// Output samples and meter readings of one scripted session: ramps, a mix change, notes and clock ticks
// on blocks of varying length.
std::vector<float> session(const Scenario& s, bool baseline) {
    Kernel k;
    k.prepare(48000.0, 2, 4096);
    KernelTestAccess::useBaselineLoop(k, baseline);
    k.setParameter(5, static_cast<float>(s.trigger));
    k.setParameter(8, 1.0f); // "Duck"
    k.setParameter(0, 80.0f);
    k.setParameter(2, 90.0f);
    k.setParameter(1, s.smooth);
    k.setParameter(6, 7.0f);
    k.setParameter(7, 45.0f);
    k.setParameter(3, -3.0f);
    k.reset();
    if (s.trigger == 3) k.midiStart();
    if (s.trigger >= 4) k.noteOn(0, 60, 0.7f);
    std::vector<float> l(300), r(300), result;
    int t = 0;
    for (int block = 0; block < 80; ++block) {
        const int n = 1 + (block * 37) % 300;
        if (block == 20) k.rampParameter(0, 30.0f, 700);
        if (block == 40) k.setParameter(2, 50.0f);
        if (block == 50 && s.trigger >= 4) k.noteOff(0, 60);
        if (s.trigger == 3 && block % 3 == 0) k.midiClockTick();
        k.setHostTiming(true, 3.25 + t / 48000.0 * 133.0 / 60.0, 133.0, true);
        std::vector<float> ol(n), orr(n);
        for (int i = 0; i < n; ++i, ++t) {
            l[i] = std::sin(t * 0.01f);
            r[i] = 0.5f * std::cos(t * 0.013f);
        }
        const float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), s.mono ? nullptr : orr.data()};
        if (s.inPlace) {
            out[0] = l.data();
            out[1] = r.data();
            k.process(in, out, 2, n);
            result.insert(result.end(), l.begin(), l.begin() + n);
            result.insert(result.end(), r.begin(), r.begin() + n);
        } else {
            k.process(in, out, s.mono ? 1 : 2, n);
            result.insert(result.end(), ol.begin(), ol.end());
            if (!s.mono) result.insert(result.end(), orr.begin(), orr.end());
        }
        if (block % 10 == 9) {
            const Kernel::Meters m = k.readMeters();
            for (int i = 0; i < 4; ++i) {
                result.insert(result.end(), {m.peak[i], m.level[i], m.midSidePeak[i], m.midSideLevel[i]});
            }
            result.push_back(m.gain);
        }
    }
    return result;
}

TEST(KernelLoops, FusedAndBaselineBuildsAgreeWithinFloatRounding) {
    if (!KernelTestAccess::fusedLoopAvailable()) GTEST_SKIP() << "this processor runs the baseline only";
    const Scenario scenarios[] = {
        {0, 0.0f, false, false}, {0, 6.0f, false, false}, {0, 50.0f, false, true}, {1, 2.0f, true, false},
        {2, 6.0f, false, false}, {3, 2.0f, false, true},  {4, 0.5f, false, false}, {5, 50.0f, true, false},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(testing::Message() << "trigger " << s.trigger << ", smooth " << s.smooth);
        const std::vector<float> fused = session(s, false);
        const std::vector<float> baseline = session(s, true);
        ASSERT_EQ(fused.size(), baseline.size());
        for (size_t i = 0; i < fused.size(); ++i) {
            // The gain smoother carries its rounding for about one time constant (2400 samples at 50 ms),
            // so the two builds drift apart by up to some 1e-5 of the value; near zero the absolute part
            // of the bound takes over.
            const float bound = 2e-5f * std::max(std::fabs(fused[i]), std::fabs(baseline[i])) + 1e-6f;
            ASSERT_NEAR(fused[i], baseline[i], bound) << "value " << i;
        }
    }
}

} // namespace
