/*
 * Exercises the shaper effect from the outside: parameters, the custom curve, MIDI clock and
 * notes, metering, the panel and its context menu. A fake panel installed in a process-wide
 * function table records the frames it is handed and answers hit tests from a script, and a fake
 * clock is moved by hand. Audio results become visible in a panel frame only after process, then
 * pollMeters, then a draw. Curve edits change the curve at once but queue the switch to Custom for
 * the host, which the tests play by calling setValue themselves.
 */
#include "desktop/shaper_effect.h"
#include "desktop/shaper_panel_link.h"
#include "platform/plist/plist.h"
#include "support/comma_locale.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace quarnel::desktop {
namespace {

// --- a fake panel: scripted hit results, a draw that keeps what it was handed ---

struct FakePanel {
    // What the hit test reports: -2 and below is outside the curve, -1 is the curve area, and 0 or
    // more is the index of a point.
    int hit = -2;
    // The curve position reported with a hit; the menu entry that adds a point uses it.
    float curveX = 0.0f;
    float curveY = 0.0f;
    bool sendCurve = false; // the draw hands this curve back through the callback
    QNShaperCurve curveToSend{};
    int drawResult = 0;

    int draws = 0;
    bool sawCallbacks = false;
    QNPanelCallbacks callbacks{};
    QNShaperFrame frame{};
    // The frame holds only a pointer to the output peaks, so the values themselves are copied
    // while the draw is running.
    std::vector<float> outPeakCopy;
    // Kept after the draw so that a test can call it when no frame is in progress.
    QNShaperCurveCallback setCurve = nullptr;
};

// These counters run on through the whole test program; tests compare differences, not absolute
// numbers.
int gCreated = 0;
int gDestroyed = 0;

// The panel belongs to whoever calls this and has to go back through fakeDestroy, which knows the
// real type behind the void pointer.
void* fakeCreate() {
    ++gCreated;
    return new FakePanel;
}

void fakeDestroy(void* panel) {
    ++gDestroyed;
    delete static_cast<FakePanel*>(panel);
}

// Copies what it is handed, as the record and the frame are only borrowed for the call. Because
// the saved frame is a shallow copy, its array pointers still refer to the effect's own data.
int32_t fakeDraw(void* p, NVGcontext*, const QNPanelInput*, const QNPanelCallbacks* callbacks,
                 const QNShaperFrame* frame, QNShaperCurveCallback setCurve, float, float) {
    auto* panel = static_cast<FakePanel*>(p);
    if (panel == nullptr) return 0;
    ++panel->draws;
    panel->sawCallbacks = callbacks != nullptr;
    if (callbacks != nullptr) panel->callbacks = *callbacks;
    if (frame != nullptr) {
        panel->frame = *frame;
        if (frame->outPeak != nullptr)
            panel->outPeakCopy.assign(frame->outPeak, frame->outPeak + frame->columns);
    }
    panel->setCurve = setCurve;
    if (panel->sendCurve && setCurve != nullptr) {
        // The user pointer is null, so the receiver can't learn from the arguments which effect is
        // meant; it has to know which one is being drawn.
        setCurve(nullptr, &panel->curveToSend, 0);
        setCurve(nullptr, nullptr, 1); // a null curve is ignored
    }
    return panel->drawResult;
}

int32_t fakeHit(void* p, float* outX, float* outY, float, float) {
    auto* panel = static_cast<FakePanel*>(p);
    if (outX != nullptr) *outX = panel->curveX;
    if (outY != nullptr) *outY = panel->curveY;
    return panel->hit;
}

// Seconds as the effects under test see them. Time stands still unless a test adds to it, which
// makes time limits exact.
double gNow = 100.0;
double fakeClock() {
    return gNow;
}

// Compares exactly and looks only at the first count points, so leftovers behind them don't
// matter. A curve holding a NaN is not equal even to itself.
bool sameCurve(const QNShaperCurve& a, const QNShaperCurve& b) {
    if (a.count != b.count) return false;
    for (int i = 0; i < a.count; ++i) {
        if (a.points[i].x != b.points[i].x || a.points[i].y != b.points[i].y ||
            a.points[i].shape != b.points[i].shape) {
            return false;
        }
    }
    return true;
}

// Shape 2 is Hold, which keeps a point's height up to the next point: the curve is 1 over the
// first half of the cycle and y1 over the second.
QNShaperCurve twoPointCurve(float y1) {
    QNShaperCurve curve{};
    curve.count = 2;
    curve.points[0] = {0.0f, 1.0f, 2};
    curve.points[1] = {0.5f, y1, 2};
    return curve;
}

// Holds one effect and at most one panel, which is made at the first drawFrame. GoogleTest builds
// a new fixture for each test, but the panel table and the clock are globals and have to be set up
// and cleared here.
class ShaperEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = 100.0;
        installShaperPanel({&fakeCreate, &fakeDestroy, &fakeDraw, &fakeHit});
    }
    void TearDown() override {
        // Has to come before the table is emptied, because the effect reaches fakeDestroy through
        // that table.
        if (panel != nullptr) effect.destroyPanel(panel);
        installShaperPanel({});
    }

    // Valid only once a panel exists, so drawFrame or menuAt has to run first.
    FakePanel& fake() { return *static_cast<FakePanel*>(panel); }

    // One frame with a host record in which every view option is set.
    bool drawFrame() {
        if (panel == nullptr) panel = effect.createPanel();
        QNPanelCallbacks callbacks{};
        // Any non-null address will do; it only has to be recognizable as set in the panel's copy.
        callbacks.user = &callbacks;
        // Each option is set to 1 so that a test can see which ones the effect replaces with -1
        // before the panel gets them.
        for (int i = 0; i < 13; ++i)
            callbacks.viewOptions[i] = 1.0f;
        callbacks.pixelScale = 2.0f;
        callbacks.beatSlots = effect.beatSlots.data();
        QNPanelInput input{};
        return effect.drawPanel(panel, nullptr, 554.0f, 323.0f, &input, &callbacks, nullptr);
    }

    // The menu is built from the hit result of a panel that has been drawn, hence the frame up
    // front. The returned actions can be run later, after the curve has changed.
    std::vector<Effect::MenuItem> menuAt(int hit, bool* shown = nullptr) {
        if (panel == nullptr) drawFrame();
        fake().hit = hit;
        std::vector<Effect::MenuItem> items;
        const bool result = effect.contextMenu(10.0f, 20.0f, items);
        if (shown != nullptr) *shown = result;
        return items;
    }

    // Processes a block of a constant 1 so the kernel's curve becomes visible in the output.
    std::vector<float> processOnes(int frames) {
        // Input and output are separate buffers, both inputs share one, and only the left output
        // is returned. With an input of 1 each output sample equals the gain the curve applied.
        std::vector<float> in(static_cast<std::size_t>(frames), 1.0f);
        std::vector<float> left(in.size()), right(in.size());
        const float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {left.data(), right.data()};
        effect.process(ins, outs, 2, frames);
        return left;
    }

    ShaperEffect effect{&fakeClock};
    // Null until the first drawFrame. Tests that make further panels keep them in locals and
    // destroy them themselves, so TearDown handles just this one.
    void* panel = nullptr;
};

// --- registration ---

