#include "kernel_test_support.h"
#include "shaper/kernel.h"
#include "shaper/midside_meter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using namespace quarnel::shaper;
using quarnel::shaper::test::play;
using quarnel::shaper::test::playConstant;
using quarnel::shaper::test::setRawCurve;

constexpr double kRate = 48000.0;

class KernelMeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel.prepare(kRate, 2, 4096);
        setRawCurve(kernel, 8); // flat: output equals input
    }

    struct Trace {
        std::array<float, Kernel::kDisplayColumns> minLeft, maxLeft, minRight, maxRight, outPeak;
    };
    Trace trace() {
        Trace t;
        kernel.readDisplay(t.minLeft.data(), t.maxLeft.data(), t.minRight.data(), t.maxRight.data(),
                           t.outPeak.data());
        return t;
    }

    Kernel kernel;
};

TEST_F(KernelMeterTest, PeaksAreReportedOnceAndLevelsDecay) {
    kernel.setParameter(3, -6.0f);
    kernel.reset();
    const float g = std::pow(10.0f, -6.0f / 20.0f);
    play(
        kernel, 4800, 480, [](int) { return 0.8f; }, [](int) { return -0.4f; });
    const Kernel::Meters loud = kernel.readMeters();
    EXPECT_FLOAT_EQ(loud.peak[0], 0.8f);
    EXPECT_FLOAT_EQ(loud.peak[1], 0.4f);
    EXPECT_NEAR(loud.peak[2], 0.8f * g, 1e-5f);
    EXPECT_NEAR(loud.peak[3], 0.4f * g, 1e-5f);
    EXPECT_FLOAT_EQ(loud.midSidePeak[0], 0.2f);
    EXPECT_FLOAT_EQ(loud.midSidePeak[1], 0.6f);
    EXPECT_NEAR(loud.midSidePeak[2], 0.2f * g, 1e-5f);
    EXPECT_NEAR(loud.midSidePeak[3], 0.6f * g, 1e-5f);
    EXPECT_EQ(loud.blocks, 10);
    // 0.1 s of a constant level with a 0.3 s time constant: 1 - e^(-1/3) of the way there.
    const float reached = 1.0f - std::exp(-1.0f / 3.0f);
    EXPECT_NEAR(loud.level[0], 0.8f * std::sqrt(reached), 1e-4f);
    EXPECT_NEAR(loud.midSideLevel[1], 0.6f * std::sqrt(reached), 1e-4f);

    playConstant(kernel, 480, 480, 0.0f);
    const Kernel::Meters quiet = kernel.readMeters();
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(quiet.peak[s], 0.0f);
        EXPECT_EQ(quiet.midSidePeak[s], 0.0f);
        EXPECT_GT(quiet.level[s], 0.0f) << "levels decay, they are not cleared";
        EXPECT_LT(quiet.level[s], loud.level[s]);
    }
    EXPECT_NEAR(quiet.level[0] * quiet.level[0], loud.level[0] * loud.level[0] * std::exp(-480.0f / 14400.0f),
                1e-5f);
    EXPECT_EQ(quiet.blocks, 1);
    EXPECT_EQ(kernel.readMeters().blocks, 0) << "no block since the last reading";
}

// Silence after loud audio: every mean square, plain and mid/side, falls as exp(-t / 0.3 s) whatever
// the block lengths that carry the silence.
TEST_F(KernelMeterTest, LevelsDecayWithTheirTimeConstantInSilence) {
    play(
        kernel, 9600, 512, [](int) { return 0.9f; }, [](int) { return 0.3f; });
    const Kernel::Meters loud = kernel.readMeters();
    struct Case {
        int frames;
        int block;
    };
    int elapsed = 0;
    for (const Case c : {Case{64, 64}, Case{2400, 1000}, Case{9536, 333}, Case{12000, 4096}}) {
        playConstant(kernel, c.frames, c.block, 0.0f);
        elapsed += c.frames;
        const Kernel::Meters quiet = kernel.readMeters();
        const double decay = std::exp(-elapsed / kRate / 0.3);
        for (int s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "after " << elapsed << " frames, signal " << s);
            ASSERT_GT(loud.level[s], 0.1f);
            EXPECT_NEAR(quiet.level[s] * quiet.level[s] / (loud.level[s] * loud.level[s]), decay,
                        1e-4 * decay);
            EXPECT_NEAR(quiet.midSideLevel[s] * quiet.midSideLevel[s] /
                            (loud.midSideLevel[s] * loud.midSideLevel[s]),
                        decay, 1e-4 * decay);
        }
    }
}

