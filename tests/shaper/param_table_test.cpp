/*
 * Checks the shaper's parameter table through its lookup functions, against values written out by
 * hand here. The first test walks kRows, fetches each record by id and compares it field by field,
 * splitting the comma-separated list to check its length, ends and spacing. The others push span
 * and trigger indices past both ends and work out positions on the logarithmic rate scale. The
 * tests share only constant data, so their order does not matter.
 */
#include "shaper/param_table.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quarnel::shaper;

// Keeps empty items between commas, so "a,,b" gives three and the test below can reject the middle
// one. The list must not be null.
std::vector<std::string> splitList(const char* list) {
    std::vector<std::string> items;
    std::stringstream stream(list);
    std::string item;
    while (std::getline(stream, item, ','))
        items.push_back(item);
    return items;
}

// The first and last entries are read only when listCount is not zero.
struct Row {
    unsigned id;
    const char* key;
    const char* name;
    int32_t unit;
    float min, max, def;
    int32_t listCount;
    const char* first; // first list entry, null without a list
    const char* last;
    uint8_t logScale;
};

// In a row with a list, listCount is max - min + 1: span runs from 0 to 6, so it has 7 entries.
const Row kRows[] = {
    {0, "depth", "Depth", Percent, 0, 100, 100, 0, nullptr, nullptr, 0},
    {1, "smooth", "Smooth", Milliseconds, 0, 50, 2, 0, nullptr, nullptr, 0},
    {2, "mix", "Mix", Percent, 0, 100, 100, 0, nullptr, nullptr, 0},
    {3, "output", "Output", Decibels, -24, 12, 0, 0, nullptr, nullptr, 0},
    {4, "span", "Span", Indexed, 0, 6, 2, 7, "1/16", "4 bars", 0},
    {5, "trigger", "Trigger", Indexed, 0, 5, 0, 6, "Host Sync", "MIDI Gate", 0},
    {6, "rate", "Rate", Hertz, 0.05f, 20, 2, 0, nullptr, nullptr, 1},
    {7, "phase", "Phase", Degrees, 0, 360, 0, 0, nullptr, nullptr, 0},
    {8, "curve", "Curve", Indexed, 0, 11, 1, 12, "Custom", "Triangle", 0},
    {9, "velocity", "Velocity", Percent, 0, 100, 0, 0, nullptr, nullptr, 0},
    {10, "midiChannel", "MIDI Channel", Indexed, 0, 16, 0, 17, "Omni", "16", 0},
    {11, "noteLow", "Note Low", MidiNote, 0, 127, 0, 0, nullptr, nullptr, 0},
    {12, "noteHigh", "Note High", MidiNote, 0, 127, 127, 0, nullptr, nullptr, 0},
};

TEST(ParamTable, EveryRowMatchesItsDescription) {
    ASSERT_EQ(QNShaperParamCountGet(), 13);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.key);
        const QNShaperParamInfo* info = QNShaperParamInfoAt(row.id);
        // Stops the test here, since every check below reads through the pointer.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info, QNShaperParamInfoAt(row.id)) << "repeated calls must return the same record";
        EXPECT_EQ(info->id, row.id);
        EXPECT_STREQ(info->key, row.key);
        EXPECT_STREQ(info->name, row.name);
        EXPECT_EQ(info->unit, row.unit);
        EXPECT_FLOAT_EQ(info->min, row.min);
        EXPECT_FLOAT_EQ(info->max, row.max);
        EXPECT_FLOAT_EQ(info->def, row.def);
        EXPECT_EQ(info->logScale, row.logScale);
        EXPECT_EQ(info->listCount, row.listCount);
        if (row.listCount == 0) {
            EXPECT_EQ(info->list, nullptr);
            continue;
        }
        ASSERT_NE(info->list, nullptr);
        const std::vector<std::string> items = splitList(info->list);
        ASSERT_EQ(static_cast<int>(items.size()), row.listCount);
        EXPECT_EQ(items.front(), row.first);
        EXPECT_EQ(items.back(), row.last);
        // Entry i stands for min + i, so a list must cover the whole range exactly.
        EXPECT_FLOAT_EQ(info->min + static_cast<float>(row.listCount - 1), info->max);
        for (const std::string& item : items) {
            EXPECT_FALSE(item.empty());
            EXPECT_NE(item.front(), ' ');
            EXPECT_NE(item.back(), ' ');
        }
    }
    // 13 is the first id past the end. ~0u is the largest id and would turn into -1 as a signed
    // int, so a signed upper-bound check alone would let it through.
    EXPECT_EQ(QNShaperParamInfoAt(13), nullptr);
    EXPECT_EQ(QNShaperParamInfoAt(~0u), nullptr);
}

TEST(ParamTable, SpanAndTriggerLookupsClampTheirIndex) {
    struct Case {
        int index;
        double beats;
        const char* span;
        const char* trigger;
    };
    // Span has seven entries and trigger six, so index 6 is still a span of its own but already
    // clamps to the last trigger. The smallest int is written as a subtraction because 2147483648
    // does not fit an int.
    const Case cases[] = {
        {-1, 0.25, "1/16", "Host Sync"}, {-2147483647 - 1, 0.25, "1/16", "Host Sync"},
        {0, 0.25, "1/16", "Host Sync"},  {1, 0.5, "1/8", "Restart on Play"},
        {2, 1, "1/4", "Free"},           {3, 2, "1/2", "MIDI Clock"},
        {4, 4, "1 bar", "MIDI Note"},    {5, 8, "2 bars", "MIDI Gate"},
        {6, 16, "4 bars", "MIDI Gate"},  {8, 16, "4 bars", "MIDI Gate"},
        {9, 16, "4 bars", "MIDI Gate"},  {2147483647, 16, "4 bars", "MIDI Gate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Exact comparison works because each length is a power of two, from 0.25 to 16.
        EXPECT_EQ(QNShaperSpanBeats(c.index), c.beats);
        EXPECT_STREQ(QNShaperSpanName(c.index), c.span);
        EXPECT_STREQ(QNShaperTriggerName(c.index), c.trigger);
    }
}

TEST(ParamTable, RateRangeGivesTheExpectedLogarithmicPositions) {
    const QNShaperParamInfo* rate = QNShaperParamInfoAt(kParamRate);
    const double span = std::log(static_cast<double>(rate->max) / rate->min);
    // The default of 2 Hz sits at ln(2 / 0.05) / ln(20 / 0.05) = 3.689 / 5.991, about 0.6157 of
    // the way.
    EXPECT_NEAR(std::log(rate->def / rate->min) / span, 0.6157, 1e-4);
    // Halfway is the geometric mean: 0.05 * sqrt(400) = 1 Hz.
    EXPECT_NEAR(rate->min * std::pow(rate->max / rate->min, 0.5), 1.0, 1e-5);
}

} // namespace