TEST_F(ShaperEffectTest, RegistersKernelParametersThenViewOptions) {
    std::vector<std::uint32_t> ids;
    for (const ParamSpec& spec : effect.params)
        ids.push_back(spec.id);
    // Kernel ids run without gaps from 0 to 12; other tests rely on that when they use an id as an
    // index into the preset values.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 900, 911, 912}));

    struct Row {
        unsigned id;
        const char* key;
        std::size_t items;
        bool view;
        int unit;
        float max;
    };
    // For the list rows max is the number of entries less one, as their values count from 0: seven
    // spans give a maximum of 6.
    const Row rows[] = {
        {4, "span", 7, false, 1, 6},          {5, "trigger", 6, false, 1, 5},
        {8, "curve", 12, false, 1, 11},       {10, "midiChannel", 17, false, 1, 16},
        {0, "depth", 0, false, 3, 100},       {900, "splitLR", 0, true, 2, 1},
        {911, "viewBeatGrid", 4, true, 1, 3}, {912, "viewBeatSource", 3, true, 1, 2},
    };
    for (const Row& row : rows) {
        const ParamSpec* spec = effect.param(row.id);
        ASSERT_NE(spec, nullptr) << row.id;
        EXPECT_EQ(spec->key, row.key);
        EXPECT_EQ(spec->items.size(), row.items) << row.key;
        EXPECT_EQ(spec->view, row.view) << row.key;
        EXPECT_EQ(spec->unit, row.unit) << row.key;
        EXPECT_EQ(spec->max, row.max) << row.key;
        EXPECT_TRUE(spec->saved);
        EXPECT_TRUE(spec->inMenu);
        EXPECT_EQ(spec->group, row.view ? "View" : "") << row.key;
    }
    EXPECT_EQ(effect.param(8)->items.front(), "Custom");
    EXPECT_EQ(effect.param(911)->items, (std::vector<std::string>{"Auto", "Bars", "Beats", "Off"}));
    EXPECT_EQ(effect.param(912)->name, "Grid Source");
    EXPECT_TRUE(effect.param(6)->logScale);
    EXPECT_NEAR(effect.param(6)->toNormalized(2.0f), 0.6157, 1e-4);
    // Kernel parameters carry an empty group name, which is not listed, so only the view group is
    // left.
    EXPECT_EQ(effect.groups(), (std::vector<std::string>{"View"}));
}

TEST_F(ShaperEffectTest, StartsAtTheFirstFactoryPreset) {
    const char* names[] = {"Sidechain 1/4",     "Sidechain 1/8", "Pump Soft",     "Gate 1/16",
                           "Tremolo 1/8",       "Swell 1 bar",   "Reverse Swell", "Stutter 1/32",
                           "MIDI Trigger Pump", "MIDI Gate"};
    // Stops the test here if the count is wrong, since the loop below indexes ten entries.
    ASSERT_EQ(effect.presets.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(effect.presets[i].name, names[i]);
    EXPECT_EQ(effect.currentPreset().number, 0);
    EXPECT_EQ(effect.currentPreset().name, "Sidechain 1/4");
    // Starting with a preset also copies its shape into the custom curve, so an edit has something
    // sensible to begin from.
    EXPECT_TRUE(sameCurve(effect.customCurve(), shaper::shapeCurve(1)));
    EXPECT_EQ(effect.value(8), 1.0f);
    EXPECT_EQ(effect.sampleRate(), 44100.0);
    EXPECT_EQ(effect.latencySamples(), 0);
    EXPECT_TRUE(effect.wantsMIDI());
    EXPECT_STREQ(effect.presetFolder(), "Undula");
}

TEST_F(ShaperEffectTest, PresetValuesCoverEveryKernelParameter) {
    const ParamValues pump = effect.presetValues(2);
    ASSERT_EQ(pump.size(), 13u) << "view options stay out of presets";
    const std::pair<unsigned, float> expected[] = {{0, 75}, {1, 6}, {2, 100}, {4, 2},
                                                   {5, 0},  {8, 2}, {12, 127}};
    for (const auto& [id, v] : expected)
        EXPECT_EQ(pump[id], std::make_pair(id, v)) << id;
    EXPECT_EQ(effect.presetValues(8)[5].second, 4.0f);
    EXPECT_EQ(effect.presetValues(8)[9].second, 50.0f);
    EXPECT_FLOAT_EQ(effect.presetValues(7)[1].second, 0.8f);
}

// --- values ---

TEST_F(ShaperEffectTest, SetValueClampsAndReachesTheKernel) {
    // The span list ends at 6, so 9 is clamped, and the stored value and the kernel's have to
    // agree afterwards.
    effect.setValue(4, 9.0f);
    EXPECT_EQ(effect.value(4), 6.0f);
    EXPECT_EQ(effect.kernel().parameter(4), 6.0f);
    effect.setValue(0, 1e9f);
    EXPECT_EQ(effect.kernel().parameter(0), 100.0f);
    EXPECT_FALSE(effect.setValue(3, -6.0f)) << "nothing changes the latency";
}

// The audio thread's own way in marks the change for the kernel's next block without the handover
// another thread needs; what the effect then plays and stores must be what setValue gives, ramps cut
// short included.
// Two effects fed the same ramp block after block, whose outputs must agree bit for bit.
struct TwinBlocks {
    explicit TwinBlocks(int frames) : frames(frames), in(static_cast<std::size_t>(frames)) {
        // A rising input, so that output shifted by a frame would differ; with a constant input
        // such a shift could go unnoticed.
        for (int i = 0; i < frames; ++i)
            in[static_cast<std::size_t>(i)] = 0.25f + 0.01f * static_cast<float>(i);
        for (int e = 0; e < 2; ++e)
            for (int c = 0; c < 2; ++c) {
                out[e][c].assign(static_cast<std::size_t>(frames), 0.0f);
                outs[e][c] = out[e][c].data();
            }
        ins[0] = ins[1] = in.data();
    }
    // The pointer arrays refer to this object's own vectors. A copy would still point at the
    // original's buffers, so copying is ruled out.
    TwinBlocks(const TwinBlocks&) = delete;
    TwinBlocks& operator=(const TwinBlocks&) = delete;

    ::testing::AssertionResult same(int block) const {
        // Compares bit patterns rather than values, which tells 0 from -0 and accepts two
        // identical NaNs. Index 0 is the reference and index 1 the effect under test.
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < out[0][c].size(); ++i)
                if (std::bit_cast<std::uint32_t>(out[1][c][i]) != std::bit_cast<std::uint32_t>(out[0][c][i]))
                    return ::testing::AssertionFailure()
                           << "block " << block << ", channel " << c << ", frame " << i << ": "
                           << out[1][c][i] << " vs " << out[0][c][i];
        return ::testing::AssertionSuccess();
    }

    int frames;
    std::vector<float> in;
    std::vector<float> out[2][2]; // by effect, then channel
    // These point into the vectors above, which therefore must keep their size after construction.
    const float* ins[2];
    float* outs[2][2];
};

