// Host parameters over the shaper effect's specs: the texts a host shows and the texts a user types.

#include "desktop/shaper_effect.h"
#include "vst3/parameter.h"

#include <cmath>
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

    std::unique_ptr<desktop::Effect> effect;
};

TEST_F(QNParameterTest, StartsAtTheSpecsDefault) {
    const QNParameter output = parameterFor(3);
    EXPECT_EQ(output.getInfo().id, 3u);
    EXPECT_DOUBLE_EQ(output.getInfo().defaultNormalizedValue, normalizedOf(3, 0.0f));
    EXPECT_DOUBLE_EQ(output.getNormalized(), output.getInfo().defaultNormalizedValue);
    EXPECT_EQ(output.getPrecision(), 2);
}

TEST_F(QNParameterTest, ShowsTheEffectsOwnTexts) {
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

TEST_F(QNParameterTest, ReadsTypedTexts) {
    const struct {
        unsigned id;
        const char16_t* typed;
        double expected;
    } cases[] = {
        {3, u"  -6 dB  ", 0.5},              // -6 dB is the middle of -24..12
        {3, u"-6,5 dB", 0.5},                // a comma is no decimal point: the number ends there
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
    double normalized = -1.0;
    ASSERT_TRUE(parameterFor(6).fromString(u"2 Hz", normalized));
    EXPECT_NEAR(normalized, normalizedOf(6, 2.0f), 1e-6);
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