TEST_F(KernelMeterTest, MonoMeasuresOneChannelAsBothSides) {
    std::vector<float> in(960, 0.5f), out(960);
    const float* ins[1] = {in.data()};
    float* outs[1] = {out.data()};
    kernel.process(ins, outs, 1, 960);
    const Kernel::Meters m = kernel.readMeters();
    EXPECT_EQ(m.level[0], m.level[1]);
    EXPECT_EQ(m.peak[0], m.peak[1]);
    EXPECT_EQ(m.level[2], m.level[3]);
    EXPECT_EQ(m.midSidePeak[1], 0.0f);
    EXPECT_EQ(m.midSideLevel[1], 0.0f);
    EXPECT_EQ(m.midSideLevel[3], 0.0f);
    EXPECT_FLOAT_EQ(m.midSidePeak[0], 0.5f);
}

TEST_F(KernelMeterTest, MissingRightOutputMetersTheOutputAsMono) {
    std::vector<float> inL(960, 0.5f), inR(960, -0.5f), outL(960);
    const float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), nullptr};
    kernel.process(ins, outs, 2, 960);
    const Kernel::Meters m = kernel.readMeters();
    EXPECT_FLOAT_EQ(m.midSidePeak[1], 0.5f) << "the input is still stereo";
    EXPECT_FLOAT_EQ(m.midSidePeak[2], 0.5f);
    EXPECT_EQ(m.midSidePeak[3], 0.0f);
    EXPECT_EQ(m.midSideLevel[3], 0.0f);
    EXPECT_FLOAT_EQ(m.peak[3], 0.5f) << "the right output level still follows the right input";
}

// A block with one damaged sample leaves the levels that sample reaches where they stood and raises no
// peak past a finite value, while the other channel's figures carry on as usual.
TEST_F(KernelMeterTest, DamagedSampleHoldsOnlyTheLevelsItReaches) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int channel; // 0 left, 1 right
        float value;
    };
    const Case cases[] = {{"NaN left", 0, std::numeric_limits<float>::quiet_NaN()},
                          {"infinite left", 0, inf},
                          {"NaN right", 1, std::numeric_limits<float>::quiet_NaN()},
                          {"minus infinity right", 1, -inf}};
    const float clean[2] = {0.5f, -0.25f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kernel.reset();
        // A few blocks, so that the levels are still rising when the damaged one comes.
        play(
            kernel, 1440, 480, [&](int) { return clean[0]; }, [&](int) { return clean[1]; });
        const Kernel::Meters before = kernel.readMeters();
        std::vector<float> in[2] = {std::vector<float>(480, clean[0]), std::vector<float>(480, clean[1])};
        in[c.channel][101] = c.value;
        std::vector<float> out[2] = {std::vector<float>(480), std::vector<float>(480)};
        const float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        kernel.process(ins, outs, 2, 480);
        const Kernel::Meters after = kernel.readMeters();

        const int hit = c.channel, other = 1 - c.channel;
        for (int s : {hit, hit + 2})
            EXPECT_EQ(after.level[s], before.level[s]) << "level " << s;
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(after.midSideLevel[s], before.midSideLevel[s]) << "mid/side level " << s;
        for (int s : {other, other + 2}) {
            EXPECT_GT(after.level[s], before.level[s]) << "level " << s;
            EXPECT_FLOAT_EQ(after.peak[s], std::fabs(clean[other])) << "peak " << s;
        }
        for (int s = 0; s < 4; ++s) {
            EXPECT_TRUE(std::isfinite(after.peak[s])) << "peak " << s;
            EXPECT_TRUE(std::isfinite(after.midSidePeak[s])) << "mid/side peak " << s;
            EXPECT_LE(after.peak[s], std::fabs(clean[s % 2])) << "peak " << s;
        }
    }
}

