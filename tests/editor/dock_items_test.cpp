/*
 * Builds the dock's item list straight from a table of parameter values, with no frame drawn, and
 * checks which controls appear, what they show and which edits they send. The fixture points a
 * bare context at the harness's callbacks and at its own list; each declaration refills that list,
 * and the tests read it back by key. A test that changes host.values must declare again before it
 * reads an item. Edits made through an item's onChoose or onChange arrive in host.edits.
 */
#include "editor/dock_items.h"
#include "editor/dock_texts.h"
#include "editor/panel_harness.h"
#include "panels/context.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quarnel::editor {
namespace {

using app::panels::DockItem;
using app::panels::DockItemKind;
using app::panels::PanelContext;

// A bare frame context over the harness's host, so the declared items can be read back directly.
class DockItems : public ::testing::Test {
protected:
    DockItems() {
        context.callbacks = &host.callbacks;
        context.items = &items;
        // Ids 0 to 12 count as published, the same thirteen that the harness fills with their
        // defaults.
        context.isPublished = [](uint32_t id) { return id < 13; };
    }

    // Starts from an empty list because item() returns the first match, so leftovers would hide
    // new items. Parameter 5 is the trigger and 4 the span; both are stored as floats and rounded
    // to entry numbers.
    void declare(bool receivesMidi) {
        items.clear();
        dockItems(context, roundIndex(host.values[5]), roundIndex(host.values[4]), receivesMidi);
    }

    // The reference points into the vector, so it is valid only until the next declare(). An
    // unknown key records a failure and falls back to the first item, which needs a non-empty
    // list.
    const DockItem& item(const std::string& key) const {
        for (const DockItem& it : items)
            if (it.key == key) return it;
        ADD_FAILURE() << "no item " << key;
        return items.front();
    }

    // Joins key and group in list order, so one comparison covers presence, grouping and sequence.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const DockItem& it : items)
            out.push_back(it.key + "@" + it.group);
        return out;
    }

    testing::PanelHarness host;
    std::vector<DockItem> items;
    PanelContext context;
};

TEST_F(DockItems, TabsAndControlsFollowTheTriggerAndMidi) {
    declare(true);
    EXPECT_EQ(keys(),
              (std::vector<std::string>{"shaper.trigger@TIMING", "shaper.span@TIMING", "shaper.PHASE@TIMING",
                                        "shaper.channel@MIDI", "shaper.notes@MIDI", "shaper.velocity@MIDI",
                                        "shaper.DEPTH@SHAPE", "shaper.SMOOTH@SHAPE", "shaper.MIX@SHAPE",
                                        "shaper.OUTPUT@SHAPE"}));
    EXPECT_EQ(item("shaper.trigger").choices.size(), 6u);

    host.values[5] = 2; // "Free" swaps the span menu for the rate knob
    declare(false);
    EXPECT_EQ(keys(),
              (std::vector<std::string>{"shaper.trigger@TIMING", "shaper.RATE@TIMING", "shaper.PHASE@TIMING",
                                        "shaper.DEPTH@SHAPE", "shaper.SMOOTH@SHAPE", "shaper.MIX@SHAPE",
                                        "shaper.OUTPUT@SHAPE"}));
    const DockItem& rate = item("shaper.RATE");
    EXPECT_EQ(rate.kind, DockItemKind::Knob);
    EXPECT_EQ(rate.valueText, "2.00 Hz");
    EXPECT_EQ(rate.ids, (std::vector<uint32_t>{6}));
    // A knob has no entries to mark, hence -1.
    EXPECT_EQ(rate.selected, -1);
}

TEST_F(DockItems, AMidiTriggerWithoutMidiNamesItselfButMarksNoEntry) {
    host.values[5] = 3;
    declare(false);
    const DockItem& trigger = item("shaper.trigger");
    EXPECT_EQ(trigger.kind, DockItemKind::Menu);
    EXPECT_EQ(trigger.choices, (std::vector<std::string>{"Host Sync", "Restart on Play", "Free"}));
    EXPECT_EQ(trigger.valueText, "MIDI Clock");
    // The list holds entries 0 to 2, so 3 matches none of them, while the text still names the
    // stored mode.
    EXPECT_EQ(trigger.selected, 3);
    EXPECT_EQ(trigger.defaultValue, -1.0f);
}

