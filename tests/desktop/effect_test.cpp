/*
 * Checks the mapping between a parameter's plain value and the host's 0 to 1 range, then the rules
 * of the effect base class: registering, clamping, storing, forwarding, grouping, presets and
 * text. Small builder functions make list, boolean and logarithmic specs, and table-driven cases
 * run them through both directions of the mapping. The fixture registers six parameters on a probe
 * whose log shows what was passed on to the sound processing. That log is shared by a whole test,
 * so a test that counts deliveries relies on it being emptied first.
 */
#include "desktop/effect.h"
#include "support/test_effect.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quarnel::desktop {
namespace {

// The smallest effect: records what reaches the sound processing so the base's forwarding can be seen.
class ProbeEffect : public undula::testing::StubEffect {
public:
    ProbeEffect() : StubEffect("Probe") {}
    void dspSet(unsigned id, float plain) noexcept override { delivered.emplace_back(id, plain); }
    // Only the id a test puts in latencyId counts as changing the latency, so the result of
    // setValue can be steered one parameter at a time.
    bool affectsLatency(unsigned id) const override { return id == latencyId; }

    ParamValues delivered;
    // Lies above the highest id an effect can hold, so no registered parameter matches until a
    // test picks one.
    unsigned latencyId = 9999;
};

// The default of 5 differs from both ends of the range and from the 0 an unregistered id reads as,
// so a test can tell a default from a clamped value and from an empty slot.
ParamSpec makeSpec(std::uint32_t id, std::string key, std::string group = "", bool view = false) {
    ParamSpec spec;
    spec.id = id;
    spec.key = std::move(key);
    spec.group = std::move(group);
    spec.view = view;
    spec.min = 0.0f;
    spec.max = 10.0f;
    spec.def = 5.0f;
    return spec;
}

// Unit 1 marks a list whose plain value is min plus the entry's index. listSpec(4, 10) covers 10
// to 13 with entries e0 to e3, so 11 stands for e1.
ParamSpec listSpec(int entries, float min = 0.0f) {
    ParamSpec spec;
    spec.unit = 1;
    spec.min = min;
    spec.max = min + static_cast<float>(entries - 1);
    for (int i = 0; i < entries; ++i)
        // append, not "e" + ...: GCC 12 at -O3 reports a false -Wrestrict inside "literal" + std::string.
        spec.items.push_back(std::string("e").append(std::to_string(i)));
    return spec;
}

// Unit 2 is an on/off value: the cases below switch at one half, in both directions of the mapping
// and in the text.
ParamSpec boolSpec() {
    ParamSpec spec;
    spec.unit = 2;
    spec.min = 0.0f;
    spec.max = 1.0f;
    return spec;
}

// A logarithmic range divides by its minimum, so the minimum has to stay above zero.
ParamSpec rateSpec() {
    ParamSpec spec;
    spec.unit = 8;
    spec.min = 0.05f;
    spec.max = 20.0f;
    spec.logScale = true;
    return spec;
}

// Out-of-range input is clamped before it is mapped and NaN lands on 0, so the host gets a number
// from 0 to 1 for each of these cases.
TEST(ParamSpecNormalization, MapsPlainToHostRange) {
    struct Case {
        const char* what;
        ParamSpec spec;
        float plain;
        double normalized;
    };
    // With min equal to max a plain division by the range's width would be 0 / 0; the expected
    // answer is 0 whatever value comes in.
    ParamSpec degenerate;
    degenerate.min = 3.0f;
    degenerate.max = 3.0f;
    ParamSpec linear;
    linear.min = -24.0f;
    linear.max = 12.0f;
    // Raising max to 6 leaves one entry over a range four wide, so 4 maps to (4 - 2) / (6 - 2) =
    // 0.5 instead of snapping to the entry.
    ParamSpec single = listSpec(1, 2.0f);
    single.max = 6.0f; // a one-entry list is a plain range
    const Case cases[] = {
        {"list entry 2 of 7", listSpec(7), 2.0f, 2.0 / 6.0},
        {"list rounds to the nearest entry", listSpec(7), 2.5f, 3.0 / 6.0},
        {"list above its range clamps", listSpec(7), 40.0f, 1.0},
        {"list with an offset minimum", listSpec(4, 10.0f), 11.0f, 1.0 / 3.0},
        {"boolean above a half", boolSpec(), 0.7f, 1.0},
        {"boolean below a half", boolSpec(), 0.3f, 0.0},
        {"log rate default", rateSpec(), 2.0f, std::log(2.0 / 0.05) / std::log(20.0 / 0.05)},
        {"log rate bottom", rateSpec(), 0.05f, 0.0},
        {"log rate top", rateSpec(), 20.0f, 1.0},
        {"linear midpoint", linear, -6.0f, 0.5},
        {"linear below range", linear, -100.0f, 0.0},
        {"min equal to max", degenerate, 3.0f, 0.0},
        {"min equal to max, any value", degenerate, 70.0f, 0.0},
        {"one-entry list is continuous", single, 4.0f, 0.5},
        {"not a number", linear, std::numeric_limits<float>::quiet_NaN(), 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.spec.toNormalized(c.plain), c.normalized, 1e-6) << c.what;
    }
    // A literal beside the formula used in the table: ln 40 / ln 400 = 3.689 / 5.991 = 0.6157. A
    // mistake made both in the table and in the mapping would still show here.
    EXPECT_NEAR(rateSpec().toNormalized(2.0f), 0.6157, 1e-4);
}

// The opposite direction. Lists snap to an entry, so 0.999 of seven entries is 5.994 and gives 6;
// the logarithmic half is 0.05 * sqrt(400) = 1 Hz; NaN falls back to the range's minimum.
TEST(ParamSpecNormalization, MapsHostRangeToPlain) {
    struct Case {
        const char* what;
        ParamSpec spec;
        double normalized;
        float plain;
    };
    ParamSpec linear;
    linear.min = -24.0f;
    linear.max = 12.0f;
    // The mapping runs from min towards max even when max is the smaller: 0.25 gives 10 + 0.25 *
    // (2 - 10) = 8. Clamping with min as the lower bound would break this.
    ParamSpec backwards; // a range given the wrong way round
    backwards.min = 10.0f;
    backwards.max = 2.0f;
    const Case cases[] = {
        {"list top", listSpec(7), 1.0, 6.0f},
        {"list just below top", listSpec(7), 0.999, 6.0f},
        {"list middle", listSpec(7), 0.5, 3.0f},
        {"list bottom", listSpec(7), 0.0, 0.0f},
        {"list above one clamps", listSpec(7), 3.0, 6.0f},
        {"list with an offset minimum", listSpec(4, 10.0f), 1.0, 13.0f},
        {"boolean below a half", boolSpec(), 0.49, 0.0f},
        {"boolean at a half", boolSpec(), 0.5, 1.0f},
        {"boolean at one", boolSpec(), 1.0, 1.0f},
        {"log rate half", rateSpec(), 0.5, 1.0f},
        {"log rate bottom", rateSpec(), 0.0, 0.05f},
        {"log rate top", rateSpec(), 1.0, 20.0f},
        {"log rate below zero clamps", rateSpec(), -1.0, 0.05f},
        {"linear midpoint", linear, 0.5, -6.0f},
        {"not a number", linear, std::numeric_limits<double>::quiet_NaN(), -24.0f},
        {"backwards range, bottom", backwards, 0.0, 10.0f},
        {"backwards range, middle", backwards, 0.25, 8.0f},
        {"backwards range, top", backwards, 1.0, 2.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.spec.toPlain(c.normalized), c.plain, 1e-5) << c.what;
    }
}

// Hosts store the normalized value, so an entry has to come back as exactly the same number; hence
// EXPECT_EQ for lists. Entry 2 of 7 is plain 3, becomes 2/6 and returns as 3.
TEST(ParamSpecNormalization, EveryListEntrySurvivesTheRoundTrip) {
    for (int entries : {2, 6, 7, 12, 17}) {
        const ParamSpec spec = listSpec(entries, 1.0f);
        for (int k = 0; k < entries; ++k) {
            const float plain = 1.0f + static_cast<float>(k);
            EXPECT_NEAR(spec.toNormalized(plain), static_cast<double>(k) / (entries - 1), 1e-12);
            EXPECT_EQ(spec.toPlain(spec.toNormalized(plain)), plain) << entries << " entries, entry " << k;
        }
    }
    const ParamSpec rate = rateSpec();
    // Rates pass through a logarithm and back, so they only agree within a tolerance. It grows
    // with the rate: 0.0002 at 20 Hz, but 0.0000005 at 0.05 Hz.
    for (float hz : {0.05f, 0.1f, 1.0f, 2.0f, 7.5f, 20.0f}) {
        EXPECT_NEAR(rate.toPlain(rate.toNormalized(hz)), hz, hz * 1e-5);
    }
}

// The order of registration matters to the tests: the view parameter 900 comes before two ordinary
// ones, so the group test can see reordering, and key 7 ends in "Reset" for the preset test.
class EffectBase : public ::testing::Test {
protected:
    void SetUp() override {
        effect.addParam(makeSpec(0, "gain", "Main"));
        effect.addParam(makeSpec(3, "tone", "Color"));
        effect.addParam(makeSpec(900, "zoom", "View", true));
        effect.addParam(makeSpec(7, "panicReset", "Main"));
        effect.addParam(makeSpec(8, "drive", "Main"));
        effect.addParam(makeSpec(901, "mode", "Layout", true));
        // Starts the log empty, so deliveries counted in a test come from that test's own calls
        // and not from registration.
        effect.delivered.clear();
    }
    ProbeEffect effect;
};

// Covers two kinds of unknown id: 4096 is past the end of the table, while 1 fits in it but was
// not registered. Both read as 0 and refuse a write.
TEST_F(EffectBase, UnknownIdsAreRejectedEverywhere) {
    EXPECT_EQ(effect.param(4096), nullptr);
    EXPECT_EQ(effect.param(1), nullptr);
    EXPECT_EQ(effect.value(4096), 0.0f);
    EXPECT_FALSE(effect.setValue(4096, 1.0f));
    EXPECT_FALSE(effect.setValue(1, 1.0f));
    EXPECT_EQ(effect.value(1), 0.0f) << "an unregistered id keeps its slot at 0";
    effect.addParam(makeSpec(5000, "far"));
    EXPECT_EQ(effect.params.size(), 6u) << "an id above 4095 is dropped";
    EXPECT_TRUE(effect.delivered.empty());
}

TEST_F(EffectBase, RegistrationSetsTheDefault) {
    ASSERT_NE(effect.param(3), nullptr);
    EXPECT_EQ(effect.param(3)->key, "tone");
    EXPECT_EQ(effect.value(3), 5.0f);
    EXPECT_EQ(effect.value(900), 5.0f);
}

TEST_F(EffectBase, SetValueClampsStoresAndForwards) {
    struct Case {
        float in;
        float stored;
    };
    const Case cases[] = {
        {1e9f, 10.0f}, {-3.0f, 0.0f}, {2.5f, 2.5f}, {std::numeric_limits<float>::infinity(), 10.0f}};
    for (const Case& c : cases) {
        effect.delivered.clear();
        // The return value tells whether the latency changed, not whether the value was accepted;
        // false is the normal answer for a stored value.
        EXPECT_FALSE(effect.setValue(3, c.in));
        EXPECT_EQ(effect.value(3), c.stored) << c.in;
        ASSERT_EQ(effect.delivered.size(), 1u);
        EXPECT_EQ(effect.delivered[0], std::make_pair(3u, c.stored));
    }
}

// The delivery still happens, but with a number in place of the NaN. Which number that is stays
// open here; only store and delivery being free of NaN is fixed.
TEST_F(EffectBase, NotANumberNeverReachesTheSoundProcessing) {
    effect.setValue(3, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(std::isnan(effect.value(3)));
    ASSERT_EQ(effect.delivered.size(), 1u);
    EXPECT_FALSE(std::isnan(effect.delivered[0].second));
}

TEST_F(EffectBase, SetValueWithAParamSpecActsAsByIdAndRefusesIdsOutOfRange) {
    // A copy, so that its id can be changed further down without touching the registered spec.
    ParamSpec copy = *effect.param(3);
    EXPECT_FALSE(effect.setValue(copy, 42.0f));
    EXPECT_FLOAT_EQ(effect.value(3), 10.0f) << "clamped to the spec, as by id";
    ASSERT_EQ(effect.delivered.size(), 1u);
    EXPECT_EQ(effect.delivered[0], (std::pair<std::uint32_t, float>{3, 10.0f}));

    copy.id = Effect::kMaxParams; // a spec no effect can hold
    EXPECT_FALSE(effect.setValue(copy, 1.0f));
    EXPECT_EQ(effect.delivered.size(), 1u) << "nothing is stored or forwarded";
}

TEST_F(EffectBase, ViewOptionsAreKeptButNeverForwarded) {
    // Makes the view option the one that would report a latency change, so the false below shows
    // that views skip that question too.
    effect.latencyId = 900;
    EXPECT_FALSE(effect.setValue(900, 1e9f));
    EXPECT_EQ(effect.value(900), 10.0f);
    EXPECT_TRUE(effect.delivered.empty());
}

TEST_F(EffectBase, SetValueReportsLatencyChanges) {
    effect.latencyId = 8;
    EXPECT_TRUE(effect.setValue(8, 1.0f));
    EXPECT_FALSE(effect.setValue(0, 1.0f));
}

// "View" is registered before the last "Main" parameter, yet it is listed after "Color". Repeated
// names appear once, and the unnamed group of the second effect does not appear.
TEST_F(EffectBase, GroupsListOrdinaryGroupsBeforeViewGroups) {
    EXPECT_EQ(effect.groups(), (std::vector<std::string>{"Main", "Color", "View", "Layout"}));

    ProbeEffect viewsOnly;
    viewsOnly.addParam(makeSpec(0, "plain"));
    viewsOnly.addParam(makeSpec(900, "a", "View", true));
    viewsOnly.addParam(makeSpec(901, "b", "View", true));
    EXPECT_EQ(viewsOnly.groups(), (std::vector<std::string>{"View"}));
}

// A preset is laid over the defaults in registration order: id 0 is not mentioned and keeps 5, id
// 3 is mentioned twice and ends at 4, id 8 gets 2. A preset index below 0 or past the end gives an
// empty list.
TEST_F(EffectBase, PresetValuesFillDefaultsAndSkipViewsAndResets) {
    effect.presets.push_back({"empty", {}});
    effect.presets.push_back({"named", {{3, 1.0f}, {8, 2.0f}, {3, 4.0f}, {900, 9.0f}, {7, 9.0f}}});

    EXPECT_TRUE(effect.presetValues(-1).empty());
    EXPECT_TRUE(effect.presetValues(2).empty());
    const ParamValues defaults{{0, 5.0f}, {3, 5.0f}, {8, 5.0f}};
    EXPECT_EQ(effect.presetValues(0), defaults);
    const ParamValues named{{0, 5.0f}, {3, 4.0f}, {8, 2.0f}};
    EXPECT_EQ(effect.presetValues(1), named) << "the last mention wins; views and Reset keys are left out";
}

// The match is on the end of the key and respects case: "Reset" alone is left out, while "set" and
// "resetGain" stay in the preset.
TEST_F(EffectBase, ResetSuffixNeedsTheWholeWord) {
    ProbeEffect probe;
    probe.addParam(makeSpec(0, "Reset"));
    probe.addParam(makeSpec(1, "set"));
    probe.addParam(makeSpec(2, "resetGain"));
    probe.presets.push_back({"p", {}});
    EXPECT_EQ(probe.presetValues(0), (ParamValues{{1, 5.0f}, {2, 5.0f}}));
}

TEST_F(EffectBase, CurrentPresetIsACopy) {
    EXPECT_EQ(effect.currentPreset().number, 0);
    EXPECT_EQ(effect.currentPreset().name, "");
    effect.setCurrentPreset({-3, "Mine"});
    const PresetInfo info = effect.currentPreset();
    EXPECT_EQ(info.number, -3);
    EXPECT_EQ(info.name, "Mine");
}

// List values round to the nearest entry after the minimum is taken off and are held within the
// list: with a minimum of 5, plain 6 is entry 1, and -4 gives the first entry.
TEST(EffectValueString, BaseFormatting) {
    ProbeEffect effect;
    struct Case {
        ParamSpec spec;
        float plain;
        const char* text;
    };
    ParamSpec continuous;
    continuous.min = -10.0f;
    continuous.max = 10.0f;
    const Case cases[] = {
        {listSpec(3), 1.0f, "e1"},   {listSpec(3), 1.4f, "e1"},  {listSpec(3), 1.5f, "e2"},
        {listSpec(3), -4.0f, "e0"},  {listSpec(3), 9.0f, "e2"},  {listSpec(3, 5.0f), 6.0f, "e1"},
        {boolSpec(), 0.5f, "On"},    {boolSpec(), 0.49f, "Off"}, {continuous, 2.26f, "2.3"},
        {continuous, -3.0f, "-3.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(effect.valueString(c.spec, c.plain), c.text) << c.plain;
}

// Each comma separates two pieces, so "a,,b," gives four and "," gives two empty ones. Spaces are
// kept, and an empty or null text gives no pieces at all.
TEST(EffectSplitList, SplitsAtEveryComma) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"1/16,1/8,1/4,1/2,1 bar,2 bars,4 bars", {"1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars"}},
        {"a,,b,", {"a", "", "b", ""}},
        {"", {}},
        {nullptr, {}},
        {"single", {"single"}},
        {" a , b", {" a ", " b"}},
        {",", {"", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Effect::splitList(c.text), c.pieces) << (c.text ? c.text : "null");
}

// Units without a printed measure, and unknown numbers such as -1, give an empty text rather than
// null, so callers can append the label unchecked.
TEST(EffectUnitLabel, OnlyMeasuredUnitsHaveText) {
    const std::pair<int, const char*> cases[] = {{3, "%"},   {4, "s"}, {8, "Hz"}, {13, "dB"},
                                                 {24, "ms"}, {1, ""},  {2, ""},   {11, ""},
                                                 {15, ""},   {0, ""},  {-1, ""}};
    for (const auto& [unit, text] : cases)
        EXPECT_STREQ(Effect::unitLabel(unit), text) << unit;
}

TEST(EffectDefaults, BaseVirtualsAreNeutral) {
    ProbeEffect effect;
    EXPECT_FALSE(effect.wantsMIDI());
    EXPECT_FALSE(effect.usesTap());
    float left[4];
    EXPECT_EQ(effect.copyTap(0, left, left, 4), 0u);
    std::vector<Effect::MenuItem> items;
    EXPECT_FALSE(effect.contextMenu(1.0f, 1.0f, items));
    EXPECT_TRUE(items.empty());
    float out = 7.0f;
    EXPECT_FALSE(effect.panelValue(0, out));
    const InputRules rules = effect.inputRules();
    EXPECT_EQ(rules.tolerance, 12.0f);
    EXPECT_FALSE(rules.longPress);
    EXPECT_FALSE(rules.pinch);
    // With the first argument true, drawing goes on even at 10.0. Without it there is a grace time
    // that ends at exactly 0.5, and the third argument being true does not extend it.
    EXPECT_TRUE(effect.keepDrawing(true, 10.0, false));
    EXPECT_TRUE(effect.keepDrawing(false, 0.49, false));
    EXPECT_FALSE(effect.keepDrawing(false, 0.5, true));
    EXPECT_TRUE(effect.watched()) << "an effect that tracks no panels is always watched";
}

} // namespace
} // namespace quarnel::desktop
