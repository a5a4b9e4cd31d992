// Host parameters over the shaper effect's specs: the texts a host shows and the texts a user types.

#include "desktop/shaper_effect.h"
#include "support/comma_locale.h"
#include "vst3/parameter.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace quarnel::plugins {
namespace {

class QNParameterTest : public ::testing::Test {
protected:
    void SetUp() override { effect = desktop::createEffect(); }

    QNParameter parameterFor(unsigned id) const {
        const desktop::ParamSpec* spec = effect->param(id);
        EXPECT_NE(spec, nullptr) << id;
        return QNParameter(spec, effect.get());
    }
    double normalizedOf(unsigned id, float plain) const { return effect->param(id)->toNormalized(plain); }
    // The tables of shown and typed texts, run as they are and under a comma-decimal locale.
    void expectTheEffectsOwnTexts() const;
    void expectTypedTextsRead() const;

    std::unique_ptr<desktop::Effect> effect;
};

TEST_F(QNParameterTest, StartsAtTheSpecsDefault) {
    const QNParameter output = parameterFor(3);
    EXPECT_EQ(output.getInfo().id, 3u);
    EXPECT_DOUBLE_EQ(output.getInfo().defaultNormalizedValue, normalizedOf(3, 0.0f));
    EXPECT_DOUBLE_EQ(output.getNormalized(), output.getInfo().defaultNormalizedValue);
    EXPECT_EQ(output.getPrecision(), 2);
}

void QNParameterTest::expectTheEffectsOwnTexts() const {
    const struct {
        unsigned id;
        float plain;
        const char16_t* text;
    } cases[] = {
        {3, -6.0f, u"-6.0"}, {0, 50.0f, u"50"},  {8, 2.0f, u"Pump"}, {5, 5.0f, u"MIDI Gate"},
        {10, 0.0f, u"Omni"}, {11, 60.0f, u"C3"}, {900, 1.0f, u"On"}, {911, 3.0f, u"Off"},
    };
    for (const auto& c : cases) {
        const QNParameter parameter = parameterFor(c.id);
        vst3::String128 text{};
        parameter.toString(normalizedOf(c.id, c.plain), text);
        EXPECT_EQ(std::u16string(text), c.text) << c.id;
    }
}

void QNParameterTest::expectTypedTextsRead() const {
    const struct {
        unsigned id;
        const char16_t* typed;
        double expected;
    } cases[] = {
        {3, u"  -6 dB  ", 0.5},       // -6 dB is the middle of -24..12
        {3, u"-6,5 dB", 17.5 / 36.0}, // a comma typed as the decimal point
        {3, u"-5,5", 18.5 / 36.0},
        {1, u"12,5", 0.25},
        {1, u"12.5", 0.25},
        {0, u"1,5,5", 0.015},                // one decimal point; the rest is left over
        {8, u"pump", 2.0 / 11.0},            // list names ignore ASCII case
        {8, u"REVERSE swell  ", 6.0 / 11.0}, // spaces at either end are dropped
        {4, u" 1 BAR", 4.0 / 6.0},
        {10, u"5", 5.0 / 16.0}, // the channel named "5", not plain value 5 by accident
        {10, u"omni", 0.0},
        {0, u"oN", 1.0}, // On/Off work for any parameter
        {0, u"OFF", 0.0},
        {8, u"on", 1.0},
        {911, u"off", 1.0}, // a list entry named "Off" wins over the Off keyword
        {900, u"On", 1.0},
        {0, u"50%", 0.5},
        {0, u"+25", 0.25},
        {0, u".5", 0.005},
        {0, u"1e1", 0.1},
        {0, u"1e999", 1.0}, // out of float range: clamped like any large value
        {0, u"-1e999", 0.0},
        {0, u"7e", 0.07}, // an exponent without digits is not part of the number
        {1, u"2.5 ms", 0.05},
    };
    for (const auto& c : cases) {
        const QNParameter parameter = parameterFor(c.id);
        double normalized = -1.0;
        ASSERT_TRUE(parameter.fromString(c.typed, normalized))
            << c.id << " " << std::u16string(c.typed).size();
        EXPECT_NEAR(normalized, c.expected, 1e-6) << c.id;
    }
    // A log-scaled rate reads in hertz, not in normalized units.
    for (const auto& [typed, hertz] : {std::pair{u"2 Hz", 2.0f}, std::pair{u"0,30", 0.3f}}) {
        double normalized = -1.0;
        ASSERT_TRUE(parameterFor(6).fromString(typed, normalized));
        EXPECT_NEAR(normalized, normalizedOf(6, hertz), 1e-6);
    }
}

TEST_F(QNParameterTest, ShowsTheEffectsOwnTexts) {
    expectTheEffectsOwnTexts();
}

TEST_F(QNParameterTest, ReadsTypedTexts) {
    expectTypedTextsRead();
}

// Qt and Gtk hosts set the user's locale for their whole process; the texts shown and read stay the same.
TEST_F(QNParameterTest, TextsIgnoreACommaDecimalLocale) {
    const undula::testing::CommaDecimalLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale on this machine";
    expectTheEffectsOwnTexts();
    expectTypedTextsRead();
    const struct {
        unsigned id;
        float plain;
        const char16_t* text;
    } shown[] = {{1, 12.5f, u"12.5"}, {3, -5.5f, u"-5.5"}, {6, 0.3f, u"0.30"}};
    for (const auto& c : shown) {
        vst3::String128 text{};
        parameterFor(c.id).toString(normalizedOf(c.id, c.plain), text);
        EXPECT_EQ(std::u16string(text), c.text) << c.id;
    }
}

// Note Low and Note High show note names; a host's text entry hands those back, in any case, with sharps
// or flats, or a plain note number.
TEST_F(QNParameterTest, NoteNamesReadBack) {
    for (unsigned id : {11u, 12u}) {
        const QNParameter parameter = parameterFor(id);
        for (int note = 0; note <= 127; ++note) {
            const double normalized = normalizedOf(id, static_cast<float>(note));
            vst3::String128 text{};
            parameter.toString(normalized, text);
            double read = -1.0;
            ASSERT_TRUE(parameter.fromString(text, read)) << id << " " << note;
            EXPECT_DOUBLE_EQ(read, normalized) << id << " " << note;
        }
    }
    const struct {
        const char16_t* typed;
        float note;
    } typed[] = {
        {u"C3", 60},       {u"c3", 60},      {u"C#3", 61}, {u"Db3", 61},  {u"dB3", 61}, {u"D\u266D3", 61},
        {u"C\u266F3", 61}, {u"C-2", 0},      {u"c-2", 0},  {u"G8", 127},  {u"g8", 127}, {u"A#-2", 10},
        {u"Bb-2", 10},     {u"bb-2", 10},    {u"B2", 59},  {u"Cb3", 59},  {u"E#3", 65}, {u" E3 ", 64},
        {u"60", 60},       {u"61.5", 61.5f}, {u"Cb-2", 0}, {u"G#8", 127}, // one past an end: clamped
    };
    const QNParameter parameter = parameterFor(11);
    for (const auto& c : typed) {
        double read = -1.0;
        ASSERT_TRUE(parameter.fromString(c.typed, read)) << std::u16string(c.typed).size();
        EXPECT_NEAR(parameter.toPlain(read), c.note, 1e-4) << c.note;
    }
    for (const char16_t* refused : {u"H3", u"C", u"C#", u"Cx3", u"C3x", u"C--2", u"#3", u"C1000"}) {
        double read = 0.4242;
        EXPECT_FALSE(parameter.fromString(refused, read));
        EXPECT_EQ(read, 0.4242);
    }
    // Other parameters take no note names.
    double read = 0.4242;
    EXPECT_FALSE(parameterFor(0).fromString(u"C3", read));
}

// The bypass switch: its text follows the rule the component bypasses by, and its texts read back.
TEST(BypassParameterTexts, OneRuleForTextAndSound) {
    const BypassParameter bypass(1000, 0);
    EXPECT_EQ(bypass.getInfo().flags, vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsBypass);
    EXPECT_EQ(bypass.getInfo().stepCount, 1);
    EXPECT_EQ(std::u16string(bypass.getInfo().title), u"Bypass");
    for (double normalized : {0.0, 0.25, 0.4999, 0.5, 0.75, 1.0}) {
        vst3::String128 text{};
        bypass.toString(normalized, text);
        EXPECT_EQ(std::u16string(text), bypassIsOn(normalized) ? u"On" : u"Off") << normalized;
        double read = -1.0;
        ASSERT_TRUE(bypass.fromString(text, read));
        EXPECT_EQ(bypassIsOn(read), bypassIsOn(normalized)) << normalized;
    }
    EXPECT_TRUE(bypassIsOn(0.5)) << "0.5 bypasses";
    const struct {
        const char16_t* typed;
        double normalized;
    } typed[] = {{u"On", 1.0}, {u" oFF ", 0.0}, {u"ON", 1.0}, {u"1", 1.0}, {u"0,5", 0.5}, {u"7", 1.0}};
    for (const auto& c : typed) {
        double read = -1.0;
        ASSERT_TRUE(bypass.fromString(c.typed, read));
        EXPECT_EQ(read, c.normalized);
    }
    for (const char16_t* refused : {u"", u"maybe", static_cast<const char16_t*>(nullptr)}) {
        double read = 0.4242;
        EXPECT_FALSE(bypass.fromString(refused, read));
        EXPECT_EQ(read, 0.4242);
    }
}

TEST_F(QNParameterTest, RefusesTextsItCannotReadAndKeepsTheValue) {
    const std::u16string longText = std::u16string(600, u' ') + u"5"; // needs more than 511 bytes
    const std::u16string loneSurrogate{u'5', char16_t(0xD800)};
    const char16_t* cases[] = {u"",
                               u"   ",
                               u"dB",
                               u"abc",
                               u"-",
                               u".",
                               u"nan",
                               u"inf",
                               u"e5",
                               longText.c_str(),
                               loneSurrogate.c_str(),
                               nullptr};
    for (const char16_t* typed : cases) {
        for (unsigned id : {0u, 3u, 8u}) {
            double normalized = 0.4242;
            EXPECT_FALSE(parameterFor(id).fromString(typed, normalized)) << id;
            EXPECT_EQ(normalized, 0.4242) << id;
        }
    }
}

TEST_F(QNParameterTest, EveryListEntryReadsBackAsItself) {
    for (const desktop::ParamSpec& spec : effect->params) {
        if (spec.items.size() < 2) continue;
        const QNParameter parameter(&spec, effect.get());
        for (std::size_t i = 0; i < spec.items.size(); ++i) {
            const double normalized = spec.toNormalized(spec.min + static_cast<float>(i));
            vst3::String128 text{};
            parameter.toString(normalized, text);
            double read = -1.0;
            ASSERT_TRUE(parameter.fromString(text, read)) << spec.name << " " << i;
            EXPECT_DOUBLE_EQ(read, normalized) << spec.name << " " << i;
        }
    }
}

TEST_F(QNParameterTest, PlainAndNormalizedRoundTrip) {
    for (const desktop::ParamSpec& spec : effect->params) {
        const QNParameter parameter(&spec, effect.get());
        const bool stepped = spec.items.size() >= 2 || spec.unit == 2;
        for (double normalized : {0.0, 0.1, 0.25, 0.5, 0.73, 0.999, 1.0}) {
            const double plain = parameter.toPlain(normalized);
            const double back = parameter.toNormalized(plain);
            // Stepped parameters land on their step; continuous ones come back up to float precision.
            EXPECT_DOUBLE_EQ(parameter.toPlain(back), plain) << spec.name << " " << normalized;
            if (!stepped) {
                EXPECT_NEAR(back, normalized, 1e-6) << spec.name << " " << normalized;
            }
        }
    }
    EXPECT_DOUBLE_EQ(parameterFor(3).toNormalized(1e300), 1.0); // far beyond float: the top of the range
}

// A spec outside the effect's table, so its list entries can be texts the table never has.
class TextCutTest : public QNParameterTest {
protected:
    std::u16string shown(const std::string& entry) const {
        desktop::ParamSpec spec;
        spec.id = 300;
        spec.max = 1.0f;
        spec.items = {entry, "second"};
        const QNParameter parameter(&spec, effect.get());
        vst3::String128 text;
        for (char16_t& unit : text)
            unit = u'#';
        parameter.toString(0.0, text);
        return std::u16string(text);
    }
};

TEST_F(TextCutTest, LongTextsAreCutTo127Units) {
    EXPECT_EQ(shown(std::string(200, 'x')), std::u16string(127, u'x'));
    std::string accented;
    for (int i = 0; i < 130; ++i)
        accented += "\xC3\xA9"; // two bytes, one unit each
    EXPECT_EQ(shown(accented), std::u16string(127, u'\u00E9'));
    // A surrogate pair that would straddle the cut is left out whole.
    EXPECT_EQ(shown(std::string(126, 'x') + "\xF0\x9F\x8E\xB5"), std::u16string(126, u'x'));
    EXPECT_EQ(shown("ab\xFF"), u""); // text that is not UTF-8 shows as nothing
}

TEST(QNParameterWithoutSpec, AnswersNeutrally) {
    const QNParameter parameter(nullptr, nullptr);
    vst3::String128 text{u'x'};
    parameter.toString(0.5, text);
    EXPECT_EQ(text[0], 0);
    double normalized = 0.3;
    EXPECT_FALSE(parameter.fromString(u"1", normalized));
    EXPECT_EQ(normalized, 0.3);
    EXPECT_DOUBLE_EQ(parameter.toPlain(0.3), 0.3);
}

} // namespace
} // namespace quarnel::plugins