TEST_F(DockItems, MenusShowTheirValuesAndSelections) {
    host.values[4] = 4;
    host.values[10] = 5;
    host.values[11] = 60;
    host.values[12] = 71;
    host.values[9] = 30;
    declare(true);
    EXPECT_EQ(item("shaper.span").valueText, "1 bar");
    EXPECT_EQ(item("shaper.span").selected, 4);
    EXPECT_EQ(item("shaper.channel").valueText, "5");
    EXPECT_EQ(item("shaper.channel").selected, 5);
    // The literal is split because a hex escape swallows every hex digit after it: \x93B3 would be
    // read as one escape.
    EXPECT_EQ(item("shaper.notes").valueText, "C3\xE2\x80\x93"
                                              "B3");
    // Notes 60 to 71 are the sixth octave from note 0, and entry 0 is all notes, so 60 / 12 + 1 =
    // 6.
    EXPECT_EQ(item("shaper.notes").selected, 6);
    EXPECT_EQ(item("shaper.velocity").valueText, "30%");
    EXPECT_EQ(item("shaper.velocity").selected, -1);
}

// Entry 1 covers notes 0 to 11. Low (id 11) finishes its phases 0, 1, 2 before high (id 12)
// starts, so the values sit in the phase 1 edits at indices 1 and 4.
TEST_F(DockItems, ChoosingANoteRangeSendsLowThenHighAsTwoGestures) {
    declare(true);
    item("shaper.notes").onChoose(context, 1);
    ASSERT_EQ(host.edits.size(), 6u);
    const uint32_t ids[6] = {11, 11, 11, 12, 12, 12};
    const int32_t phases[6] = {0, 1, 2, 0, 1, 2};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(host.edits[k].id, ids[k]) << k;
        EXPECT_EQ(host.edits[k].phase, phases[k]) << k;
    }
    EXPECT_EQ(host.edits[1].value, 0.0f);
    EXPECT_EQ(host.edits[4].value, 11.0f);
}

// For trigger, span and channel the entry number is the value itself; velocity maps entry 1 to 25.
// Clearing the edits for each case keeps the middle edit of the gesture at index 1.
TEST_F(DockItems, MenuChoicesSetTheirParameter) {
    declare(true);
    struct Case {
        const char* key;
        int32_t entry;
        uint32_t id;
        float value;
    };
    const Case cases[] = {
        {"shaper.trigger", 4, 5, 4.0f},
        {"shaper.span", 6, 4, 6.0f},
        {"shaper.channel", 16, 10, 16.0f},
        {"shaper.velocity", 1, 9, 25.0f},
    };
    for (const Case& c : cases) {
        host.edits.clear();
        item(c.key).onChoose(context, c.entry);
        ASSERT_EQ(host.edits.size(), 3u) << c.key;
        EXPECT_EQ(host.edits[1].id, c.id) << c.key;
        EXPECT_EQ(host.edits[1].value, c.value) << c.key;
    }
}

TEST_F(DockItems, KnobsMapTheirTravelToPlainValues) {
    host.values[1] = 12.5f;
    declare(false);
    const DockItem& smooth = item("shaper.SMOOTH");
    // The knob follows a square law up to 50 ms: sqrt(12.5 / 50) = 0.5, and back again 0.5 * 0.5 *
    // 50 = 12.5.
    EXPECT_NEAR(smooth.value, 0.5f, 1e-6f);
    EXPECT_NEAR(smooth.defaultValue, std::sqrt(2.0f / 50.0f), 1e-6f); // the 2 ms default
    EXPECT_EQ(smooth.valueText, "12.5 ms");
    smooth.onChange(context, 0.5f);
    ASSERT_EQ(host.edits.size(), 1u);
    EXPECT_EQ(host.edits[0].id, 1u);
    EXPECT_EQ(host.edits[0].phase, 1); // the dock opened the gesture; the knob only performs
    EXPECT_NEAR(host.edits[0].value, 12.5f, 1e-5f);

    host.edits.clear();
    item("shaper.OUTPUT").onChange(context, 1.7f); // clamped to the knob's end
    EXPECT_NEAR(host.edits[0].value, 12.0f, 1e-5f);
    // The default of 0 dB lies 24 dB above the bottom of a 36 dB range.
    EXPECT_NEAR(item("shaper.OUTPUT").defaultValue, 24.0f / 36.0f, 1e-6f);
}

} // namespace
} // namespace quarnel::editor