// Hosts may pass the same buffers for input and output; the taps must see the input, not the output.
TEST_F(KernelMeterTest, InPlaceProcessingMeasuresLikeSeparateBuffers) {
    auto run = [](bool inPlace) {
        Kernel k;
        k.prepare(kRate, 2, 4096);
        k.setParameter(8, 1.0f); // "Duck": output differs from input
        k.setParameter(4, 0.0f);
        std::vector<float> l(1500), r(1500), ol(1500), orr(1500);
        for (int i = 0; i < 1500; ++i) {
            l[i] = std::sin(i * 0.05f);
            r[i] = 0.5f * std::cos(i * 0.07f);
        }
        const float* in[2] = {l.data(), r.data()};
        float* out[2] = {inPlace ? l.data() : ol.data(), inPlace ? r.data() : orr.data()};
        k.process(in, out, 2, 1500);
        struct Result {
            std::vector<float> left;
            Kernel::Meters meters;
            std::array<float, Kernel::kDisplayColumns> minLeft, outPeak;
        } result{std::vector<float>(out[0], out[0] + 1500), k.readMeters(), {}, {}};
        k.readDisplay(result.minLeft.data(), nullptr, nullptr, nullptr, result.outPeak.data());
        return result;
    };
    const auto separate = run(false);
    const auto inPlace = run(true);
    EXPECT_EQ(inPlace.left, separate.left);
    EXPECT_EQ(inPlace.minLeft, separate.minLeft);
    EXPECT_EQ(inPlace.outPeak, separate.outPeak);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(inPlace.meters.peak[s], separate.meters.peak[s]);
        EXPECT_EQ(inPlace.meters.level[s], separate.meters.level[s]);
        EXPECT_EQ(inPlace.meters.midSideLevel[s], separate.meters.midSideLevel[s]);
    }
    EXPECT_GT(separate.meters.peak[0], separate.meters.peak[2]) << "input and output really differ";
}

TEST_F(KernelMeterTest, StatusFollowsTheKernelState) {
    struct Case {
        int trigger;
        float tempo;
    };
    kernel.setHostTiming(true, 0.0, 93.0, false);
    for (const Case c : {Case{0, 93.0f}, Case{2, 0.0f}, Case{3, 120.0f}, Case{4, 93.0f}}) {
        SCOPED_TRACE(c.trigger);
        kernel.setParameter(5, static_cast<float>(c.trigger));
        playConstant(kernel, 1, 1);
        EXPECT_EQ(kernel.readMeters().tempo, c.tempo);
    }
    Kernel::Meters m = kernel.readMeters();
    EXPECT_EQ(m.hostTempoValid, 1);
    EXPECT_EQ(m.clockRunning, 0);
    EXPECT_EQ(m.noteHeld, 0);
    EXPECT_EQ(m.lastNote, -1);
    kernel.midiStart();
    kernel.noteOn(0, 42, 1.0f);
    playConstant(kernel, 1, 1);
    m = kernel.readMeters();
    EXPECT_EQ(m.clockRunning, 1);
    EXPECT_EQ(m.noteHeld, 1);
    EXPECT_EQ(m.lastNote, 42);

    // The published gain is the smoother's value at the end of the block.
    kernel.setParameter(5, 2.0f);
    kernel.setParameter(8, 3.0f);
    kernel.setParameter(7, 270.0f);
    kernel.reset(); // the stopped clock above had begun to close the gate envelope
    playConstant(kernel, 16, 16);
    EXPECT_EQ(kernel.readMeters().gain, 0.0f);
}

TEST_F(KernelMeterTest, TraceFillsSmallSkipsButNotLargeJumps) {
    struct Case {
        double rate;
        int columnsPerSample;
        bool closed;
    };
    // "Free" at 20 Hz: at 1024 Hz the phase moves 10 columns a sample, at 102.4 Hz 100 columns.
    for (const Case c : {Case{1024.0, 10, true}, Case{102.4, 100, false}}) {
        SCOPED_TRACE(c.columnsPerSample);
        Kernel k;
        k.prepare(c.rate, 2, 4096);
        setRawCurve(k, 8);
        k.setParameter(5, 2.0f);
        k.setParameter(6, 20.0f);
        k.reset();
        play(
            k, 1024, 64, [](int i) { return 0.25f + (i % 3) * 0.1f; }, [](int) { return -0.5f; });
        std::array<float, Kernel::kDisplayColumns> minLeft, maxLeft, minRight, maxRight, outPeak;
        k.readDisplay(minLeft.data(), maxLeft.data(), minRight.data(), maxRight.data(), outPeak.data());
        int zeros = 0;
        for (int col = 0; col < Kernel::kDisplayColumns; ++col) {
            if (outPeak[col] == 0.0f) {
                ++zeros;
                continue;
            }
            EXPECT_LE(minLeft[col], maxLeft[col]);
            EXPECT_GE(minLeft[col], 0.25f);
            EXPECT_EQ(minRight[col], -0.5f);
            EXPECT_EQ(maxRight[col], -0.5f);
            EXPECT_GE(outPeak[col], 0.5f);
        }
        if (c.closed) {
            EXPECT_EQ(zeros, 0);
        } else {
            EXPECT_GT(zeros, 256) << "columns skipped by a large jump keep their old values";
        }
    }
}