TEST(ShaperEffectAudioThread, ChangesSoundAndStoreAsSetValueDoes) {
    struct Change {
        int block;
        unsigned id;
        float plain;
        bool ramp = false; // dspRamp over 300 samples instead of a set
    };
    // Changes of one block apply in the order listed. The ramp of id 0 begun in block 3 is cut by
    // the set in block 5, after 2 * 37 = 74 of its 300 samples; in block 15 a ramp is replaced
    // before it has played a sample. NaN, values out of range, a view option and the unknown id 99
    // are included too.
    const Change script[] = {
        {0, 0, 40.0f},       {1, 2, 55.0f},   {2, 3, -30.0f}, {3, 0, 80.0f, true}, {5, 0, 20.0f},
        {6, 2, 90.0f, true}, {6, 3, 6.0f},    {8, 2, NAN},    {9, 4, 9.0f},        {10, 8, 3.0f},
        {11, 7, 90.0f},      {12, 911, 2.0f}, {13, 0, 1e9f},  {14, 1, 10.0f},      {15, 3, 3.0f, true},
        {15, 3, -3.0f},      {17, 6, 7.5f},   {18, 8, 0.0f},  {19, 99, 1.0f},
    };
    ShaperEffect any(&fakeClock);
    ShaperEffect audio(&fakeClock);
    constexpr int kFrames = 37;
    TwinBlocks blocks(kFrames); // any's output first, then audio's
    for (int block = 0; block < 24; ++block) {
        for (const Change& c : script) {
            if (c.block != block) continue;
            if (c.ramp) {
                // Both effects ramp through the same call, so a later set meets the same
                // unfinished ramp in each of them.
                any.dspRamp(c.id, c.plain, 300);
                audio.dspRamp(c.id, c.plain, 300);
                continue;
            }
            any.setValue(c.id, c.plain);
            // This entry takes a spec, not an id. For id 99 the lookup gives null and nothing is
            // called, which matches setValue refusing the unknown id on the other effect.
            if (const ParamSpec* spec = audio.param(c.id)) audio.setValueOnAudioThread(*spec, c.plain);
        }
        any.process(blocks.ins, blocks.outs[0], 2, kFrames);
        audio.process(blocks.ins, blocks.outs[1], 2, kFrames);
        ASSERT_TRUE(blocks.same(block));
        // Sound alone would not show a wrong stored value, so the effect's own values and the
        // kernel's are compared after each block as well.
        for (const ParamSpec& spec : any.params) {
            EXPECT_EQ(audio.value(spec.id), any.value(spec.id)) << "block " << block << ", id " << spec.id;
            EXPECT_EQ(audio.kernel().parameter(spec.id), any.kernel().parameter(spec.id))
                << "block " << block << ", id " << spec.id;
        }
    }
    EXPECT_TRUE(sameCurve(audio.customCurve(), any.customCurve())) << "a factory shape chosen is copied";
}

TEST(ShaperEffectAudioThread, ABlockWithItsTimingPlaysAsHostTimingThenProcess) {
    // The two modes that follow the host, so the timing shapes what is heard; each block's timing is
    // none or a case of hostTiming's rules: a first position, a new tempo, a position that is not a number
    // (the whole timing unusable), a stop, a new start, no valid timing.
    struct Case {
        // False stands for a block that arrives without timing: one effect gets no hostTiming
        // call, the other a null pointer.
        bool given;
        BlockTiming timing;
    };
    const Case script[] = {
        {true, {true, 0.5, 128.0, true}},  {true, {true, 0.6, 128.0, true}}, {false, {}},
        {true, {true, NAN, 90.0, true}},   {true, {true, 0.9, 90.0, true}},  {true, {true, 1.0, 90.0, false}},
        {true, {true, 7.25, 140.0, true}}, {true, {false, 8.0, 60.0, true}}, {true, {true, 7.5, 140.0, true}},
    };
    for (const float trigger : {0.0f, 1.0f}) { // "Host Sync", "Restart on Play"
        SCOPED_TRACE(trigger);
        ShaperEffect apart(&fakeClock);
        ShaperEffect together(&fakeClock);
        // Both effects need identical settings before the first block, or differences would come
        // from the set-up and not from the way the timing arrives.
        for (ShaperEffect* e : {&apart, &together}) {
            e->setValue(5, trigger);
            e->setValue(8, 1.0f);
            e->setValue(4, 0.0f); // the shortest span, so the position shows within a block
        }
        constexpr int kFrames = 53;
        TwinBlocks blocks(kFrames); // apart's output first, then together's
        int block = 0;
        for (const Case& c : script) {
            if (c.given)
                apart.hostTiming(c.timing.valid, c.timing.quarterNotes, c.timing.tempo, c.timing.playing);
            apart.process(blocks.ins, blocks.outs[0], 2, kFrames);
            // Hands over timing and audio in one call. The result has to match hostTiming followed
            // by process, so the timing must take effect before the block's first sample.
            together.processWithTiming(c.given ? &c.timing : nullptr, blocks.ins, blocks.outs[1], 2, kFrames);
            ASSERT_TRUE(blocks.same(block));
            ++block;
        }
    }
}

TEST_F(ShaperEffectTest, ViewOptionsNeverReachTheKernel) {
    // A snapshot of the 13 kernel parameters, ids 0 to 12, so that a view option landing on any of
    // them would show.
    float before[13];
    for (unsigned id = 0; id < 13; ++id)
        before[id] = effect.kernel().parameter(id);
    for (unsigned id : {900u, 911u, 912u}) {
        EXPECT_FALSE(effect.setValue(id, 5.0f));
        // 5 is above the range of all three, so each ends at its own maximum: 1, 3 and 2.
        EXPECT_EQ(effect.value(id), effect.param(id)->max) << id;
    }
    for (unsigned id = 0; id < 13; ++id)
        EXPECT_EQ(effect.kernel().parameter(id), before[id]) << id;
}

