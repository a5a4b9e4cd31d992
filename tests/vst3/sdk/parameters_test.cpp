// Plain parameters and their container, as the controller uses them.

#include "vst3/sdk/parameters.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace quarnel::vst3 {
namespace {

// One parameter runs through all the rows, so each row starts from the value the previous one left
// and their order matters. The second 0.5 reports no change, -3.0 is held at 0.0 and 7.0 at 1.0,
// and NaN is refused, leaving that 1.0 in place.
TEST(Parameter, StartsAtItsDefaultAndStaysInsideTheRange) {
    Parameter parameter(u"Depth", 3, u"%", 0.4);
    EXPECT_DOUBLE_EQ(parameter.getNormalized(), 0.4);
    const struct {
        double set;
        double expected;
        bool changed;
    } cases[] = {
        {0.5, 0.5, true}, {0.5, 0.5, false}, {-3.0, 0.0, true}, {7.0, 1.0, true}, {std::nan(""), 1.0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(parameter.setNormalized(c.set), c.changed) << c.set;
        EXPECT_DOUBLE_EQ(parameter.getNormalized(), c.expected) << c.set;
    }
}

// Building a string from the title reads up to the first zero, so a size of 127 also shows that
// the cut title is terminated. Null units come out as empty text.
TEST(Parameter, TitlesAreCutTo127Units) {
    const std::u16string longTitle(300, u'x');
    Parameter parameter(longTitle.c_str(), 1, nullptr);
    EXPECT_EQ(std::u16string(parameter.getInfo().title).size(), 127u);
    EXPECT_EQ(parameter.getInfo().units[0], 0);
}

TEST(Parameter, TextsOfPlainParameters) {
    Parameter toggle(u"Bypass", 1000, nullptr, 0.0, 1);
    String128 text{};
    toggle.toString(0.51, text);
    EXPECT_EQ(std::u16string(text), u"On");
    // Exactly 0.5 still reads as Off; the text changes only above the midpoint.
    toggle.toString(0.5, text);
    EXPECT_EQ(std::u16string(text), u"Off");

    Parameter level(u"Level", 2);
    level.setPrecision(2);
    // A host that switched the process to a comma locale must still see a point.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    level.toString(0.1337, text);
    // The locale belongs to the whole process, so it is put back before the check. The earlier
    // name was copied into a string because a later setlocale call may overwrite the buffer it
    // returned.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(std::u16string(text), u"0.13");

    // Leading blanks, a plus sign and trailing text are accepted, and -1 is returned without being
    // clamped to the range.
    const struct {
        const char16* typed;
        bool ok;
        double value;
    } cases[] = {{u"0.25", true, 0.25}, {u"  +0.5 units", true, 0.5},
                 {u"-1", true, -1.0},   {u"abc", false, 9.0},
                 {u"", false, 9.0},     {u"nan", false, 9.0}};
    for (const auto& c : cases) {
        // No row parses to 9.0, so finding it afterwards shows that a failed parse left the output
        // untouched.
        double value = 9.0;
        EXPECT_EQ(level.fromString(c.typed, value), c.ok);
        EXPECT_DOUBLE_EQ(value, c.value);
    }
    double value = 9.0;
    EXPECT_FALSE(level.fromString(nullptr, value));
}

TEST(ParameterContainer, FindsParametersByIdAndIndex) {
    ParameterContainer container;
    EXPECT_EQ(container.addParameter(std::unique_ptr<Parameter>()), nullptr);
    // Ids 5 and 9 differ from the indices 0 and 1, so mixing up the two kinds of lookup would fail
    // below.
    Parameter* depth = container.addParameter(u"Depth", u"%", 0, 0.5, ParameterInfo::kCanAutomate, 5);
    Parameter* mix = container.addParameter(u"Mix", u"%", 0, 1.0, ParameterInfo::kCanAutomate, 9, 2);
    ASSERT_EQ(container.getParameterCount(), 2);
    EXPECT_EQ(container.getParameter(5), depth);
    EXPECT_EQ(container.getParameter(9), mix);
    EXPECT_EQ(container.getParameter(6), nullptr);
    EXPECT_EQ(container.getParameterByIndex(1), mix);
    EXPECT_EQ(container.getParameterByIndex(2), nullptr);
    EXPECT_EQ(container.getParameterByIndex(-1), nullptr);
    EXPECT_EQ(mix->getUnitID(), 2);
    // The id lookup must be emptied together with the list, or id 5 would still be found.
    container.removeAll();
    EXPECT_EQ(container.getParameterCount(), 0);
    EXPECT_EQ(container.getParameter(5), nullptr);
}

} // namespace
} // namespace quarnel::vst3