TEST_F(KernelMeterTest, TraceCollectsMinimaAndMaximaPerColumn) {
    // One beat per cycle at 120 BPM and 48 kHz: 24000 samples over 512 columns, about 47 per column.
    kernel.setParameter(4, 2.0f);
    play(
        kernel, 24000, 500, [](int i) { return (i % 2) ? 0.5f : -0.25f; },
        [](int i) { return (i % 2) ? 0.1f : 0.2f; });
    const Trace t = trace();
    for (int col = 0; col < Kernel::kDisplayColumns; ++col) {
        SCOPED_TRACE(col);
        ASSERT_EQ(t.minLeft[col], -0.25f);
        ASSERT_EQ(t.maxLeft[col], 0.5f);
        ASSERT_EQ(t.minRight[col], 0.1f);
        ASSERT_EQ(t.maxRight[col], 0.2f);
        ASSERT_EQ(t.outPeak[col], 0.5f);
    }
}

TEST_F(KernelMeterTest, ReadDisplaySkipsNullTargets) {
    kernel.setParameter(4, 0.0f);
    playConstant(kernel, 6000, 500, 0.75f);
    std::array<float, Kernel::kDisplayColumns> outPeak{}, untouched;
    untouched.fill(-9.0f);
    kernel.readDisplay(nullptr, nullptr, nullptr, nullptr, outPeak.data());
    for (float v : outPeak)
        EXPECT_EQ(v, 0.75f);
    kernel.readDisplay(nullptr, untouched.data(), nullptr, nullptr, nullptr);
    for (float v : untouched)
        EXPECT_EQ(v, 0.75f);
    kernel.readDisplay(nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A peak only rises: a smaller value, a negative one or one that is not finite leaves it where it stands.
TEST(MidSideMeter, PeaksOnlyRiseAndIgnoreDamagedValues) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float standing, raised, expected;
    };
    const Case cases[] = {
        {"larger", 0.25f, 0.5f, 0.5f},          {"smaller", 0.5f, 0.25f, 0.5f},  {"equal", 0.5f, 0.5f, 0.5f},
        {"from silence", 0.0f, 1e-30f, 1e-30f}, {"negative", 0.0f, -1.0f, 0.0f}, {"NaN", 0.5f, nan, 0.5f},
        {"infinite", 0.5f, inf, 0.5f},          {"-infinite", 0.5f, -inf, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<float> peak{c.standing};
        raisePeak(peak, c.raised);
        // Relaxed: one thread writes and reads here.
        EXPECT_EQ(peak.load(std::memory_order_relaxed), c.expected);
    }
}

TEST(MidSideMeter, MeasuresMidAndSideAndIgnoresDamagedBlocks) {
    KSTMidSideMeter meter;
    // Relaxed: one thread writes and reads here.
    auto mid = [&] { return meter.levelMid.load(std::memory_order_relaxed); };
    auto side = [&] { return meter.levelSide.load(std::memory_order_relaxed); };
    const float left[4] = {1.0f, 1.0f, 0.5f, 0.0f};
    const float right[4] = {-1.0f, 1.0f, 0.5f, 0.0f};
    meter.publish(left, right, 4, 48000.0, 2.0f);
    EXPECT_FLOAT_EQ(meter.takePeakMid(), 2.0f);
    EXPECT_FLOAT_EQ(meter.takePeakSide(), 2.0f);
    EXPECT_EQ(meter.takePeakMid(), 0.0f);
    const float a = 1.0f - std::exp(-4.0f / 14400.0f);
    EXPECT_NEAR(mid(), 4.0f * (1.0f + 0.25f) / 4.0f * a, 1e-3f * a);
    EXPECT_NEAR(side(), 4.0f * 1.0f / 4.0f * a, 1e-3f * a);

    const float level = mid();
    meter.publish(nullptr, right, 4, 48000.0, 1.0f);
    meter.publish(left, right, 0, 48000.0, 1.0f);
    const float nan[2] = {std::numeric_limits<float>::quiet_NaN(), 0.5f};
    meter.publish(nan, nullptr, 2, 48000.0, 1.0f);
    EXPECT_EQ(mid(), level);
    EXPECT_FLOAT_EQ(meter.takePeakMid(), 0.5f);
    EXPECT_EQ(meter.takePeakSide(), 0.0f);
    meter.publish(left, nullptr, 4, 0.0, 1.0f); // no rate: falls back to its default time constant
    EXPECT_GT(mid(), level);
}

} // namespace

