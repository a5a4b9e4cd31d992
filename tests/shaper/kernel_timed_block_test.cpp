// A block handed in with its timing in one call plays exactly as the timing set first and the block
// processed after it (a position that is not a number making the whole timing unusable): the same
// samples and the same status, whatever the transport does between blocks, for blocks without a timing,
// for blocks that process nothing and for blocks longer than the kernel's longest slice.

#include "shaper/kernel.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using quarnel::shaper::Kernel;

struct Step {
    const char* name;
    bool given; // false: the block comes without a timing
    quarnel::shaper::HostTiming timing;
    int frames;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Every branch of the timing: a first rolling block, the same tempo again, a new tempo, a stop and a new
// start elsewhere, no valid timing, a position or tempo that is not usable, and blocks that process
// nothing (their timing must still count) or more than one slice.
const std::vector<Step> kSteps = {
    {"first rolling block", true, {true, 2.0, 133.0, true}, 64},
    {"same tempo", true, {true, 2.1, 133.0, true}, 64},
    {"new tempo", true, {true, 2.2, 90.0, true}, 100},
    {"no timing", false, {}, 64},
    {"stopped", true, {true, 2.3, 90.0, false}, 64},
    {"empty block with a new tempo and a new start", true, {true, 13.5, 150.0, true}, 0},
    {"after the empty block", true, {true, 13.6, 150.0, true}, 77},
    {"invalid", true, {false, 99.0, 60.0, true}, 64},
    {"position not a number", true, {true, kNaN, 150.0, true}, 64},
    {"a new start after it", true, {true, 20.0, 150.0, true}, 64},
    {"tempo not a number", true, {true, 20.1, kNaN, true}, 64},
    {"negative tempo", true, {true, 20.2, -4.0, true}, 64},
    {"longer than a slice", true, {true, 20.3, 128.0, true}, (1 << 20) + 3},
    {"after the long block", true, {true, 70.0, 128.0, true}, 33},
};

struct Output {
    std::vector<float> samples;
    std::vector<float> status;
};

Output play(int trigger, bool together) {
    Kernel k;
    k.prepare(48000.0, 2, 4096);
    k.setParameter(5, static_cast<float>(trigger));
    k.setParameter(8, 1.0f);
    k.setParameter(1, 0.5f);
    k.reset();
    k.noteOn(0, 60, 0.9f);
    k.midiStart();
    Output result;
    std::vector<float> l, r, ol, orr;
    int t = 0;
    for (const Step& step : kSteps) {
        const auto n = static_cast<std::size_t>(step.frames);
        l.resize(n);
        r.resize(n);
        ol.assign(n, 0.0f);
        orr.assign(n, 0.0f);
        for (std::size_t i = 0; i < n; ++i, ++t) {
            l[i] = std::sin(static_cast<float>(t % 100000) * 0.01f);
            r[i] = 0.5f * std::cos(static_cast<float>(t % 100000) * 0.013f);
        }
        const float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        const quarnel::shaper::HostTiming& timing = step.timing;
        if (together) {
            k.process(step.given ? &timing : nullptr, in, out, 2, step.frames);
        } else {
            if (step.given)
                k.setHostTiming(timing.valid && std::isfinite(timing.quarterNotes), timing.quarterNotes,
                                timing.tempo, timing.playing);
            k.process(in, out, 2, step.frames);
        }
        // The long block's end is enough to tell it apart.
        const std::size_t from = n > 4096 ? n - 4096 : 0;
        result.samples.insert(result.samples.end(), ol.begin() + static_cast<std::ptrdiff_t>(from), ol.end());
        result.samples.insert(result.samples.end(), orr.begin() + static_cast<std::ptrdiff_t>(from),
                              orr.end());
        const Kernel::Meters m = k.readMeters();
        result.status.insert(
            result.status.end(),
            {m.gain, m.phase, m.tempo, static_cast<float>(m.hostTempoValid), static_cast<float>(m.blocks)});
    }
    return result;
}

TEST(KernelTimedBlock, PlaysAsTheTimingSetFirstThenTheBlock) {
    for (int trigger = 0; trigger < 6; ++trigger) {
        SCOPED_TRACE(testing::Message() << "trigger " << trigger);
        const Output apart = play(trigger, false);
        const Output together = play(trigger, true);
        ASSERT_EQ(apart.samples.size(), together.samples.size());
        for (std::size_t i = 0; i < apart.samples.size(); ++i) {
            // Bit for bit: the input is finite, so != finds every difference.
            ASSERT_EQ(apart.samples[i], together.samples[i]) << "sample " << i;
        }
        ASSERT_EQ(apart.status.size(), together.status.size());
        for (std::size_t i = 0; i < apart.status.size(); ++i)
            ASSERT_EQ(apart.status[i], together.status[i]) << kSteps[i / 5].name << ", reading " << i % 5;
    }
}

} // namespace
