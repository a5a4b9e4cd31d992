/*
 * Checks the plain functions that turn parameter values into the dock's texts, knob positions and
 * menu entries, and back again. They need no panel or host, so the tests call them directly,
 * mostly over tables of cases. Choices, selections and ranges share one entry numbering, so a
 * change to a menu's order has to be made in all of them; a selection of -1 means that no entry
 * fits the value.
 */
#include "editor/dock_texts.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace quarnel::editor {
namespace {

TEST(KnobText, FormatsEachUnitAtItsEdges) {
    struct Case {
        uint32_t id;
        float plain;
        const char* text;
    };
    const Case cases[] = {
        {1, 12.5f, "12.5 ms"},
        {3, -0.04f, "+0.0 dB"}, // would otherwise read "-0.0 dB"
        {3, -0.06f, "-0.1 dB"},
        {3, 6.0f, "+6.0 dB"},
        {6, 9.999f, "10.00 Hz"}, // the format is chosen
                                 // before rounding
        {6, 10.0f, "10.0 Hz"},
        {6, 0.05f, "0.05 Hz"},
        {7, 90.0f, "90\xC2\xB0"},
        {0, 99.6f, "100%"},
        {2, 50.0f, "50%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(knobText(c.id, c.plain), c.text) << "id " << c.id << " " << c.plain;
}

// The octave is note / 12 - 2, so 60 gives C3. Notes outside 0 to 127 are clamped, which makes -5
// read as note 0 and 300 as note 127.
TEST(NoteName, NamesOctavesFromMinusTwo) {
    struct Case {
        int note;
        const char* name;
    };
    const Case cases[] = {{0, "C-2"},  {11, "B-2"}, {60, "C3"}, {61, "C#3"},
                          {127, "G8"}, {-5, "C-2"}, {300, "G8"}};
    for (const Case& c : cases)
        EXPECT_EQ(noteName(c.note), c.name) << c.note;
}

TEST(KnobMapping, PositionsAndPlainValuesAreInverse) {
    struct Case {
        uint32_t id;
        float plain;
        float position;
    };
    // For id 6 half the travel gives 0.05 * sqrt(20 / 0.05) = 0.05 * 20 = 1 Hz.
    const Case cases[] = {
        {1, 12.5f, 0.5f}, // square law: half the travel is a quarter of the range
        {1, 50.0f, 1.0f}, {3, -24.0f, 0.0f}, {3, 0.0f, 24.0f / 36.0f}, {3, 12.0f, 1.0f},
        {6, 0.05f, 0.0f}, {6, 1.0f, 0.5f}, // exponential: 1 Hz is the geometric middle of 0.05…20
        {6, 20.0f, 1.0f}, {7, 180.0f, 0.5f}, {0, 25.0f, 0.25f},        {2, 100.0f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(knobPosition(c.id, c.plain), c.position, 1e-5f) << "id " << c.id;
        // The tolerance grows with the value, as float error does, but stays at 1e-4 for values
        // below 1.
        EXPECT_NEAR(knobPlain(c.id, c.position), c.plain, 1e-4f * std::max(1.0f, std::fabs(c.plain)))
            << "id " << c.id;
    }
}

TEST(KnobMapping, OutOfRangeValuesSitAtTheKnobEnds) {
    EXPECT_EQ(knobPosition(1, -3.0f), 0.0f);
    EXPECT_EQ(knobPosition(1, 400.0f), 1.0f);
    EXPECT_EQ(knobPosition(3, -40.0f), 0.0f);
    // An exponential scale has no position for 0 Hz, since its logarithm is minus infinity; it has
    // to land on the lower end.
    EXPECT_EQ(knobPosition(6, 0.0f), 0.0f);
    EXPECT_EQ(knobPosition(6, 100.0f), 1.0f);
    // NaN compares false with everything, so it can slip through an ordinary clamp; the knob must
    // still get a usable position.
    EXPECT_EQ(knobPosition(0, std::nanf("")), 0.0f);
    EXPECT_EQ(knobPlain(1, 2.0f), 50.0f);
    EXPECT_EQ(knobPlain(3, -1.0f), -24.0f);
}

// The MIDI modes come last, so entries 0 to 2 keep their numbers whether or not they are offered.
TEST(TriggerMenu, OffersMidiModesOnlyWithMidi) {
    const auto without = triggerChoices(false);
    ASSERT_EQ(without.size(), 3u);
    EXPECT_EQ(without[2], "Free");
    const auto with = triggerChoices(true);
    ASSERT_EQ(with.size(), 6u);
    EXPECT_EQ(with[3], "MIDI Clock");
    EXPECT_EQ(with[5], "MIDI Gate");
}

// The entry number equals the channel value, with 0 for Omni. The field shows the bare number, the
// menu the longer name.
TEST(ChannelMenu, ListsOmniThenSixteenChannels) {
    const auto choices = channelChoices();
    ASSERT_EQ(choices.size(), 17u);
    EXPECT_EQ(choices[0], "Omni");
    EXPECT_EQ(choices[16], "Channel 16");
    EXPECT_EQ(channelText(0), "Omni");
    EXPECT_EQ(channelText(5), "5");
    EXPECT_EQ(channelText(20), "20"); // shown as it is, even outside the range
}

TEST(NotesMenu, SelectsOnlyWholeOctaveRanges) {
    const auto choices = notesChoices();
    ASSERT_EQ(choices.size(), 12u);
    EXPECT_EQ(choices[0], "All Notes");
    EXPECT_EQ(choices[1], "C-2 \xE2\x80\x93 B-2");
    EXPECT_EQ(choices[11], "C8 \xE2\x80\x93 G8"); // the last range stops at note 127

    struct Case {
        int low;
        int high;
        int32_t selected;
        const char* text;
    };
    // Entry n from 1 up starts at note 12 * (n - 1). 48 to 60 spans thirteen notes and so matches
    // no entry, and a range of one note shows a single name.
    const Case cases[] = {
        {0, 127, 0, "All"},
        {60, 71, 6,
         "C3\xE2\x80\x93"
         "B3"},
        {48, 60, -1,
         "C2\xE2\x80\x93"
         "C3"},
        {64, 64, -1, "E3"},
        {120, 127, 11,
         "C8\xE2\x80\x93"
         "G8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notesSelection(c.low, c.high), c.selected) << c.low << "-" << c.high;
        EXPECT_EQ(notesText(c.low, c.high), c.text) << c.low << "-" << c.high;
    }
    // notesRangeOf goes the other way, from entry to notes; entry 11 would end at 131 but is cut
    // to 127.
    EXPECT_EQ(notesRangeOf(1).low, 0);
    EXPECT_EQ(notesRangeOf(1).high, 11);
    EXPECT_EQ(notesRangeOf(11).high, 127);
    EXPECT_EQ(notesRangeOf(0).high, 127);
}

TEST(VelocityMenu, SelectsNearbyStepsAndShowsTheRealValue) {
    struct Case {
        float v;
        int32_t selected;
        const char* text;
    };
    // A value within a fraction of a step selects it, as 74.6 does 75, but 30 is too far from 25.
    // The text rounds the real value, and near zero it reads "Off".
    const Case cases[] = {
        {25.0f, 1, "25%"}, {30.0f, -1, "30%"}, {0.3f, 0, "Off"}, {100.0f, 4, "100%"}, {74.6f, 3, "75%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(velocitySelection(c.v), c.selected) << c.v;
        EXPECT_EQ(velocityText(c.v), c.text) << c.v;
    }
    // Menu entries put a space before the percent sign, unlike the field's text.
    EXPECT_EQ(velocityChoices()[1], "25 %");
}

} // namespace
} // namespace quarnel::editor
