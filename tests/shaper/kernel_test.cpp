#include "kernel_test_support.h"
#include "shaper/curve.h"
#include "shaper/kernel.h"
#include "shaper/param_table.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

using namespace quarnel::shaper;
using quarnel::shaper::test::play;
using quarnel::shaper::test::playConstant;
using quarnel::shaper::test::setRawCurve;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kRate = 48000.0;

enum Curve { kCustom = 0, kDuck = 1, kGate = 3, kFlat = 8, kSawUp = 10 };

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { kernel.prepare(kRate, 2, 4096); }

    // The phase of the last processed sample, from one single-sample block.
    float phaseAfterOneSample() {
        playConstant(kernel, 1, 1);
        return kernel.readMeters().phase;
    }

    void fill(float value) {
        std::array<float, kCurveTableSize> table;
        table.fill(value);
        kernel.setCustomTable(table.data());
    }

    Kernel kernel;
};

TEST_F(KernelTest, ParametersAreClampedAndUnknownIdsIgnored) {
    struct Case {
        unsigned id;
        float value;
        float stored;
    };
    const Case cases[] = {
        {4, 9.0f, 6.0f},      {4, -3.0f, 0.0f},    {0, 150.0f, 100.0f}, {3, -100.0f, -24.0f},
        {3, kInf, 12.0f},     {3, -kInf, -24.0f},  {6, 0.0f, 0.05f},    {6, 7.5f, 7.5f},
        {12, 200.0f, 127.0f}, {7, 400.0f, 360.0f}, {8, 10.4f, 10.4f},   {1, 50.5f, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " <- " << c.value);
        kernel.setParameter(c.id, c.value);
        EXPECT_EQ(kernel.parameter(c.id), c.stored);
    }
    // Not a number would turn every gain into NaN from then on; it is ignored instead.
    kernel.setParameter(0, 40.0f);
    kernel.setParameter(0, kNaN);
    EXPECT_EQ(kernel.parameter(0), 40.0f);
    kernel.rampParameter(0, kNaN, 100);
    EXPECT_EQ(kernel.parameter(0), 40.0f);

    kernel.setParameter(13, 5.0f);
    kernel.rampParameter(13, 5.0f, 10);
    EXPECT_EQ(kernel.parameter(13), 0.0f);
    EXPECT_EQ(kernel.parameter(20), 0.0f);
    kernel.rampParameter(4, 1.0f, 100); // not smoothed: only stored
    EXPECT_EQ(kernel.parameter(4), 1.0f);
}

TEST_F(KernelTest, FreshKernelHoldsDefaultsAndFallsBackToADefaultRate) {
    Kernel fresh;
    for (unsigned id = 0; id < 13; ++id)
        EXPECT_EQ(fresh.parameter(id), QNShaperParamInfoAt(id)->def);
    EXPECT_EQ(fresh.sampleRate(), 44100.0);
    EXPECT_FALSE(fresh.bypass());
    for (double bad : {0.0, -48000.0, std::nan(""), HUGE_VAL}) {
        fresh.prepare(bad, 2, 512);
        EXPECT_EQ(fresh.sampleRate(), 44100.0) << bad;
    }
    fresh.prepare(96000.0, 2, 512);
    EXPECT_EQ(fresh.sampleRate(), 96000.0);
}

// "Gate" at 120 BPM over a quarter note: 24000 samples per cycle, the first half open, the second shut.
// Only the table step at each edge is interpolated.
TEST_F(KernelTest, GateOpensAndShutsOnTheBeatGrid) {
    setRawCurve(kernel, kGate);
    kernel.setParameter(4, 2.0f); // "1/4"
    kernel.setHostTiming(true, 0.0, 120.0, true);
    const auto out = playConstant(kernel, 48000, 333);
    for (int cycle = 0; cycle < 2; ++cycle) {
        const int base = cycle * 24000;
        for (int i = 0; i < 11975; ++i)
            ASSERT_EQ(out.left[base + i], 1.0f) << base + i;
        for (int i = 12001; i < 23975; ++i)
            ASSERT_EQ(out.left[base + i], 0.0f) << base + i;
    }
    EXPECT_EQ(out.left, out.right);
}

// The settings the block-split tests share: a trigger mode on either build of the block loop, "Duck",
// depth and mix short of full and the gain smoothed; reset still to come.
void shapeForSplits(Kernel& k, int trigger, bool baseline, int maxBlock) {
    k.prepare(kRate, 2, maxBlock);
    KernelTestAccess::useBaselineLoop(k, baseline);
    k.setParameter(5, static_cast<float>(trigger));
    k.setParameter(8, kDuck);
    k.setParameter(0, 80.0f);
    k.setParameter(2, 90.0f);
    k.setParameter(1, 6.0f);
    k.setParameter(6, 7.0f);
}