namespace quarnel::plugins {
namespace {

// The audio thread's shortcut for linear ranges must land on exactly the float toPlain gives, or
// automation would sound different from the same value set any other way.
TEST(AutomationTarget, ConvertsAsToPlainDoesBitForBit) {
    struct Range {
        const char* name;
        float min, max;
        bool logScale;
        int unit;
        std::size_t items;
        bool linear;
    };
    const Range ranges[] = {
        {"percent", 0.0f, 100.0f, false, 3, 0, true},
        {"decibels", -24.0f, 12.0f, false, 13, 0, true},
        {"odd bounds", 0.05f, 20.0f, false, 0, 0, true},
        {"one entry lists as a range", 0.0f, 3.0f, false, 1, 1, true},
        {"log scale below zero stays linear", -1.0f, 1.0f, true, 0, 0, true},
        {"log scale", 0.05f, 20.0f, true, 8, 0, false},
        {"list", 0.0f, 6.0f, false, 1, 7, false},
        {"on/off", 0.0f, 1.0f, false, 2, 0, false},
        {"reversed", 10.0f, -10.0f, false, 0, 0, false},
        {"empty", 5.0f, 5.0f, false, 0, 0, false},
    };
    const double values[] = {0.0, -0.0, 1e-300, 0.1,  0.25,  1.0 / 3.0, 0.5,      0.7,      0.999999999,
                             1.0, -0.5, 1.5,    1e30, -1e30, NAN,       INFINITY, -INFINITY};
    for (const Range& r : ranges) {
        desktop::ParamSpec spec;
        spec.min = r.min;
        spec.max = r.max;
        spec.logScale = r.logScale;
        spec.unit = r.unit;
        spec.items.assign(r.items, "x");
        const AutomationTarget target = AutomationTarget::of(spec, false);
        EXPECT_EQ(target.linear, r.linear) << r.name;
        for (const double v : values) {
            const float expected = spec.toPlain(v);
            const float got = target.plain(v);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected))
                << r.name << " at " << v << ": " << got << " against " << expected;
            if (target.linear) {
                EXPECT_TRUE(got >= spec.min && got <= spec.max) << r.name << " at " << v;
            }
        }
    }
}

} // namespace
} // namespace quarnel::plugins