TEST_F(ShaperEffectTest, ValueStrings) {
    struct Case {
        unsigned id;
        float plain;
        const char* text;
    };
    // Note names take the octave as note / 12 - 2: 60 gives C3 and 127 gives 10 - 2 = 8 with 7
    // semitones left, G8. Rates below 10 get two decimals and the choice precedes rounding, so
    // 9.999 reads "10.00". Exact halves go to the even digit: 12.5 reads "12" and -6.25 reads
    // "-6.2".
    const Case cases[] = {
        {11, 60, "C3"},     {11, 61, "C#3"},        {11, 0, "C-2"},    {12, 127, "G8"},
        {12, 70.4f, "A#3"}, {11, -5, "C-2"},        {12, 300, "G8"},   {6, 2, "2.00"},
        {6, 12, "12.0"},    {6, 9.999f, "10.00"},   {0, 99.6f, "100"}, {2, 50, "50"},
        {7, 359.4f, "359"}, {9, 12.5f, "12"},       {1, 2, "2.0"},     {3, -6.25f, "-6.2"},
        {4, 4, "1 bar"},    {5, 3, "MIDI Clock"},   {8, 0, "Custom"},  {8, 6, "Reverse Swell"},
        {10, 0, "Omni"},    {10, 16, "16"},         {900, 1, "On"},    {900, 0, "Off"},
        {911, 2, "Beats"},  {912, 2, "MIDI Clock"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(effect.valueString(*effect.param(c.id), c.plain), c.text) << c.id << " at " << c.plain;
    }
    // A host that sets a comma-decimal locale sees the same texts.
    const undula::testing::CommaDecimalLocale locale;
    // Skipping ends the test at this point, so the checks below run only where such a locale is
    // installed; the pass above has been made either way.
    if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale on this machine";
    for (const Case& c : cases) {
        EXPECT_EQ(effect.valueString(*effect.param(c.id), c.plain), c.text) << c.id << " at " << c.plain;
    }
    // The qualified name bypasses the shaper's override and calls the base formatting while the
    // comma locale is still in force.
    EXPECT_EQ(effect.Effect::valueString(*effect.param(3), 12.5f), "12.5") << "the base formatting too";
}

// --- the custom curve ---

TEST_F(ShaperEffectTest, ChoosingAFactoryShapeCopiesItOnce) {
    const QNShaperCurve mine = twoPointCurve(0.25f);

    effect.setValue(8, 3);
    EXPECT_TRUE(sameCurve(effect.customCurve(), shaper::shapeCurve(3)));

    // Replaces the curve but leaves parameter 8 at 3, so the next line really sends the same value
    // again.
    effect.setCustomCurve(mine);
    effect.setValue(8, 3);
    EXPECT_TRUE(sameCurve(effect.customCurve(), mine)) << "the same shape again copies nothing";

    effect.setValue(8, 5);
    EXPECT_TRUE(sameCurve(effect.customCurve(), shaper::shapeCurve(5)));
    // Without this edit the last check could pass on a leftover copy; now only a fresh copy of
    // shape 3 can explain the result.
    effect.setCustomCurve(mine);
    effect.setValue(8, 3);
    EXPECT_TRUE(sameCurve(effect.customCurve(), shaper::shapeCurve(3))) << "another value in between";

    effect.setCustomCurve(mine);
    // 0 is Custom, which has no factory shape behind it, so there is nothing to copy over the
    // user's curve.
    effect.setValue(8, 0);
    EXPECT_TRUE(sameCurve(effect.customCurve(), mine)) << "Custom keeps the custom curve";
}

TEST_F(ShaperEffectTest, TheKernelPlaysTheCustomCurve) {
    // "Free" at 20 Hz: one cycle is 2205 samples; no smoothing, so the output is the curve itself.
    effect.setValue(5, 2);
    effect.setValue(6, 20);
    effect.setValue(1, 0);
    // Choosing Gate and then Custom leaves Gate's points in the custom curve, so the kernel now
    // plays the copy and not the factory shape.
    effect.setValue(8, 3); // "Gate" copied into the custom curve
    effect.setValue(8, 0);
    effect.reset();
    std::vector<float> out = processOnes(2205);
    // Sample 500 is at 500 / 2205 = 0.23 of the cycle and sample 1600 at 0.73, well inside the two
    // halves and away from the step at 0.5.
    EXPECT_NEAR(out[500], 1.0f, 1e-4f);
    EXPECT_NEAR(out[1600], 0.0f, 1e-4f);

    effect.setCustomCurve(twoPointCurve(0.25f)); // holds 0.25 over the second half
    // The previous call played exactly one cycle, so this block starts at the beginning of the
    // next and the same two sample positions apply.
    out = processOnes(2205);
    EXPECT_NEAR(out[500], 1.0f, 1e-4f);
    EXPECT_NEAR(out[1600], 0.25f, 1e-4f);
}

// dspSet goes past the clamping in setValue, so the kernel has to clamp by itself. The copied
// curve must follow the clamped 11, not the 40 that was sent, or display and sound would differ.
TEST_F(ShaperEffectTest, DirectCurveValuesFollowWhatTheKernelPlays) {
    effect.dspSet(8, 40.0f); // beyond the list: the kernel plays "Triangle"
    EXPECT_EQ(effect.kernel().parameter(8), 11.0f);
    EXPECT_TRUE(sameCurve(effect.customCurve(), shaper::shapeCurve(11)));
    effect.dspSet(8, std::nanf("")); // ignored by the kernel, copies nothing
    EXPECT_EQ(effect.kernel().parameter(8), 11.0f);
    EXPECT_TRUE(sameCurve(effect.customCurve(), shaper::shapeCurve(11)));
}

TEST_F(ShaperEffectTest, DamagedBlocksAreIgnored) {
    // The output is filled with 7, which none of these inputs can produce, so an untouched sample
    // is easy to tell from a written one.
    std::vector<float> in(10000, 0.5f), out(10000, 7.0f);
    const float* ins[2] = {in.data(), nullptr};
    float* outs[2] = {out.data(), nullptr};
    const float* noIn[2] = {nullptr, nullptr};
    float* noOut[2] = {nullptr, nullptr};
    struct Case {
        const char* what;
        const float* const* in;
        float* const* out;
        int channels;
        int frames;
    };
    // In each of these cases the output must stay at 7 and the meters must report nothing, so a
    // refused block doesn't count as audio.
    const Case ignored[] = {
        {"null outputs", ins, nullptr, 2, 64}, {"null first output", ins, noOut, 2, 64},
        {"no frames", ins, outs, 2, 0},        {"negative frames", ins, outs, 2, -5},
        {"no channels", ins, outs, 0, 64},
    };
    QNPanelMeter meter{};
    for (const Case& c : ignored) {
        effect.process(c.in, c.out, c.channels, c.frames);
        EXPECT_EQ(out[0], 7.0f) << c.what;
        EXPECT_FALSE(effect.pollMeters(meter)) << c.what;
    }
    // A missing input is silence, as the kernel plays it: the output is written and the block counts.
    const Case silent[] = {{"null inputs", nullptr, outs, 2, 64}, {"null first input", noIn, outs, 2, 64}};
    for (const Case& c : silent) {
        std::fill(out.begin(), out.end(), 7.0f);
        effect.process(c.in, c.out, c.channels, c.frames);
        EXPECT_EQ(out[0], 0.0f) << c.what;
        // Samples 0 and 63 are the first and last of the 64 asked for, and sample 64 shows that
        // nothing is written past the end.
        EXPECT_EQ(out[63], 0.0f) << c.what;
        EXPECT_EQ(out[64], 7.0f) << c.what;
        EXPECT_TRUE(effect.pollMeters(meter)) << c.what;
    }
    effect.setValue(8, 8);               // "Flat"
    effect.process(ins, outs, 2, 10000); // longer than the prepared block, a null right channel
    // Checks the very last sample, so a long block has to be processed to its end and not only up
    // to the prepared size.
    EXPECT_NEAR(out[9999], 0.5f, 1e-5f);
    EXPECT_TRUE(effect.pollMeters(meter));
}

TEST_F(ShaperEffectTest, CurveEditsQueueASwitchToCustom) {
    effect.setValue(8, 5);
    effect.setCustomCurve(twoPointCurve(0.5f));
    ParamValues edits;
    effect.takeEdits(edits);
    // The effect still has shape 5 as its value; the change to 0 waits here for the host, so the
    // host and the effect don't end up with different values.
    EXPECT_EQ(edits, (ParamValues{{8, 0.0f}}));

    effect.setValue(8, 0);
    effect.setCustomCurve(twoPointCurve(0.4f));
    edits.clear();
    effect.takeEdits(edits);
    EXPECT_TRUE(edits.empty()) << "already on Custom";
}

TEST_F(ShaperEffectTest, EveryCurveEditIsReportedOnceAsAStateEdit) {
    // Setting up the effect, including its first preset, doesn't count as an edit.
    EXPECT_FALSE(effect.takeStateEdited());
    // Choosing a factory shape copies it without an edit of the user's: the host saw the parameter.
    effect.setValue(8, 5);
    EXPECT_FALSE(effect.takeStateEdited());
    // Runs once from a factory shape and once from Custom. On Custom no parameter edit is queued,
    // so this flag is the only sign to the host that its saved state is out of date.
    for (const float curve : {5.0f, 0.0f}) {
        effect.setValue(8, curve);
        effect.setCustomCurve(twoPointCurve(0.5f));
        // Two edits before the flag is read still make one report, and reading clears it.
        effect.setCustomCurve(twoPointCurve(0.4f));
        EXPECT_TRUE(effect.takeStateEdited()) << "curve " << curve;
        EXPECT_FALSE(effect.takeStateEdited()) << "taken once";
    }
    // A state read back is what the host already has.
    platform::plist::Dictionary dictionary;
    effect.writeExtraState(&dictionary);
    effect.readExtraState(&dictionary, false);
    EXPECT_FALSE(effect.takeStateEdited());
}

TEST_F(ShaperEffectTest, CustomCurvesAreNormalised) {
    QNShaperCurve wild{};
    // Three faults in one curve: points out of order, heights that are NaN or outside 0 to 1, and
    // a shape number that doesn't exist.
    wild.count = 3;
    wild.points[0] = {0.7f, 2.0f, 9};
    wild.points[1] = {0.2f, std::nanf(""), 1};
    wild.points[2] = {0.4f, -1.0f, 2};
    effect.setCustomCurve(wild);
    const QNShaperCurve stored = effect.customCurve();
    ASSERT_EQ(stored.count, 3);
    // Points are sorted by x first: 0.2, 0.4, 0.7. The first is then moved to 0 and its NaN height
    // becomes 1, the second's -1 becomes 0, and the third's 2 becomes 1 while its shape 9 becomes
    // 0.
    EXPECT_EQ(stored.points[0].x, 0.0f);
    EXPECT_EQ(stored.points[0].y, 1.0f);
    EXPECT_EQ(stored.points[1].y, 0.0f);
    EXPECT_EQ(stored.points[2].y, 1.0f);
    EXPECT_EQ(stored.points[2].shape, 0);
}

TEST_F(ShaperEffectTest, TakeEditsKeepsOrderAndEmptiesTheQueue) {
    effect.setValue(8, 2);
    bool shown = false;
    const auto items = menuAt(-1, &shown);
    ASSERT_TRUE(shown);
    // Refers into items, so items has to outlive it. It is the last entry, and its sub-item k - 1
    // chooses shape k.
    const Effect::MenuItem& setTo = items.back();
    setTo.items[6].action(); // "Stutter"
    effect.setCustomCurve(twoPointCurve(0.1f));
    setTo.items[0].action(); // "Duck"
    // The entry with id 99 was there before the call and has to survive it.
    ParamValues edits{{99, 1.0f}};
    effect.takeEdits(edits);
    EXPECT_EQ(edits, (ParamValues{{99, 1.0f}, {8, 7.0f}, {8, 0.0f}, {8, 1.0f}}))
        << "appended after what was there";
    edits.clear();
    effect.takeEdits(edits);
    EXPECT_TRUE(edits.empty());
}

// --- MIDI ---

constexpr double kTick120 = 60.0 / (120.0 * 24.0); // 20.833 ms

// Slot 1 belongs to the MIDI clock; slot 0 carries the host's transport and is not touched by
// these messages.
KSTBeatTransport readClockSlot(const ShaperEffect& effect) {
    KSTBeatTransport t{};
    t.source = -1; // shows whether the read succeeded
    kst_beat_read(&effect.beatSlots[1], &t);
    return t;
}

// A tempo needs two intervals, so the slot has a source from the third tick on. With 24 ticks a
// quarter and four quarters a bar, a tick moves the position by 1/96 bar; at tick 3 it is 2/96.
TEST_F(ShaperEffectTest, ClockTrackerLocksAfterThreeTicks) {
    double t = 10.0;
    effect.midi(0xFA, 0, 0, t);
    EXPECT_EQ(readClockSlot(effect).source, 0);
    double previous = 0.0;
    for (int tick = 1; tick <= 12; ++tick) {
        t += kTick120;
        effect.midi(0xF8, 0, 0, t);
        const KSTBeatTransport slot = readClockSlot(effect);
        if (tick <= 2) {
            EXPECT_EQ(slot.source, 0) << tick;
            EXPECT_EQ(slot.playing, 0) << tick;
            EXPECT_EQ(slot.updateTime, t);
            continue;
        }
        EXPECT_EQ(slot.source, 2) << tick;
        EXPECT_EQ(slot.playing, 1) << tick;
        EXPECT_EQ(slot.numerator, 4);
        EXPECT_EQ(slot.denominator, 4);
        EXPECT_NEAR(slot.tempo, 120.0, 1e-6) << tick;
        // 120 beats a minute are 2 a second, and with four beats to a bar that is half a bar a
        // second.
        EXPECT_NEAR(slot.barsPerSecond, 0.5, 1e-9);
        EXPECT_EQ(slot.positionTime, t);
        EXPECT_NEAR(slot.position, (tick - 1) / 96.0, 1e-9) << "the first tick after Start is tick 0";
        // Before tick 3 no position is published, so there is no earlier one to measure the step
        // from.
        if (tick > 3) {
            EXPECT_NEAR(slot.position - previous, 1.0 / 96.0, 1e-9) << tick;
        }
        previous = slot.position;
    }

    effect.midi(0xFC, 0, 0, t + 0.01);
    const KSTBeatTransport stopped = readClockSlot(effect);
    EXPECT_EQ(stopped.source, 2);
    EXPECT_EQ(stopped.playing, 0);
    EXPECT_EQ(stopped.barsPerSecond, 0.0);
    // The position stays on the twelfth tick, index 11, although Stop comes 10 ms later; only the
    // time stamp moves on.
    EXPECT_NEAR(stopped.position, 11.0 / 96.0, 1e-9);
    EXPECT_EQ(stopped.positionTime, t + 0.01);
}

TEST_F(ShaperEffectTest, ClockPauseForgetsTheTempo) {
    double t = 5.0;
    effect.midi(0xFA, 0, 0, t);
    for (int i = 0; i < 6; ++i)
        effect.midi(0xF8, 0, 0, t += kTick120);
    ASSERT_EQ(readClockSlot(effect).source, 2);

    // Just over the longest interval accepted. Together with the 0.124 at the end of the test this
    // puts the limit between those two values.
    t += 0.126;
    effect.midi(0xF8, 0, 0, t);
    EXPECT_EQ(readClockSlot(effect).source, 0) << "the pause discards the interval";
    effect.midi(0xF8, 0, 0, t += kTick120);
    EXPECT_EQ(readClockSlot(effect).source, 0);
    effect.midi(0xF8, 0, 0, t += kTick120);
    const KSTBeatTransport slot = readClockSlot(effect);
    EXPECT_EQ(slot.source, 2) << "two more ticks bring it back";
    EXPECT_NEAR(slot.tempo, 120.0, 1e-6);

    // A pause just inside the limit keeps the interval.
    effect.midi(0xF8, 0, 0, t += 0.124);
    EXPECT_EQ(readClockSlot(effect).source, 2);
}

TEST_F(ShaperEffectTest, SongPositionMovesTheNextTick) {
    double t = 1.0;
    effect.midi(0xFA, 0, 0, t);
    for (int i = 0; i < 4; ++i)
        effect.midi(0xF8, 0, 0, t += kTick120);
    effect.midi(0xFC, 0, 0, t);
    // The two data bytes hold the low and high seven bits of a count of sixteenths; 16 sixteenths
    // are four quarters, one whole bar.
    effect.midi(0xF2, 16, 0, t); // sixteenth 16: bar 1
    // Continue keeps the position that was just set, where Start would go back to 0. The next tick
    // then falls exactly on bar 1.
    effect.midi(0xFB, 0, 0, t);
    effect.midi(0xF8, 0, 0, t += kTick120);
    const KSTBeatTransport slot = readClockSlot(effect);
    EXPECT_EQ(slot.playing, 1);
    EXPECT_NEAR(slot.position, 1.0, 1e-9);
    EXPECT_EQ(effect.kernel().parameter(0), 100.0f) << "clock messages leave parameters alone";
}

TEST_F(ShaperEffectTest, TempoChangesAreFollowedAndOutOfRangeIntervalsIgnored) {
    double t = 1.0;
    effect.midi(0xFA, 0, 0, t);
    for (int i = 0; i < 40; ++i)
        effect.midi(0xF8, 0, 0, t += kTick120);
    const double tick90 = 60.0 / (90.0 * 24.0);
    // 200 ticks are a little over eight quarters, which gives the tracked tempo time to settle;
    // the tolerance allows for what remains of the old one.
    for (int i = 0; i < 200; ++i)
        effect.midi(0xF8, 0, 0, t += tick90);
    EXPECT_NEAR(readClockSlot(effect).tempo, 90.0, 0.5);

    // A new effect, as the first one already has a tempo and would not show that these intervals
    // give none.
    ShaperEffect fast;
    double u = 1.0;
    for (int i = 0; i < 10; ++i)
        fast.midi(0xF8, 0, 0, u += 0.001); // 2500 BPM: no tempo at all
    EXPECT_EQ(readClockSlot(fast).source, 0);
}

TEST_F(ShaperEffectTest, NotesReachTheKernel) {
    struct Step {
        std::uint8_t status, data1, data2;
        int held;
        int lastNote;
    };
    // The steps run in order on one effect, so each starts from the state the previous one left.
    // The last note number stays after the note ends: the second step holds nothing but still
    // shows 60.
    const Step steps[] = {
        {0x93, 60 | 0x80, 100, 1, 60},                       // data bytes are masked to 7 bits
        {0x83, 60, 0, 0, 60},                                // note off
        {0x90, 62, 1, 1, 62},          {0x90, 62, 0, 0, 62}, // a note on without velocity ends the note
        {0xA0, 64, 10, 0, 62},                               // aftertouch is ignored
        {0x9F, 127, 127, 1, 127},
    };
    QNPanelMeter meter{};
    for (const Step& step : steps) {
        effect.midi(step.status, step.data1, step.data2, 0.0);
        // The frame shows the note only after a block has been processed and its meters polled, so
        // the order of these calls matters.
        processOnes(16);
        ASSERT_TRUE(effect.pollMeters(meter));
        drawFrame();
        EXPECT_EQ(fake().frame.noteHeld, step.held) << int(step.status) << " " << int(step.data1);
        EXPECT_EQ(fake().frame.lastNote, step.lastNote);
    }
}

TEST_F(ShaperEffectTest, WithoutMidiInputTheMidiPresetsGo) {
    // Removes the last two of the ten presets, the ones played by MIDI notes. The list shrinks for
    // good, while the flag handed to the panel follows each later call.
    effect.setReceivesMIDI(false);
    ASSERT_EQ(effect.presets.size(), 8u);
    EXPECT_EQ(effect.presets.back().name, "Stutter 1/32");
    effect.setReceivesMIDI(true);
    EXPECT_EQ(effect.presets.size(), 8u) << "the list is never restored";
    drawFrame();
    EXPECT_EQ(fake().frame.receivesMidi, 1);
    effect.setReceivesMIDI(false);
    drawFrame();
    EXPECT_EQ(fake().frame.receivesMidi, 0);
}

TEST_F(ShaperEffectTest, HostTimingNeedsAFinitePosition) {
    // A position that is not a number makes the whole timing unusable: the 90 is dropped as well,
    // and the frame keeps showing 120.
    effect.hostTiming(true, std::nan(""), 90.0, true);
    processOnes(16);
    QNPanelMeter meter{};
    effect.pollMeters(meter);
    drawFrame();
    EXPECT_EQ(fake().frame.hostTempoValid, 0);
    EXPECT_EQ(fake().frame.tempo, 120.0f);

    effect.hostTiming(true, 4.0, 90.0, true);
    processOnes(16);
    effect.pollMeters(meter);
    drawFrame();
    EXPECT_EQ(fake().frame.hostTempoValid, 1);
    EXPECT_EQ(fake().frame.tempo, 90.0f);
}

// --- meters and the panel ---

TEST_F(ShaperEffectTest, PollMetersOnlyReportsNewAudio) {
    QNPanelMeter meter{};
    EXPECT_FALSE(effect.pollMeters(meter)) << "nothing processed yet";
    drawFrame();
    EXPECT_EQ(fake().frame.audioActive, 0);

    processOnes(256);
    EXPECT_TRUE(effect.pollMeters(meter));
    EXPECT_FALSE(effect.pollMeters(meter)) << "no block since the last reading";
    // 0.4 seconds after the reading counts as active; the further 0.11 makes 0.51 and crosses the
    // limit of half a second.
    gNow += 0.4;
    drawFrame();
    EXPECT_EQ(fake().frame.audioActive, 1);
    EXPECT_NEAR(fake().frame.level[0], fake().frame.level[1], 1e-6f) << "the snapshot survives an empty poll";
    EXPECT_GT(fake().frame.level[0], 0.0f);
    gNow += 0.11;
    drawFrame();
    EXPECT_EQ(fake().frame.audioActive, 0) << "half a second after the last audio";
}

// Polling can happen more often than drawing, so a short peak must outlast a quieter block polled
// after it. Drawing hands the peak over and starts again from 0.
TEST_F(ShaperEffectTest, HeldPeaksCollectUntilTheNextFrame) {
    QNPanelMeter meter{};
    std::vector<float> loud(64, 0.8f), quiet(64, 0.1f), out(64), outR(64);
    float* outs[2] = {out.data(), outR.data()};
    const float* louder[2] = {loud.data(), quiet.data()};
    const float* quieter[2] = {quiet.data(), quiet.data()};
    effect.setValue(8, 8); // "Flat": output equals input
    effect.process(louder, outs, 2, 64);
    effect.pollMeters(meter);
    effect.process(quieter, outs, 2, 64);
    effect.pollMeters(meter);
    drawFrame();
    EXPECT_NEAR(fake().frame.peak[0], 0.8f, 1e-5f) << "the loud block is held across polls";
    EXPECT_NEAR(fake().frame.peak[1], 0.1f, 1e-5f);
    EXPECT_NEAR(fake().frame.peak[2], 0.8f, 1e-3f);
    // Mid is (0.8 + 0.1) / 2 = 0.45 and side is (0.8 - 0.1) / 2 = 0.35, measured within the loud
    // block.
    EXPECT_NEAR(fake().frame.peak2[0], 0.45f, 1e-5f) << "input mid";
    EXPECT_NEAR(fake().frame.peak2[1], 0.35f, 1e-5f) << "input side";
    EXPECT_EQ(fake().frame.hasSecond, 1);
    drawFrame();
    EXPECT_EQ(fake().frame.peak[0], 0.0f) << "drawing resets the held peaks";
    EXPECT_EQ(fake().frame.peak2[0], 0.0f);
}

// Nobody looks at an effect without a panel, so its kernel stops measuring; a panel opened later shows,
// after its first frames, what a panel open all along shows.
TEST_F(ShaperEffectTest, APanelOpenedLateShowsWhatOneOpenAllAlongShows) {
    ShaperEffect watched{&fakeClock};
    void* watchedPanel = watched.createPanel();
    // Takes t by reference so that the waves continue from one call to the next. 100 blocks of 441
    // frames are one second at 44.1 kHz.
    auto play = [](ShaperEffect& e, int seconds, int& t) {
        std::vector<float> left(441), right(441), outL(441), outR(441);
        const float* ins[2] = {left.data(), right.data()};
        float* outs[2] = {outL.data(), outR.data()};
        for (int block = 0; block < seconds * 100; ++block) {
            for (int i = 0; i < 441; ++i, ++t) {
                left[static_cast<std::size_t>(i)] = 0.8f * std::sin(t * 0.003f);
                right[static_cast<std::size_t>(i)] = 0.5f * std::cos(t * 0.002f);
            }
            e.process(ins, outs, 2, 441);
        }
    };
    for (ShaperEffect* e : {&effect, &watched}) {
        e->setValue(5, 2); // "Free" at 1 Hz: one cycle a second
        e->setValue(6, 1);
    }
    // Each effect has its own counter, so both are fed the same samples although they are played
    // one after the other.
    int tLate = 0, tWatched = 0;
    play(effect, 3, tLate);
    play(watched, 3, tWatched);
    QNPanelMeter meter{};
    ASSERT_TRUE(effect.pollMeters(meter));
    drawFrame();
    EXPECT_EQ(fake().frame.level[0], 0.0f) << "the stale levels were dropped when the panel opened";

    // Two more seconds are two full cycles at 1 Hz, enough to write each column of the trace anew
    // while both panels are open.
    play(effect, 2, tLate);
    play(watched, 2, tWatched);
    ASSERT_TRUE(effect.pollMeters(meter));
    ASSERT_TRUE(watched.pollMeters(meter));
    drawFrame();
    watched.drawPanel(watchedPanel, nullptr, 554.0f, 323.0f, nullptr, nullptr, nullptr);
    const QNShaperFrame& late = fake().frame;
    const QNShaperFrame& always = static_cast<FakePanel*>(watchedPanel)->frame;
    for (int c = 0; c < late.columns; ++c) {
        // Columns hold values of identical samples and must match exactly. The levels below are
        // decaying averages that started from different states, so they only have to come close.
        ASSERT_EQ(late.minLeft[c], always.minLeft[c]) << c;
        ASSERT_EQ(late.maxRight[c], always.maxRight[c]) << c;
        ASSERT_EQ(late.outPeak[c], always.outPeak[c]) << c;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(late.level[i], always.level[i], 0.002f * always.level[i]) << i;
        EXPECT_NEAR(late.level2[i], always.level2[i], 0.002f * always.level2[i] + 1e-6f) << i;
    }
    // Comes last, because the frame referred to above lives inside this panel.
    watched.destroyPanel(watchedPanel);
}

TEST_F(ShaperEffectTest, FrameRecordCarriesTheDisplayCopies) {
    QNPanelMeter meter{};
    effect.setValue(5, 2); // "Free" at 2 Hz: half a second fills the trace
    effect.setValue(8, 8);
    // 50 blocks of 441 frames are 22050 samples, half a second and so one whole cycle at 2 Hz;
    // less would leave columns unfilled.
    for (int i = 0; i < 50; ++i)
        processOnes(441);
    ASSERT_TRUE(effect.pollMeters(meter));
    drawFrame();
    const QNShaperFrame& frame = fake().frame;
    EXPECT_EQ(frame.columns, 512);
    ASSERT_NE(frame.minLeft, nullptr);
    ASSERT_NE(frame.maxLeft, nullptr);
    ASSERT_NE(frame.minRight, nullptr);
    ASSERT_NE(frame.maxRight, nullptr);
    ASSERT_EQ(fake().outPeakCopy.size(), 512u);
    for (int i = 0; i < 512; ++i) {
        EXPECT_EQ(frame.maxLeft[i], 1.0f) << i;
        EXPECT_NEAR(fake().outPeakCopy[static_cast<std::size_t>(i)], 1.0f, 1e-4f) << i;
    }
    EXPECT_GE(frame.phase, 0.0f);
    EXPECT_LT(frame.phase, 1.0f);
}

TEST_F(ShaperEffectTest, PanelGetsTheHostRecordWithMostViewOptionsUnset) {
    EXPECT_FALSE(drawFrame());
    fake().drawResult = 1;
    EXPECT_TRUE(drawFrame()) << "the panel's wish for another frame is passed on";
    ASSERT_TRUE(fake().sawCallbacks);
    const QNPanelCallbacks& copy = fake().callbacks;
    // Options 0 to 10 arrive as -1, unset, although the host had given them as 1. Only 11 and 12,
    // which belong to parameters 911 and 912, pass through.
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(copy.viewOptions[i], -1.0f) << 900 + i;
    EXPECT_EQ(copy.viewOptions[11], 1.0f);
    EXPECT_EQ(copy.viewOptions[12], 1.0f);
    EXPECT_EQ(copy.pixelScale, 2.0f);
    EXPECT_EQ(copy.beatSlots, effect.beatSlots.data());
    EXPECT_NE(copy.user, nullptr);

    effect.drawPanel(panel, nullptr, 100.0f, 100.0f, nullptr, nullptr, nullptr);
    EXPECT_FALSE(fake().sawCallbacks) << "no host record, none invented";
}

TEST_F(ShaperEffectTest, FrameRecordShowsTheCurveBeingEdited) {
    drawFrame();
    EXPECT_TRUE(sameCurve(fake().frame.curve, shaper::shapeCurve(1)));
    effect.setValue(8, 9);
    drawFrame();
    EXPECT_TRUE(sameCurve(fake().frame.curve, shaper::shapeCurve(9)));
    effect.setValue(8, 0);
    effect.setCustomCurve(twoPointCurve(0.3f));
    drawFrame();
    EXPECT_TRUE(sameCurve(fake().frame.curve, twoPointCurve(0.3f)));
}

TEST_F(ShaperEffectTest, PanelCurveEditsBecomeTheCustomCurve) {
    // This first frame creates the panel, which has to exist before it can be told to send a
    // curve.
    drawFrame();
    fake().sendCurve = true;
    fake().curveToSend = twoPointCurve(0.6f);
    drawFrame();
    EXPECT_TRUE(sameCurve(effect.customCurve(), twoPointCurve(0.6f)));
    ParamValues edits;
    effect.takeEdits(edits);
    EXPECT_EQ(edits, (ParamValues{{8, 0.0f}}));

    // Outside a frame the callback reaches no effect.
    const QNShaperCurve late = twoPointCurve(0.9f);
    fake().setCurve(nullptr, &late, 1);
    EXPECT_TRUE(sameCurve(effect.customCurve(), twoPointCurve(0.6f)));
}

// Both effects share one callback, and it gets no pointer to either. Drawing them in turn shows
// that the curve goes to the effect whose frame is running.
TEST_F(ShaperEffectTest, CurveCallbackReachesTheInstanceBeingDrawn) {
    ShaperEffect other{&fakeClock};
    void* otherPanel = other.createPanel();
    auto& otherFake = *static_cast<FakePanel*>(otherPanel);
    otherFake.sendCurve = true;
    otherFake.curveToSend = twoPointCurve(0.2f);
    drawFrame();
    other.drawPanel(otherPanel, nullptr, 10.0f, 10.0f, nullptr, nullptr, nullptr);
    drawFrame();
    EXPECT_TRUE(sameCurve(other.customCurve(), twoPointCurve(0.2f)));
    EXPECT_TRUE(sameCurve(effect.customCurve(), shaper::shapeCurve(1)));
    other.destroyPanel(otherPanel);
}

TEST_F(ShaperEffectTest, PanelLifecycleGoesThroughTheInstalledTable) {
    const int created = gCreated;
    const int destroyed = gDestroyed;
    // Held in a local and not in the fixture's panel, so TearDown doesn't destroy it a second
    // time.
    void* p = effect.createPanel();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gCreated, created + 1);
    effect.drawPanel(p, nullptr, 10.0f, 10.0f, nullptr, nullptr, nullptr);
    effect.destroyPanel(p);
    EXPECT_EQ(gDestroyed, destroyed + 1);
    std::vector<Effect::MenuItem> items;
    // The effect remembers the panel it drew last for hit tests, so destroying that panel has to
    // clear the memory as well.
    EXPECT_FALSE(effect.contextMenu(1.0f, 1.0f, items)) << "the destroyed panel is never hit-tested";
    effect.destroyPanel(nullptr);
    EXPECT_EQ(gDestroyed, destroyed + 1);
}