TEST_F(KernelTest, OutputDoesNotDependOnBlockSize) {
    struct Mode {
        int trigger;
        bool note;
    };
    // Both builds of the block loop, each on its own.
    for (const bool baseline : {false, true})
        for (const Mode mode :
             {Mode{0, false}, Mode{1, false}, Mode{2, false}, Mode{4, true}, Mode{5, true}}) {
            SCOPED_TRACE(mode.trigger);
            SCOPED_TRACE(baseline ? "baseline loop" : "fused loop where available");
            std::vector<std::vector<float>> results;
            for (int block : {1, 64, 97, 4096}) {
                Kernel k;
                shapeForSplits(k, mode.trigger, baseline, 4096);
                k.setParameter(7, 45.0f);
                k.setParameter(4, 0.0f);
                k.reset();
                k.setHostTiming(true, 3.25, 133.0, true);
                if (mode.note) k.noteOn(0, 60, 0.7f);
                results.push_back(play(
                                      k, 9000, block, [](int i) { return std::sin(i * 0.01f); },
                                      [](int i) { return std::cos(i * 0.013f); })
                                      .left);
            }
            for (size_t r = 1; r < results.size(); ++r)
                EXPECT_EQ(results[r], results[0]) << "block set " << r;
        }
}

// Parameter changes, a ramp and a note that ends land on the same samples in every block split, and
// those samples fall inside the kernel's groups of samples: the smoothers, the gate and the gain smoother
// carry on mid-group across blocks and still give the same output bit for bit.
TEST_F(KernelTest, OutputDoesNotDependOnBlockSizeWhileParametersMove) {
    constexpr int kStep = 41 * 97; // every block length below divides it, and it is not a multiple of 8
    constexpr int kFrames = 3 * kStep + 5;
    for (const bool baseline : {false, true})
        for (const int trigger : {0, 2, 5}) {
            SCOPED_TRACE(trigger);
            SCOPED_TRACE(baseline ? "baseline loop" : "fused loop where available");
            std::vector<std::vector<float>> results;
            for (const int block : {1, 41, 97, kStep}) {
                Kernel k;
                shapeForSplits(k, trigger, baseline, kStep);
                k.reset();
                k.setHostTiming(true, 1.5, 128.0, true);
                if (trigger == 5) k.noteOn(0, 60, 0.6f);
                std::vector<float> left(kFrames), right(kFrames), inL(static_cast<size_t>(block)),
                    inR(static_cast<size_t>(block));
                for (int start = 0; start < kFrames; start += block) {
                    if (start == kStep) {
                        k.setParameter(0, 30.0f);
                        k.setParameter(2, 50.0f);
                        k.setParameter(3, -6.0f);
                        if (trigger == 5) k.noteOff(0, 60);
                    } else if (start == 2 * kStep) {
                        k.rampParameter(0, 70.0f, 700);
                        k.setParameter(1, 0.0f);
                    }
                    const int n = std::min(block, kFrames - start);
                    for (int i = 0; i < n; ++i) {
                        inL[static_cast<size_t>(i)] = std::sin((start + i) * 0.01f);
                        inR[static_cast<size_t>(i)] = std::cos((start + i) * 0.013f);
                    }
                    const float* in[2] = {inL.data(), inR.data()};
                    float* out[2] = {left.data() + start, right.data() + start};
                    k.process(in, out, 2, n);
                }
                left.insert(left.end(), right.begin(), right.end());
                results.push_back(left);
            }
            for (size_t r = 1; r < results.size(); ++r)
                EXPECT_EQ(results[r], results[0]) << "block set " << r;
        }
}

// The block loop picks its form at each block's start from what moves: nothing, depth alone, or more.
// Smoothers that settle at different times switch forms at different samples in different block splits,
// and blocks on the group grid (lengths in eights) run apart from the others: every split still plays the
// same samples bit for bit.
TEST_F(KernelTest, SmoothersSettlingApartPlayTheSameInEveryBlockSplit) {
    struct Change {
        const char* what;
        float depth, mix, output; // the new values, from 80 %, 90 % and 0 dB
        bool noteOff;             // "MIDI Gate": the gate shuts as well
    };
    const Change changes[] = {
        {"depth far, mix a hair", 5.0f, 90.5f, 0.0f, false},
        {"mix far, depth a hair", 80.5f, 10.0f, 0.0f, false},
        {"output far, depth near", 75.0f, 90.0f, -18.0f, false},
        {"gate shuts, depth far", 10.0f, 90.0f, 0.0f, true},
    };
    constexpr int kChange = 8 * 3 * 41 * 64; // a block start in every split below
    constexpr int kFrames = kChange + 7000;
    for (const bool baseline : {false, true})
        for (const Change& c : changes) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(baseline ? "baseline loop" : "fused loop where available");
            std::vector<std::vector<float>> results;
            for (const int block : {1, 8, 24, 41, 512}) {
                Kernel k;
                shapeForSplits(k, c.noteOff ? 5 : 0, baseline, 512);
                k.setParameter(1, 20.0f); // slow enough that the smoothers run for many groups
                k.reset();
                k.setHostTiming(true, 0.5, 120.0, true);
                if (c.noteOff) k.noteOn(0, 60, 1.0f);
                std::vector<float> left(kFrames), right(kFrames), in(static_cast<size_t>(block));
                for (int start = 0; start < kFrames; start += block) {
                    if (start == kChange) {
                        k.setParameter(0, c.depth);
                        k.setParameter(2, c.mix);
                        k.setParameter(3, c.output);
                        if (c.noteOff) k.noteOff(0, 60);
                    }
                    const int n = std::min(block, kFrames - start);
                    for (int i = 0; i < n; ++i)
                        in[static_cast<size_t>(i)] = std::sin((start + i) * 0.01f);
                    const float* ins[2] = {in.data(), in.data()};
                    float* outs[2] = {left.data() + start, right.data() + start};
                    k.process(ins, outs, 2, n);
                }
                results.push_back(left);
            }
            for (size_t r = 1; r < results.size(); ++r)
                EXPECT_EQ(results[r], results[0]) << "block set " << r;
        }
}