// --- taps on demand ---

TEST_F(KernelMeterTest, OnDemandTapsRunOnlyWhileWatchedOrRead) {
    kernel.setTapsOnDemand(true);
    kernel.setParameter(5, 2.0f); // "Free" at 1 Hz: the trace covers one second
    kernel.setParameter(6, 1.0f);
    // A first second of audio is measured, then nobody has read the meters for that long: off.
    playConstant(kernel, 48000, 480, 0.5f);
    playConstant(kernel, 48000, 480, 0.9f);
    Kernel::Meters m = kernel.readMeters();
    EXPECT_EQ(m.peak[0], 0.0f) << "nobody looked, so the meters went quiet";
    EXPECT_EQ(m.level[0], 0.0f);
    EXPECT_EQ(trace().maxLeft[100], 0.0f) << "and the trace empty";
    EXPECT_EQ(m.blocks, 200) << "blocks are counted either way";
    EXPECT_GT(m.phase, 0.0f) << "and the status is published";

    // Reading the meters turns them on again, from silence: the level rises from 0.
    playConstant(kernel, 480, 480, 0.9f);
    m = kernel.readMeters();
    EXPECT_NEAR(m.peak[0], 0.9f, 1e-6f);
    EXPECT_GT(m.level[0], 0.0f);
    EXPECT_LT(m.level[0], 0.5f) << "rising from silence, not from the stale level";
    // Reads every half second keep them on.
    for (int i = 0; i < 6; ++i) {
        playConstant(kernel, 24000, 480, 0.9f);
        ASSERT_NEAR(kernel.readMeters().peak[0], 0.9f, 1e-6f) << "read " << i;
    }

    // No more reads: off after a second. A watcher turns them on with an empty trace, which fills over
    // one cycle.
    playConstant(kernel, 96000, 480, 0.9f);
    kernel.watchTaps();
    playConstant(kernel, 480, 480, 0.3f);
    Trace t = trace();
    int filled = 0;
    for (int c = 0; c < Kernel::kDisplayColumns; ++c)
        filled += t.maxLeft[c] != 0.0f ? 1 : 0;
    EXPECT_GT(filled, 0);
    EXPECT_LT(filled, 10) << "the old trace is gone";
    playConstant(kernel, 96000, 480, 0.3f);
    EXPECT_NEAR(kernel.readMeters().peak[0], 0.3f, 1e-6f) << "watched, measured without reads";
    playConstant(kernel, 96000, 480, 0.3f);
    t = trace();
    for (int c = 0; c < Kernel::kDisplayColumns; ++c)
        ASSERT_EQ(t.maxLeft[c], 0.3f) << c;

    // The watcher leaves; extra releases do not make the count negative.
    kernel.unwatchTaps();
    kernel.unwatchTaps();
    playConstant(kernel, 96000, 480, 0.7f);
    EXPECT_EQ(kernel.readMeters().peak[0], 0.0f) << "the louder audio after it was not measured";
    kernel.watchTaps();
    playConstant(kernel, 480, 480, 0.7f);
    EXPECT_NEAR(kernel.readMeters().peak[0], 0.7f, 1e-6f) << "one watch after extra releases counts";
}