// The host beat slot's only reader is a panel, so the adapters ask watched() before publishing it.
TEST_F(ShaperEffectTest, WatchedExactlyWhileAPanelExists) {
    enum Action { Open, Close, OpenWithoutTable, CloseNull, CloseForeign };
    struct Step {
        const char* what;
        Action action;
        bool watched;
    };
    const Step steps[] = {
        {"no table: no panel, nobody looks", OpenWithoutTable, false},
        {"a null panel closes nothing", CloseNull, false},
        {"a panel that was never made is no watcher to lose", CloseForeign, false},
        {"a first panel", Open, true},
        {"a second panel", Open, true},
        {"one of two closes", Close, true},
        {"the last closes", Close, false},
        {"a panel again", Open, true},
        {"and closed", Close, false},
    };
    EXPECT_FALSE(effect.watched()) << "a new effect has no panel";
    // Panels made by the effect and still open; the newest is closed first.
    std::vector<void*> open;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        switch (step.action) {
        case Open:
            open.push_back(effect.createPanel());
            ASSERT_NE(open.back(), nullptr);
            break;
        case Close:
            effect.destroyPanel(open.back());
            open.pop_back();
            break;
        case OpenWithoutTable:
            installShaperPanel({});
            EXPECT_EQ(effect.createPanel(), nullptr);
            // Puts the table back, since the steps that follow need to create and destroy panels
            // again.
            installShaperPanel({&fakeCreate, &fakeDestroy, &fakeDraw, &fakeHit});
            break;
        case CloseNull:
            effect.destroyPanel(nullptr);
            break;
        case CloseForeign:
            // This panel was not made by the effect, so it must not lower the count of open ones.
            // A count gone below zero would also spoil the steps after it.
            effect.destroyPanel(fakeCreate());
            break;
        }
        EXPECT_EQ(effect.watched(), step.watched);
    }
}