// A host may hand over a block of any length in one call: one of over a million frames plays as the same
// samples in host-sized blocks would.
TEST_F(KernelTest, AHugeBlockPlaysLikeTheSameSamplesInSmallBlocks) {
    constexpr int kFrames = (1 << 20) + 37;
    std::vector<std::vector<float>> results;
    for (const int block : {kFrames, 4096}) {
        Kernel k;
        k.prepare(kRate, 2, 4096);
        k.setParameter(8, kDuck);
        k.setParameter(1, 3.0f);
        k.reset();
        k.setHostTiming(true, 0.5, 140.0, true);
        results.push_back(play(
                              k, kFrames, block, [](int i) { return std::sin(i * 0.01f); },
                              [](int i) { return std::cos(i * 0.02f); })
                              .left);
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST_F(KernelTest, FreeModeCyclesAtItsRateWhateverTheSpan) {
    kernel.setParameter(5, 2.0f); // "Free"
    kernel.setParameter(6, 1.0f);
    for (float span : {0.0f, 6.0f}) {
        SCOPED_TRACE(span);
        kernel.setParameter(4, span);
        kernel.reset();
        float previous = -1.0f;
        for (int block = 0; block < 48; ++block) {
            playConstant(kernel, 1000, 1000);
            const float phase = kernel.readMeters().phase;
            EXPECT_LT(phase, 1.0f);
            EXPECT_NEAR(phase, (block * 1000 + 999) / 48000.0, 1e-6);
            EXPECT_GT(phase, previous);
            previous = phase;
        }
        EXPECT_NEAR(phaseAfterOneSample(), 0.0, 1e-9) << "sample 48000 starts the next cycle";
    }
}

TEST_F(KernelTest, HostSyncWhileStoppedKeepsTheLastKnownTempo) {
    kernel.setParameter(4, 2.0f); // one beat per cycle

    // No host tempo and no clock: 120 BPM, half a beat after 12000 samples.
    playConstant(kernel, 11999, 1000);
    EXPECT_NEAR(phaseAfterOneSample(), 0.5 - 1.0 / 24000, 1e-6);
    EXPECT_EQ(kernel.readMeters().tempo, 120.0f);

    // A clock seen at 240 BPM takes over while the host has no tempo.
    kernel.prepare(kRate, 2, 4096);
    kernel.midiClockTick();
    playConstant(kernel, 500, 500);
    kernel.midiClockTick();
    kernel.reset();
    playConstant(kernel, 12000, 1000);
    Kernel::Meters m = kernel.readMeters();
    EXPECT_NEAR(m.tempo, 240.0f, 1e-3f);
    EXPECT_NEAR(m.phase, 11999.0 * 240 / 60 / kRate, 1e-6);

    // A stopped host with a valid tempo wins over the clock, and its position is not reset by stopping.
    kernel.setHostTiming(true, 8.25, 90.0, true);
    kernel.setHostTiming(true, 100.0, 90.0, false);
    EXPECT_NEAR(phaseAfterOneSample(), 0.25, 1e-6);
    playConstant(kernel, 12000, 1000);
    m = kernel.readMeters();
    EXPECT_EQ(m.tempo, 90.0f);
    EXPECT_EQ(m.hostTempoValid, 1);
    EXPECT_NEAR(m.phase, 0.25 + 12000.0 * 90 / 60 / kRate, 1e-6);

    // Broken transport values change nothing.
    kernel.setHostTiming(true, std::nan(""), -5.0, true);
    kernel.setHostTiming(true, HUGE_VAL, std::nan(""), true);
    playConstant(kernel, 1, 1);
    EXPECT_EQ(kernel.readMeters().tempo, 90.0f);

    // Only a new prepare forgets the host tempo.
    kernel.prepare(kRate, 2, 4096);
    playConstant(kernel, 1, 1);
    EXPECT_NEAR(kernel.readMeters().tempo, 240.0f, 1e-3f);
}

// Loops, jumps and pre-roll: the phase follows the host position wherever it lands, with the offset added.
TEST_F(KernelTest, HostSyncFollowsTransportJumps) {
    kernel.setParameter(4, 3.0f); // two beats per cycle
    struct Case {
        double ppq;
        float phaseDegrees;
        double expected;
    };
    const Case cases[] = {
        {8.0, 0, 0.0},    {9.5, 0, 0.75},      {4.25, 0, 0.125},   {-0.5, 0, 0.75},
        {-3.0, 0, 0.5},   {1e6 + 1.0, 0, 0.5}, {3.0, 180, 0.0},    {3.5, 270, 0.5},
        {-1e-12, 0, 1.0}, {0.0, 360, 0.0},     {1.999, 0, 0.9995},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ppq << " beats, " << c.phaseDegrees << " degrees");
        kernel.setParameter(7, c.phaseDegrees);
        kernel.setHostTiming(true, c.ppq, 120.0, true);
        const float phase = phaseAfterOneSample();
        EXPECT_GE(phase, 0.0f);
        EXPECT_LE(phase, 1.0f);
        // Just below a whole cycle may show as 1 in single precision.
        EXPECT_NEAR(phase, c.expected, 1e-6);
        // One beat later, half a cycle on, measured around the circle.
        playConstant(kernel, 24000, 24000);
        const double later = std::fmod(kernel.readMeters().phase - c.expected + 1.5, 1.0);
        EXPECT_NEAR(std::min(later, 1.0 - later), 0.0, 1e-5);
    }
}

TEST_F(KernelTest, RestartOnPlayStartsTheCycleWherePlaybackStarts) {
    kernel.setParameter(4, 4.0f); // a bar, so 13.5 beats is not a cycle boundary
    struct Case {
        int trigger;
        double expected;
    };
    for (const Case c : {Case{1, 0.0}, Case{0, 13.5 / 4 - 3}}) {
        SCOPED_TRACE(c.trigger);
        kernel.setParameter(5, static_cast<float>(c.trigger));
        kernel.reset();
        kernel.setHostTiming(true, 13.5, 120.0, true);
        EXPECT_NEAR(phaseAfterOneSample(), c.expected, 1e-6);
        // Still playing one beat later: the start is kept.
        kernel.setHostTiming(true, 14.5, 120.0, true);
        EXPECT_NEAR(phaseAfterOneSample(), c.expected + 0.25, 1e-6);
    }
    // Stop, then play from beat 20: the cycle restarts there.
    kernel.setHostTiming(true, 15.0, 120.0, false);
    kernel.setHostTiming(true, 20.0, 120.0, true);
    EXPECT_NEAR(phaseAfterOneSample(), 0.0, 1e-6);
}

TEST_F(KernelTest, MidiClockCountsTicksFromStartAndSongPosition) {
    kernel.setParameter(5, 3.0f); // "MIDI Clock"
    kernel.setParameter(4, 0.0f); // a sixteenth: one tick is 1/6 of a cycle
    kernel.midiStart();
    kernel.midiClockTick();
    EXPECT_NEAR(phaseAfterOneSample(), 0.0, 1e-12) << "the first tick after start stays at 0";
    kernel.midiClockTick();
    EXPECT_NEAR(phaseAfterOneSample(), 1.0 / 6, 1e-6);

    // Between ticks the position glides but never passes the next tick.
    playConstant(kernel, 48000, 1000);
    EXPECT_NEAR(kernel.readMeters().phase, 2.0 / 6, 1e-6);

    kernel.midiSongPosition(5); // five sixteenths: a whole number of cycles
    EXPECT_NEAR(phaseAfterOneSample(), 0.0, 1e-6);
    kernel.midiSongPosition(-3);
    EXPECT_NEAR(phaseAfterOneSample(), 0.0, 1e-6);

    // Continue keeps the position, and its first tick does not count.
    kernel.midiSongPosition(2);
    kernel.midiStop();
    kernel.midiContinue();
    kernel.midiClockTick();
    EXPECT_NEAR(phaseAfterOneSample(), 0.0, 1e-6);
    kernel.midiClockTick();
    EXPECT_NEAR(phaseAfterOneSample(), 1.0 / 6, 1e-6);

    // A stopped clock stands still; reset keeps the clock's position.
    kernel.midiStop();
    const float stopped = phaseAfterOneSample();
    playConstant(kernel, 4800, 480);
    kernel.reset();
    EXPECT_EQ(phaseAfterOneSample(), stopped);
}

// A tick that comes late leaves the position waiting on the tick it reached: on a rising saw every sample
// from there on takes the same gain, and the samples before it rise, however the blocks are cut (the
// groups that reach the tick midway place each lane on its own, the others walk or wait whole).
TEST_F(KernelTest, MidiClockWaitsOnTheTickItReachesInEveryBlockSplit) {
    constexpr int kTick = 1000; // samples between ticks: 120 BPM at 48 kHz
    std::vector<std::vector<float>> results;
    for (const int block : {1, 8, 37, 3000}) {
        SCOPED_TRACE(block);
        Kernel k;
        k.prepare(kRate, 2, 4096);
        k.setParameter(5, 3.0f);   // "MIDI Clock"
        k.setParameter(8, kSawUp); // the gain rises with the phase
        k.setParameter(0, 100.0f);
        k.setParameter(2, 100.0f);
        k.setParameter(1, 0.0f); // no gain smoothing: each sample shows its own phase
        k.setParameter(4, 1.0f); // a short cycle, so one tick moves the gain far
        k.reset();
        k.midiStart();
        for (int t = 0; t < 40; ++t) {
            k.midiClockTick();
            playConstant(k, kTick, kTick, 0.5f);
        }
        // The last tick was the 40th; the position glides on to the next and waits there for 2000 samples.
        k.midiClockTick();
        const auto out = playConstant(k, 3 * kTick, block, 0.5f).left;
        for (int i = 1; i < 900; ++i)
            ASSERT_GT(out[static_cast<size_t>(i)], out[static_cast<size_t>(i - 1)]) << i;
        for (int i = kTick + 8; i < 3 * kTick; ++i)
            ASSERT_EQ(out[static_cast<size_t>(i)], out[static_cast<size_t>(kTick + 7)]) << i;
        results.push_back(out);
    }
    for (size_t r = 1; r < results.size(); ++r)
        EXPECT_EQ(results[r], results[0]) << "block set " << r;
}

TEST_F(KernelTest, MidiClockTempoEstimateAndItsLimits) {
    kernel.setParameter(5, 3.0f);
    struct Case {
        int samplesPerTick;
        float tempo;
    };
    const Case cases[] = {{1000, 120.0f}, {500, 240.0f}, {100, 400.0f}, {47000, 20.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samplesPerTick);
        Kernel k;
        k.prepare(kRate, 2, 4096);
        k.setParameter(5, 3.0f);
        for (int t = 0; t < 30; ++t) {
            k.midiClockTick();
            playConstant(k, c.samplesPerTick, c.samplesPerTick);
        }
        EXPECT_NEAR(k.readMeters().tempo, c.tempo, 1e-3f);
    }

    // A second within a block measures nothing; a second or more between ticks leaves the estimate.
    kernel.midiClockTick();
    playConstant(kernel, 1000, 1000);
    kernel.midiClockTick();
    kernel.midiClockTick();
    playConstant(kernel, 48000, 4000);
    kernel.midiClockTick();
    playConstant(kernel, 1, 1);
    EXPECT_NEAR(kernel.readMeters().tempo, 120.0f, 1e-3f);
}

TEST_F(KernelTest, StoppedClockAndGateWithoutNotesPassAudioUnshaped) {
    setRawCurve(kernel, kGate);
    kernel.setParameter(4, 0.0f);
    for (int trigger : {3, 5}) {
        SCOPED_TRACE(trigger);
        kernel.setParameter(5, static_cast<float>(trigger));
        kernel.reset();
        kernel.setParameter(7, 270.0f); // the silent half of the gate
        const auto out = playConstant(kernel, 2400, 100, 0.5f);
        for (float v : out.left)
            ASSERT_EQ(v, 0.5f);
        EXPECT_NEAR(kernel.readMeters().phase, 0.75, 1e-9) << "the phase stands still";
        kernel.setParameter(7, 0.0f);
    }
}

TEST_F(KernelTest, MidiGateOpensOnNotesAndStandsStillWithoutThem) {
    setRawCurve(kernel, kCustom);
    fill(0.0f); // fully shaped while the gate is open: the output shows the gate envelope
    kernel.setParameter(5, 5.0f);
    kernel.reset();
    kernel.noteOn(0, 60, 1.0f);
    // smooth 0 still gives the gate a 2 ms time constant: one time constant after the note, 1/e open.
    const auto opening = playConstant(kernel, 96, 96);
    EXPECT_NEAR(opening.left[95], std::exp(-1.0f), 1e-4f);
    playConstant(kernel, 4800, 480);
    const float phaseHeld = kernel.readMeters().phase;
    EXPECT_GT(phaseHeld, 0.0f);

    kernel.noteOff(0, 60);
    const auto closing = playConstant(kernel, 4800, 480);
    EXPECT_NEAR(closing.left.back(), 1.0f, 1e-4f) << "the envelope falls back to unshaped audio";
    const float stopped = kernel.readMeters().phase;
    EXPECT_NEAR(stopped, phaseHeld, 1e-4f);
    playConstant(kernel, 4800, 480);
    EXPECT_EQ(kernel.readMeters().phase, stopped);

    kernel.noteOn(0, 64, 1.0f);
    EXPECT_NEAR(phaseAfterOneSample(), 0.0, 1e-12) << "a note restarts the cycle";
}

TEST_F(KernelTest, VelocityScalesTheDepthInNoteModes) {
    struct Case {
        int trigger;
        float velocityParam;
        float noteVelocity;
        float gain;
    };
    const Case cases[] = {
        {4, 100.0f, 0.5f, 0.5f},   {4, 0.0f, 0.5f, 0.0f},   {4, 100.0f, 1.0f, 0.0f},
        {4, 50.0f, 0.0f, 0.5f},    {4, 100.0f, 7.0f, 0.0f}, {4, 100.0f, kNaN, 0.0f},
        {5, 100.0f, 0.25f, 0.75f}, {0, 100.0f, 0.5f, 0.0f}, // outside the note modes velocity means nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.trigger << " " << c.velocityParam << " " << c.noteVelocity);
        setRawCurve(kernel, kCustom);
        fill(0.0f);
        kernel.setParameter(5, static_cast<float>(c.trigger));
        kernel.setParameter(9, c.velocityParam);
        kernel.reset();
        kernel.noteOn(0, 60, c.noteVelocity);
        // The gate of "MIDI Gate" needs a moment to open fully.
        const auto out = playConstant(kernel, 4800, 480);
        EXPECT_NEAR(out.left.back(), c.gain, 1e-5f);
        kernel.noteOff(0, 60);
    }
}

TEST_F(KernelTest, NotesAreFilteredByChannelAndRange) {
    struct Case {
        float channelParam, low, high;
        int channel, note;
        bool accepted;
    };
    const Case cases[] = {
        {0, 0, 127, 0, 60, true},   {0, 0, 127, 15, 0, true},    {3, 0, 127, 2, 60, true},
        {3, 0, 127, 3, 60, false},  {3, 0, 127, 0, 60, false},   {16, 0, 127, 15, 127, true},
        {0, 60, 59, 0, 60, false},  {0, 60, 59, 0, 59, false},   {0, 60, 72, 0, 60, true},
        {0, 60, 72, 0, 72, true},   {0, 60, 72, 0, 73, false},   {0, 59.6f, 72, 0, 59, false},
        {0, 0, 127, 16, 60, false}, {0, 0, 127, -1, 60, false},  {0, 0, 127, 0, 128, false},
        {0, 0, 127, 0, -1, false},  {2.4f, 0, 127, 1, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.channelParam << " " << c.low << "-" << c.high
                                        << ", note " << c.channel << "/" << c.note);
        kernel.setParameter(10, c.channelParam);
        kernel.setParameter(11, c.low);
        kernel.setParameter(12, c.high);
        kernel.reset();
        kernel.noteOn(c.channel, c.note, 1.0f);
        playConstant(kernel, 1, 1);
        const Kernel::Meters m = kernel.readMeters();
        EXPECT_EQ(m.noteHeld, c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(m.lastNote, c.note);
        }
    }
}

TEST_F(KernelTest, HeldNotesAreCountedAndNeverGoNegative) {
    kernel.noteOff(0, 60); // never held
    kernel.noteOff(3, 61);
    kernel.noteOn(0, 60, 1.0f);
    kernel.noteOn(0, 60, 1.0f); // a repeat is not a second note
    kernel.noteOn(1, 60, 1.0f);
    kernel.noteOff(0, 61);
    kernel.noteOff(2, 60);
    auto held = [&] {
        playConstant(kernel, 1, 1);
        return kernel.readMeters().noteHeld;
    };
    EXPECT_EQ(held(), 1);
    kernel.noteOff(0, 60);
    EXPECT_EQ(held(), 1);
    kernel.noteOff(1, 60);
    EXPECT_EQ(held(), 0);
    // A note accepted before the filter changed still ends with its note-off.
    kernel.noteOn(4, 50, 1.0f);
    kernel.setParameter(10, 1.0f);
    kernel.setParameter(11, 60.0f);
    kernel.noteOff(4, 50);
    EXPECT_EQ(held(), 0);
    kernel.setParameter(10, 0.0f);
    kernel.setParameter(11, 0.0f);
    kernel.noteOn(4, 50, 1.0f);
    EXPECT_EQ(held(), 1);
    kernel.reset();
    EXPECT_EQ(held(), 0) << "reset releases every note";
}

TEST_F(KernelTest, CustomTablesArriveWholeAndTheLatestPublishWins) {
    setRawCurve(kernel, kCustom);
    auto gain = [&] { return playConstant(kernel, 4, 4).left.back(); };
    EXPECT_EQ(gain(), 0.0f) << "the custom slots start as Duck, which begins at 0";

    fill(0.25f);
    fill(0.75f);
    EXPECT_EQ(gain(), 0.75f);
    fill(0.5f);
    EXPECT_EQ(gain(), 0.5f);
    EXPECT_EQ(gain(), 0.5f) << "nothing pending keeps the active table";
    for (float v : {0.1f, 0.2f, 0.3f, 0.4f})
        fill(v);
    EXPECT_FLOAT_EQ(gain(), 0.4f);

    // Entries outside 0-1 or not numbers would drive the gain negative, above unity or to NaN.
    fill(kNaN);
    EXPECT_EQ(gain(), 1.0f);
    fill(-3.0f);
    EXPECT_EQ(gain(), 0.0f);
    fill(kInf);
    EXPECT_EQ(gain(), 1.0f);
    kernel.setCustomTable(nullptr);
    EXPECT_EQ(gain(), 1.0f);

    // A factory curve ignores the custom table.
    kernel.setParameter(8, kFlat);
    fill(0.0f);
    EXPECT_EQ(gain(), 1.0f);
}

TEST_F(KernelTest, InterpolationNeverOvershootsTheTable) {
    setRawCurve(kernel, kCustom);
    std::array<float, kCurveTableSize> table;
    for (int i = 0; i < kCurveTableSize; ++i)
        table[i] = (i / 8) % 2 ? 1.0f : 0.0f;
    kernel.setCustomTable(table.data());
    kernel.setParameter(4, 0.0f);
    const auto out = playConstant(kernel, 48000, 512);
    for (float v : out.left) {
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
    }
    // Between two equal entries the value is exactly that entry.
    kernel.setParameter(5, 2.0f);
    kernel.setParameter(7, 360.0f * 3.5f / 1024.0f);
    kernel.reset();
    EXPECT_EQ(playConstant(kernel, 1, 1).left[0], 0.0f);
}

TEST_F(KernelTest, DepthOrMixAtZeroLeavesOnlyTheOutputGain) {
    struct Case {
        float depth, mix, outputDb;
    };
    for (const Case c : {Case{0, 100, -6}, Case{100, 0, 6}, Case{0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.depth << " " << c.mix << " " << c.outputDb);
        setRawCurve(kernel, kGate);
        kernel.setParameter(1, 3.0f);
        kernel.setParameter(4, 0.0f);
        kernel.setParameter(0, c.depth);
        kernel.setParameter(2, c.mix);
        kernel.setParameter(3, c.outputDb);
        playConstant(kernel, 4800); // smoothers settle
        const auto out = play(
            kernel, 24000, 256, [](int i) { return std::sin(i * 0.05f); },
            [](int i) { return std::cos(i * 0.05f); });
        const float g = std::pow(10.0f, c.outputDb / 20.0f);
        for (int i = 0; i < 24000; i += 7) {
            // A float one-pole settles within a few hundred ulps of its target.
            ASSERT_NEAR(out.left[i], std::sin(i * 0.05f) * g, 2e-5f) << i;
            ASSERT_NEAR(out.right[i], std::cos(i * 0.05f) * g, 2e-5f) << i;
        }
    }
}

// A float one-pole can stall a few steps short of its goal, the goal plus a correction below half a step
// rounding back to where it was; the smoothers end on the goal instead, so the output gain becomes exact
// (and the block loop sees them settle).
TEST_F(KernelTest, AChangedParameterEndsExactlyOnItsGoal) {
    for (const float outputDb : {-6.0f, 6.0f, -24.0f, 0.5f}) {
        SCOPED_TRACE(outputDb);
        kernel.setParameter(2, 0.0f);
        kernel.setParameter(3, 0.0f);
        kernel.reset();
        kernel.setParameter(3, outputDb);
        playConstant(kernel, 48000, 100);
        const auto out = play(
            kernel, 256, 64, [](int i) { return std::sin(i * 0.05f); }, [](int) { return 0.5f; });
        const float g = std::pow(10.0f, outputDb / 20.0f);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(out.left[i], std::sin(i * 0.05f) * g) << i;
            ASSERT_EQ(out.right[i], 0.5f * g) << i;
        }
    }
}

TEST_F(KernelTest, BypassPassesInputExactlyAndSmoothersKeepRunning) {
    setRawCurve(kernel, kGate);
    kernel.setParameter(3, 12.0f);
    kernel.setParameter(4, 0.0f);
    kernel.setBypass(true);
    EXPECT_TRUE(kernel.bypass());
    auto in = [](int i) { return std::sin(i * 0.37f) * 0.9f; };
    const auto out = play(kernel, 12000, 200, in, in);
    for (int i = 0; i < 12000; ++i)
        ASSERT_EQ(out.left[i], in(i));
    // Leaving bypass finds the output smoother already at +12 dB.
    kernel.setBypass(false);
    kernel.setParameter(8, kFlat);
    EXPECT_NEAR(playConstant(kernel, 1, 1).left[0], std::pow(10.0f, 0.6f), 1e-4f);
}

TEST_F(KernelTest, GainSmoothingFollowsTheSmoothTime) {
    setRawCurve(kernel, kGate);
    kernel.setParameter(4, 2.0f);
    // Once the gate has shut (sample 12000 on) the raw gain is 0, so the smoothed gain decays by
    // exactly one time constant of the smooth time every smooth-time's worth of samples.
    for (float smooth : {10.0f, 0.011f, 0.01f, 0.0f}) {
        SCOPED_TRACE(smooth);
        kernel.setParameter(1, smooth);
        kernel.reset();
        kernel.setHostTiming(true, 0.0, 120.0, true);
        const auto out = playConstant(kernel, 13000, 500);
        if (smooth > 0.01f) {
            const int step = static_cast<int>(smooth * 48.0f);
            ASSERT_GT(out.left[12000], 0.0f);
            EXPECT_NEAR(out.left[12000 + std::max(step, 1)] / out.left[12000],
                        std::exp(-std::max(step, 1) / (smooth * 48.0f)), 1e-3f);
        } else {
            EXPECT_EQ(out.left[12000], 0.0f) << "no smoothing: the gain follows the curve at once";
        }
    }
}

TEST_F(KernelTest, RampsGlideAndASetCancelsThem) {
    kernel.setParameter(8, kFlat);
    const float quiet = std::pow(10.0f, -24.0f / 20.0f);
    kernel.rampParameter(3, -24.0f, 4800);
    EXPECT_EQ(kernel.parameter(3), -24.0f);
    auto out = playConstant(kernel, 2400, 64);
    // Halfway along a linear glide in gain, a little behind it because of the 5 ms smoother.
    EXPECT_GT(out.left.back(), (1.0f + quiet) / 2);
    EXPECT_LT(out.left.back(), (1.0f + quiet) / 2 + 0.15f);
    out = playConstant(kernel, 4800, 64);
    EXPECT_NEAR(out.left.back(), quiet, 1e-5f);

    // A long glide down, interrupted by a plain set back to 0 dB: the output heads straight back.
    kernel.setParameter(3, 0.0f);
    kernel.reset();
    kernel.rampParameter(3, -24.0f, 480000);
    playConstant(kernel, 4800, 64);
    kernel.setParameter(3, 0.0f);
    out = playConstant(kernel, 4800, 64);
    EXPECT_NEAR(out.left.back(), 1.0f, 1e-4f);

    // A ramp of zero samples is a plain set.
    kernel.rampParameter(2, 0.0f, 0);
    playConstant(kernel, 4800, 64);
    EXPECT_NEAR(playConstant(kernel, 1, 1).left[0], 1.0f, 1e-5f);
}

TEST_F(KernelTest, MonoAndMissingRightBuffers) {
    setRawCurve(kernel, kFlat);
    kernel.setParameter(3, -6.0f);
    kernel.reset();
    const float g = std::pow(10.0f, -6.0f / 20.0f);
    std::vector<float> inL(64, 0.5f), inR(64, -0.25f), outL(64, 9.0f), outR(64, 9.0f);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};

    kernel.process(in, out, 1, 64);
    for (int i = 0; i < 64; ++i) {
        ASSERT_FLOAT_EQ(outL[i], 0.5f * g);
        ASSERT_EQ(outR[i], 9.0f) << "mono leaves the second buffer alone";
    }

    float* leftOnly[2] = {outL.data(), nullptr};
    kernel.process(in, leftOnly, 2, 64);
    for (float v : outL)
        ASSERT_FLOAT_EQ(v, 0.5f * g);

    const float* noRightIn[2] = {inL.data(), nullptr};
    kernel.process(noRightIn, out, 2, 64);
    for (float v : outR)
        ASSERT_FLOAT_EQ(v, 0.5f * g) << "a missing right input repeats the left";
}