// A trace with nothing in it, whether never drawn, cleared when the taps went off, or drawn from
// silence, reads as plain zeros in every column: no negative zero, no infinity of an empty column.
TEST(KernelTapFigures, EmptyAndSilentTracesReadAsZeros) {
    struct Case {
        const char* name;
        bool onDemand;
        int frames; // played before the reading, at
        float level;
    };
    const Case cases[] = {
        {"fresh", false, 0, 0.0f}, {"taps gone off", true, 3 * 48000, 0.5f}, {"silence", false, 48000, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Kernel kernel;
        kernel.prepare(kRate, 2, 4096);
        setRawCurve(kernel, 8);
        kernel.setTapsOnDemand(c.onDemand);
        // On demand, the first second is drawn, then nobody reads.
        if (c.frames > 0) playConstant(kernel, c.frames, 480, c.level);
        std::array<std::array<float, Kernel::kDisplayColumns>, 5> shown;
        for (auto& row : shown)
            row.fill(1.0f);
        kernel.readDisplay(shown[0].data(), shown[1].data(), shown[2].data(), shown[3].data(),
                           shown[4].data());
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < Kernel::kDisplayColumns; ++col) {
                const float v = shown[static_cast<size_t>(row)][static_cast<size_t>(col)];
                ASSERT_TRUE(v == 0.0f && !std::signbit(v)) << "row " << row << " column " << col << ": " << v;
            }
    }
}

TEST_F(KernelMeterTest, TapsAlwaysRunUnlessOnDemand) {
    playConstant(kernel, 3 * 48000, 480, 0.5f);
    EXPECT_NEAR(kernel.readMeters().peak[0], 0.5f, 1e-6f);
}

// --- the taps' figures, in both builds of the block loop ---