TEST_F(ShaperEffectTest, WithoutAnInstalledPanelThereIsNoEditor) {
    drawFrame();
    installShaperPanel({});
    EXPECT_EQ(effect.createPanel(), nullptr);
    // The panel still exists, but with no table there is no draw function to call, so no further
    // frame is asked for.
    EXPECT_FALSE(effect.drawPanel(panel, nullptr, 10.0f, 10.0f, nullptr, nullptr, nullptr));
    std::vector<Effect::MenuItem> items;
    EXPECT_FALSE(effect.contextMenu(1.0f, 1.0f, items));
    EXPECT_TRUE(items.empty());
    // TearDown needs the table to destroy the panel made at the top of this test.
    installShaperPanel({&fakeCreate, &fakeDestroy, &fakeDraw, &fakeHit});
}

// --- the context menu ---

std::vector<std::string> titles(const std::vector<Effect::MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.title);
    return out;
}

TEST_F(ShaperEffectTest, NoMenuBeforeTheFirstFrameOrOutsideTheCurve) {
    std::vector<Effect::MenuItem> items;
    EXPECT_FALSE(effect.contextMenu(1.0f, 1.0f, items)) << "no panel drawn yet";
    // Starts as true so that the false expected below has to come from the call.
    bool shown = true;
    EXPECT_TRUE(menuAt(-2, &shown).empty());
    EXPECT_FALSE(shown);
    EXPECT_TRUE(menuAt(-7, &shown).empty());
    EXPECT_FALSE(shown);
}