TEST_F(KernelTest, DamagedBlocksNeitherCrashNorPoisonLaterOnes) {
    setRawCurve(kernel, kDuck);
    kernel.setParameter(1, 5.0f);
    std::vector<float> outL(100000, 7.0f), outR(100000, 7.0f);
    std::vector<float> bad = {kNaN, kInf, -kInf, 1e30f, -1e30f, 0.5f};
    bad.resize(100000, 0.25f);
    const float* in[2] = {bad.data(), bad.data()};
    float* out[2] = {outL.data(), outR.data()};

    // Nothing to do: the buffers and the meters stay untouched.
    kernel.readMeters();
    kernel.process(in, out, 2, 0);
    kernel.process(in, out, 2, -5);
    kernel.process(in, out, 0, 64);
    kernel.process(in, nullptr, 2, 64);
    float* nullOuts[2] = {nullptr, nullptr};
    kernel.process(in, nullOuts, 2, 64);
    EXPECT_EQ(outL[0], 7.0f);
    EXPECT_EQ(kernel.readMeters().blocks, 0);

    // A missing input is silence.
    kernel.process(nullptr, out, 2, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(outL[i], 0.0f);
    const float* nullIns[2] = {nullptr, nullptr};
    std::fill(outL.begin(), outL.end(), 7.0f);
    kernel.process(nullIns, out, 2, 64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(outR[i], 0.0f);

    // Non-finite samples and an oversize block.
    kernel.process(in, out, 2, 100000);
    const auto clean = playConstant(kernel, 4800, 480, 0.5f);
    for (float v : clean.left)
        ASSERT_TRUE(std::isfinite(v));
    const Kernel::Meters m = kernel.readMeters();
    for (int s = 0; s < 4; ++s) {
        EXPECT_TRUE(std::isfinite(m.peak[s]));
        EXPECT_TRUE(std::isfinite(m.level[s]));
        EXPECT_TRUE(std::isfinite(m.midSidePeak[s]));
        EXPECT_TRUE(std::isfinite(m.midSideLevel[s]));
    }
    EXPECT_TRUE(std::isfinite(m.gain));
}

TEST_F(KernelTest, ResetClosesTheGatedModesAndKeepsParameters) {
    setRawCurve(kernel, kCustom);
    fill(0.0f);
    kernel.setParameter(7, 0.0f);
    struct Case {
        int trigger;
        float firstSample; // the envelope after one sample from its reset value
    };
    const float c = std::exp(-1.0f / 96.0f);
    for (const Case cs : {Case{0, 0.0f}, Case{3, 1.0f}, Case{5, 1.0f}, Case{4, 0.0f}}) {
        SCOPED_TRACE(cs.trigger);
        kernel.setParameter(5, static_cast<float>(cs.trigger));
        kernel.reset();
        if (cs.trigger == 3) kernel.midiStart();
        if (cs.trigger == 5) kernel.noteOn(0, 60, 1.0f);
        // Opening from closed: 1 - (1 - c) after one sample; already open: 0.
        const float expected = cs.firstSample > 0.0f ? c : 0.0f;
        EXPECT_NEAR(playConstant(kernel, 1, 1).left[0], expected, 1e-6f);
        kernel.midiStop();
        kernel.noteOff(0, 60);
    }
    EXPECT_EQ(kernel.parameter(5), 4.0f);
}

} // namespace