namespace {

struct LoopCase {
    bool baseline;
    const char* name;
};
constexpr LoopCase kLoops[] = {{false, "fused loop where available"}, {true, "baseline loop"}};

// A flat curve on "Free" at rateHz cycles a second, on the given build of the block loop: the trace's
// columns then follow the samples at a known pace.
void freeOnAFlatCurve(Kernel& k, double rate, bool baseline, float rateHz) {
    k.prepare(rate, 2, 4096);
    KernelTestAccess::useBaselineLoop(k, baseline);
    setRawCurve(k, 8);
    k.setParameter(5, 2.0f);
    k.setParameter(6, rateHz);
    k.reset();
}

// A constant gain times a constant stereo input: every figure is known. Mid and side are halves of the sum
// and the difference; the output's are the input's times the gain, and a missing right output meters as the
// left in both sides.
TEST(KernelTapFigures, OutputFiguresAreTheInputsTimesTheGain) {
    const float g = std::pow(10.0f, -6.0f / 20.0f);
    const float reached = std::sqrt(1.0f - std::exp(-0.1f / 0.3f)); // 0.1 s of a 0.3 s time constant
    for (const LoopCase loop : kLoops) {
        for (const bool mono : {false, true}) {
            SCOPED_TRACE(testing::Message() << loop.name << (mono ? ", no right output" : ", stereo"));
            Kernel k;
            k.prepare(kRate, 2, 4096);
            KernelTestAccess::useBaselineLoop(k, loop.baseline);
            setRawCurve(k, 8);
            k.setParameter(3, -6.0f);
            k.reset();
            std::vector<float> l(333, 0.5f), r(333, -0.1f), ol(333), orr(333);
            const float* in[2] = {l.data(), r.data()};
            float* out[2] = {ol.data(), mono ? nullptr : orr.data()};
            for (int done = 0; done < 4800; done += 333) {
                const int n = std::min(333, 4800 - done);
                k.process(in, out, 2, n);
            }
            const Kernel::Meters m = k.readMeters();
            const float outRight = mono ? 0.5f * g : 0.1f * g;
            const float outMid = mono ? 0.5f * g : 0.2f * g, outSide = mono ? 0.0f : 0.3f * g;
            struct Figure {
                const char* name;
                float peak, expectedPeak, level, expectedRms;
            };
            const Figure figures[] = {
                {"input left", m.peak[0], 0.5f, m.level[0], 0.5f},
                {"input right", m.peak[1], 0.1f, m.level[1], 0.1f},
                {"output left", m.peak[2], 0.5f * g, m.level[2], 0.5f * g},
                {"output right", m.peak[3], outRight, m.level[3], outRight},
                {"input mid", m.midSidePeak[0], 0.2f, m.midSideLevel[0], 0.2f},
                {"input side", m.midSidePeak[1], 0.3f, m.midSideLevel[1], 0.3f},
                {"output mid", m.midSidePeak[2], outMid, m.midSideLevel[2], outMid},
                {"output side", m.midSidePeak[3], outSide, m.midSideLevel[3], outSide},
            };
            for (const Figure& f : figures) {
                SCOPED_TRACE(f.name);
                EXPECT_NEAR(f.peak, f.expectedPeak, 1e-6f);
                EXPECT_NEAR(f.level, f.expectedRms * reached, 1e-5f);
            }
        }
    }
}

// A rising ramp through the trace: each column holds a run of consecutive samples, so its smallest input is
// one more than the largest of the column before. A sample dropped or counted in two columns where the phase
// moves on (anywhere inside eight samples, and across blocks) breaks the chain.
TEST(KernelTapFigures, TraceColumnsTakeEverySampleOnce) {
    struct Case {
        float rateHz; // "Free": 46.9 or 44.6 samples a column at 48 kHz
        int block;
    };
    const Case cases[] = {{2.0f, 37}, {2.0f, 512}, {2.1f, 4096}, {2.1f, 1}};
    constexpr int kFrames = 20000;
    for (const LoopCase loop : kLoops) {
        for (const Case c : cases) {
            SCOPED_TRACE(testing::Message() << loop.name << ", " << c.rateHz << " Hz, blocks of " << c.block);
            Kernel k;
            freeOnAFlatCurve(k, kRate, loop.baseline, c.rateHz);
            play(
                k, kFrames, c.block, [](int i) { return static_cast<float>(i); },
                [](int i) { return -2.0f * static_cast<float>(i); });
            std::array<float, Kernel::kDisplayColumns> minL, maxL, minR, maxR, outPeak;
            k.readDisplay(minL.data(), maxL.data(), minR.data(), maxR.data(), outPeak.data());
            ASSERT_EQ(minL[0], 0.0f);
            int col = 0;
            for (; maxL[col] < kFrames - 1; ++col) {
                SCOPED_TRACE(col);
                ASSERT_LT(col + 1, Kernel::kDisplayColumns);
                ASSERT_GT(maxL[col], minL[col] + 40.0f) << "a column spans some 45 samples";
                ASSERT_EQ(minL[col + 1], maxL[col] + 1.0f);
                ASSERT_EQ(minR[col], -2.0f * maxL[col]);
                ASSERT_EQ(maxR[col], -2.0f * minL[col]);
                ASSERT_EQ(outPeak[col], 2.0f * maxL[col]);
            }
            EXPECT_GT(col, 400) << "the ramp runs over most of the cycle";
        }
    }
}

// The ramp run on past the cycle's end: the trace's last column leads into its first without a sample
// lost or taken twice, whether the table's end falls inside eight samples or a block, and the newer
// cycle's columns chain on from there while the older cycle's stay as they were.
TEST(KernelTapFigures, TraceRunsOnAcrossTheCycleEnd) {
    struct Case {
        float rateHz; // "Free": 46.9 or 44.6 samples a column at 48 kHz
        int block;
    };
    const Case cases[] = {{2.0f, 512}, {2.0f, 37}, {2.1f, 4096}, {2.1f, 1}, {2.1f, 8}};
    for (const LoopCase loop : kLoops) {
        for (const Case c : cases) {
            SCOPED_TRACE(testing::Message() << loop.name << ", " << c.rateHz << " Hz, blocks of " << c.block);
            // A cycle and a quarter of another.
            const int frames = static_cast<int>(1.25 * kRate / c.rateHz);
            Kernel k;
            freeOnAFlatCurve(k, kRate, loop.baseline, c.rateHz);
            play(
                k, frames, c.block, [](int i) { return static_cast<float>(i); },
                [](int i) { return -static_cast<float>(i); });
            std::array<float, Kernel::kDisplayColumns> minL, maxL, minR, maxR, outPeak;
            k.readDisplay(minL.data(), maxL.data(), minR.data(), maxR.data(), outPeak.data());
            constexpr int kLast = Kernel::kDisplayColumns - 1;
            const int newest = static_cast<int>(
                std::find(maxL.begin(), maxL.end(), static_cast<float>(frames - 1)) - maxL.begin());
            ASSERT_GT(newest, 100);
            ASSERT_LT(newest, 150);
            ASSERT_EQ(minL[0], maxL[kLast] + 1.0f) << "the cycle's end";
            for (int col = 0; col < kLast; ++col) {
                if (col == newest) continue; // the newer cycle's last column, then the older cycle's
                SCOPED_TRACE(col);
                ASSERT_EQ(minL[col + 1], maxL[col] + 1.0f);
                ASSERT_GT(maxL[col], minL[col] + 40.0f) << "a column spans some 45 samples";
                ASSERT_EQ(maxR[col], -minL[col]);
                ASSERT_EQ(outPeak[col], maxL[col]);
            }
        }
    }
}

// The trace does not depend on how the blocks are cut: columns that change inside eight samples, several
// columns within eight samples, and columns skipped between two samples, with blocks that start and end
// inside groups of eight and inside columns.
TEST(KernelTapFigures, TraceIsTheSameHoweverTheBlocksAreCut) {
    struct Case {
        const char* name;
        double rate;
        float rateHz; // "Free": samples a column are rate / (rateHz * 512)
    };
    const Case cases[] = {{"some 47 samples a column", 48000.0, 2.0f},
                          {"under five samples a column", 48000.0, 20.0f},
                          {"columns skipped", 4000.0, 19.0f}};
    constexpr int kFrames = 30011;
    using Trace = std::array<std::array<float, Kernel::kDisplayColumns>, 5>;
    for (const LoopCase loop : kLoops) {
        for (const Case c : cases) {
            SCOPED_TRACE(testing::Message() << loop.name << ", " << c.name);
            std::vector<Trace> traces;
            for (const int block : {512, 1, 8, 41}) {
                SCOPED_TRACE(testing::Message() << "blocks of " << block);
                Kernel k;
                freeOnAFlatCurve(k, c.rate, loop.baseline, c.rateHz);
                play(
                    k, kFrames, block, [](int i) { return std::sin(0.0123f * static_cast<float>(i)); },
                    [](int i) { return 0.5f * std::cos(0.0071f * static_cast<float>(i)); });
                Trace t;
                k.readDisplay(t[0].data(), t[1].data(), t[2].data(), t[3].data(), t[4].data());
                traces.push_back(t);
                for (int s = 0; s < 5; ++s) {
                    for (int col = 0; col < Kernel::kDisplayColumns; ++col) {
                        SCOPED_TRACE(testing::Message() << "series " << s << ", column " << col);
                        ASSERT_EQ(t[static_cast<size_t>(s)][static_cast<size_t>(col)],
                                  traces.front()[static_cast<size_t>(s)][static_cast<size_t>(col)]);
                    }
                }
            }
            // The trace filled over whole cycles: no column stands empty.
            int silent = 0;
            for (int col = 0; col < Kernel::kDisplayColumns; ++col)
                silent += traces.front()[4][static_cast<size_t>(col)] == 0.0f ? 1 : 0;
            EXPECT_EQ(silent, 0);
        }
    }
}

// NaN samples take no part in the trace: a column shows its other samples, and a side with nothing else
// shows silence, never NaN.
TEST(KernelTapFigures, TraceColumnsSkipNaNSamples) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int nanEvery; // every n-th left sample is NaN; 1 for all of them
        float shownLeft;
    };
    const Case cases[] = {{"some NaN", 7, 0.25f}, {"all NaN", 1, 0.0f}};
    for (const LoopCase loop : kLoops) {
        for (const Case c : cases) {
            SCOPED_TRACE(testing::Message() << loop.name << ", " << c.name);
            Kernel k;
            freeOnAFlatCurve(k, kRate, loop.baseline, 2.0f);
            play(
                k, 20000, 500, [&](int i) { return i % c.nanEvery == 0 ? nan : 0.25f; },
                [](int) { return 0.5f; });
            std::array<float, Kernel::kDisplayColumns> minL, maxL, minR, maxR, outPeak;
            k.readDisplay(minL.data(), maxL.data(), minR.data(), maxR.data(), outPeak.data());
            for (int col = 0; col < 400; ++col) {
                SCOPED_TRACE(col);
                ASSERT_EQ(minL[col], c.shownLeft);
                ASSERT_EQ(maxL[col], c.shownLeft);
                ASSERT_EQ(minR[col], 0.5f);
                ASSERT_EQ(maxR[col], 0.5f);
                ASSERT_EQ(outPeak[col], 0.5f);
            }
        }
    }
}

} // namespace