TEST_F(ShaperEffectTest, MenuOnTheCurveArea) {
    effect.setValue(8, 4);
    bool shown = false;
    const auto items = menuAt(-1, &shown);
    ASSERT_TRUE(shown);
    ASSERT_EQ(titles(items), (std::vector<std::string>{"Add Point Here", "Set Curve To"}));
    EXPECT_EQ(items[0].symbol, "plus.circle");
    EXPECT_TRUE(items[0].enabled);
    EXPECT_EQ(items[1].symbol, "waveform.path");
    ASSERT_EQ(items[1].items.size(), 11u);
    // Starts at 1 because shape 0, Custom, is not offered as a factory shape; shape k is therefore
    // found at index k - 1.
    for (int k = 1; k <= 11; ++k) {
        const Effect::MenuItem& entry = items[1].items[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(entry.title, QNShaperCurveShapeName(static_cast<unsigned>(k)));
        EXPECT_EQ(entry.checked, k == 4) << k;
    }
}

TEST_F(ShaperEffectTest, MenuOnAPoint) {
    struct Case {
        int point;
        bool deletable;
        int shape; // the point's segment shape in "Gate" (Hold) or "Duck" (Smooth, Linear)
        int curve;
    };
    // Point 0 can't be deleted on either curve, while later points can. The shape column shows
    // that the check mark follows the chosen point: on curve 1 point 0 is Smooth and point 2 is
    // Linear.
    const Case cases[] = {{0, false, 2, 3}, {1, true, 2, 3}, {0, false, 1, 1}, {2, true, 0, 1}};
    for (const Case& c : cases) {
        effect.setValue(8, static_cast<float>(c.curve));
        bool shown = false;
        const auto items = menuAt(c.point, &shown);
        ASSERT_TRUE(shown);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_TRUE(items[0].section);
        EXPECT_EQ(items[0].title, "Curve Shape");
        ASSERT_EQ(titles(items[0].items), (std::vector<std::string>{"Linear", "Smooth", "Hold"}));
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(items[0].items[static_cast<std::size_t>(s)].checked, s == c.shape);
        EXPECT_TRUE(items[1].section);
        EXPECT_EQ(items[1].title, "");
        ASSERT_EQ(items[1].items.size(), 1u);
        const Effect::MenuItem& remove = items[1].items[0];
        EXPECT_EQ(remove.title, "Delete Point");
        EXPECT_EQ(remove.symbol, "trash");
        EXPECT_TRUE(remove.destructive);
        EXPECT_EQ(remove.enabled, c.deletable) << "point " << c.point;
        EXPECT_EQ(items[2].title, "Set Curve To");
    }
}

TEST_F(ShaperEffectTest, FullCurveCannotTakeAnotherPoint) {
    QNShaperCurve full{};
    // 64 points fill a curve, so the entry stays visible but is disabled. Their x values end at
    // 63/64, in order and below 1.
    full.count = 64;
    for (int i = 0; i < 64; ++i)
        full.points[i] = {static_cast<float>(i) / 64.0f, 0.5f, 0};
    effect.setValue(8, 0);
    effect.setCustomCurve(full);
    auto items = menuAt(-1);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].title, "Add Point Here");
    EXPECT_FALSE(items[0].enabled);

    QNShaperCurve single{};
    single.count = 1;
    single.points[0] = {0.0f, 1.0f, 0};
    effect.setCustomCurve(single);
    items = menuAt(-1);
    EXPECT_TRUE(items[0].enabled);
    items = menuAt(0);
    EXPECT_FALSE(items[1].items[0].enabled) << "the only point stays";
}

TEST_F(ShaperEffectTest, MenuActionsEditTheCurveLater) {
    effect.setValue(8, 3); // "Gate": (0, 1, Hold), (0.5, 0, Hold)
    auto pointMenu = menuAt(1);
    // The position belongs to the hit test, so it has to be set before the area menu is built on
    // the line after next.
    fake().curveX = 0.25f;
    fake().curveY = 0.75f;
    auto areaMenu = menuAt(-1);
    ParamValues edits;

    pointMenu[0].items[1].action(); // point 1 becomes Smooth
    QNShaperCurve expected = QNShaperCurveWithSegmentShape(shaper::shapeCurve(3), 1, 1);
    EXPECT_TRUE(sameCurve(effect.customCurve(), expected));
    effect.takeEdits(edits);
    EXPECT_EQ(edits, (ParamValues{{8, 0.0f}})) << "editing a factory shape switches to Custom";

    // Plays the host's part by applying the queued switch. From here on edits start on Custom and
    // queue no parameter change.
    effect.setValue(8, 0);
    areaMenu[0].action(); // adds (0.25, 0.75) to the curve as it is now
    expected = QNShaperCurveWithPoint(expected, 0.25f, 0.75f);
    EXPECT_TRUE(sameCurve(effect.customCurve(), expected));
    ASSERT_EQ(effect.customCurve().count, 3);

    // The menu remembered index 1, not a particular point. Since 0.25 was inserted between 0 and
    // 0.5, that index now means the new point, and the curve returns to two points.
    pointMenu[1].items[0].action(); // deletes point 1 of the current curve, the added one
    expected = QNShaperCurveWithoutPoint(expected, 1);
    EXPECT_TRUE(sameCurve(effect.customCurve(), expected));

    edits.clear();
    effect.takeEdits(edits);
    EXPECT_TRUE(edits.empty()) << "edits of the custom curve queue nothing more";

    // Only queues parameter 8 with the value 11. The curve itself stays as it is until the host
    // sends that value back.
    areaMenu[1].items[10].action(); // "Set Curve To" / "Triangle"
    effect.takeEdits(edits);
    EXPECT_EQ(edits, (ParamValues{{8, 11.0f}}));
    EXPECT_TRUE(sameCurve(effect.customCurve(), expected))
        << "the host's change copies the shape, not the menu";
}

} // namespace
} // namespace quarnel::desktop
