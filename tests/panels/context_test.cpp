// The context's value reading, edit gestures, view options, dock item grouping and hit picking.

#include "frame_test_support.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace quarnel::app::panels {
namespace {

using testing::Edit;
using testing::RecordingHost;

// Checks PanelContext and HitPicker on their own, without drawing a frame. ContextFixture joins a
// context to a recording host and an item list, and the parameterised classes run one short body
// over a table of named cases. Edits arrive at the host as triples of id, value and phase, where 0
// opens a gesture, 1 carries a new value and 2 closes it. kNaN stands in the tables for a number
// no parameter can hold.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A context as the frame builds it for an effect whose ids below 13 are host parameters.
struct ContextFixture : ::testing::Test {
    RecordingHost host;
    std::vector<DockItem> items;
    PanelContext context;

    void SetUp() override {
        // The context only points at the callbacks and the item list; the fixture owns both, and a
        // test may set the pointer to null to play a missing host.
        context.callbacks = &host.callbacks;
        context.items = &items;
        context.isPublished = [](uint32_t id) { return id < 13; };
        // Id 20 lies outside the published range and has a default other than zero, so a value
        // from this function can be told from the plain 0 fallback.
        context.defaultValue = [](uint32_t id) { return id == 20 ? 0.5f : 0.0f; };
    }
};

struct ValueCase {
    const char* name;
    uint32_t id;
    float hostValue;
    bool withCallbacks;
    float expected;
};

class ContextValue : public ContextFixture, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ContextValue, ReadsTheHostForPublishedIdsAndTheDefaultOtherwise) {
    const ValueCase& t = GetParam();
    // Stored for unpublished ids too, so the cases for id 20 would show 42 if the context asked
    // the host for them.
    host.values[t.id] = t.hostValue;
    if (!t.withCallbacks) context.callbacks = nullptr;
    EXPECT_FLOAT_EQ(context.value(t.id), t.expected);
}

// Values outside the range come back as the host holds them, 150 and -40, since reading does not
// clamp. A NaN for id 0 gives 100, which is not what the fixture's defaultValue returns for that
// id (0); without a host the same id does read 0.
INSTANTIATE_TEST_SUITE_P(Cases, ContextValue,
                         ::testing::Values(ValueCase{"published", 0, 42, true, 42},
                                           ValueCase{"above_range_shown_as_held", 0, 150, true, 150},
                                           ValueCase{"below_range_shown_as_held", 3, -40, true, -40},
                                           ValueCase{"nan_reads_the_default", 0, kNaN, true, 100},
                                           ValueCase{"no_host", 0, 42, false, 0},
                                           ValueCase{"unpublished_default", 20, 42, true, 0.5f},
                                           ValueCase{"unpublished_without_host", 20, 42, false, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextFixture, WithoutDefaultFunctionAnUnpublishedIdReadsZero) {
    // With no function to ask, the context has to fall back to zero instead of calling an empty
    // one.
    context.defaultValue = nullptr;
    EXPECT_FLOAT_EQ(context.value(20), 0.0f);
}

TEST_F(ContextFixture, SetIsOneCompleteGestureWhoseEndCarriesWhatTheHostHolds) {
    host.values[2] = 30;
    context.set(2, 70);
    ASSERT_EQ(host.edits.size(), 3u);
    // The opening edit repeats the value held before the change, 30, and the closing one repeats
    // 70, which the host holds by then.
    const Edit expected[] = {{2, 30, 0}, {2, 70, 1}, {2, 70, 2}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(host.edits[i].id, expected[i].id);
        EXPECT_FLOAT_EQ(host.edits[i].value, expected[i].value) << i;
        EXPECT_EQ(host.edits[i].phase, expected[i].phase) << i;
    }
}

struct SetCase {
    const char* name;
    uint32_t id;
    float value;
    size_t edits;   // how many reach the host
    float performs; // the value of the perform when there is one
};

class ContextSet : public ContextFixture, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ContextSet, ClampsToTheParameterRangeAndSendsNothingItCannotUse) {
    const SetCase& t = GetParam();
    context.set(t.id, t.value);
    ASSERT_EQ(host.edits.size(), t.edits);
    // The new value sits at index 1, between the opening and the closing edit.
    if (t.edits == 3) {
        EXPECT_FLOAT_EQ(host.edits[1].value, t.performs);
    }
    EXPECT_TRUE(testing::gesturesPaired(host.edits));
}

// Finite and infinite values are pulled to the nearest end: 250 becomes 100 for id 0, 0 becomes
// 0.05 for id 6, infinity becomes 360 for id 7. A NaN has no nearest end, so not even a gesture is
// opened. Id 13 is the first unpublished one, and 905 is a view option rather than a host
// parameter.
INSTANTIATE_TEST_SUITE_P(Cases, ContextSet,
                         ::testing::Values(SetCase{"in_range", 6, 3.5f, 3, 3.5f},
                                           SetCase{"above", 0, 250, 3, 100}, SetCase{"below", 6, 0, 3, 0.05f},
                                           SetCase{"infinite", 7, std::numeric_limits<float>::infinity(), 3,
                                                   360},
                                           SetCase{"nan", 0, kNaN, 0, 0}, SetCase{"unpublished", 13, 1, 0, 0},
                                           SetCase{"view_option", 905, 1, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContextFixture, NothingIsSentWithoutAHostOrItsSetter) {
    // First the host exists but has no setter, and the opening and closing calls must stay silent
    // as well; further down the host itself is missing.
    host.callbacks.setValue = nullptr;
    context.set(0, 50);
    context.beginGesture(0);
    context.nudge(0, 50);
    context.endGesture(0);
    context.callbacks = nullptr;
    context.set(0, 50);
    EXPECT_TRUE(host.edits.empty());
}

TEST_F(ContextFixture, NudgeDropsANaNButKeepsTheGestureOpen) {
    context.beginGesture(1);
    context.nudge(1, kNaN);
    context.nudge(1, 60);
    context.endGesture(1);
    ASSERT_EQ(host.edits.size(), 3u);
    // The NaN adds no edit, which leaves open, value and close. The 60 arrives as 50, so nudge
    // clamps to the range just as set does.
    EXPECT_FLOAT_EQ(host.edits[1].value, 50.0f);
}

struct OptionCase {
    const char* name;
    uint32_t id;
    float entry; // stored at id - 900 when that is an option slot
    bool withCallbacks;
    float expected;
};

class ContextViewOption : public ContextFixture, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(ContextViewOption, ReadsSetOptionsAndFallsBackOtherwise) {
    const OptionCase& t = GetParam();
    // Fills every slot with a value that is neither an entry nor the fallback 7, so a read from
    // the wrong slot shows up.
    for (float& v : host.callbacks.viewOptions)
        v = 0.25f;
    // Ids 899 and 913 have no slot, so nothing may be stored for them.
    if (t.id >= 900 && t.id <= 912) host.callbacks.viewOptions[t.id - 900] = t.entry;
    if (!t.withCallbacks) context.callbacks = nullptr;
    EXPECT_FLOAT_EQ(context.viewOption(t.id, 7.0f), t.expected);
}

// Slots cover 900 to 912 inclusive. Zero is a real setting and is returned, while -1 marks a slot
// as unset and, like a NaN, gives the fallback.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContextViewOption,
    ::testing::Values(OptionCase{"first", 900, 1, true, 1}, OptionCase{"last", 912, 0, true, 0},
                      OptionCase{"below", 899, 1, true, 7}, OptionCase{"above", 913, 1, true, 7},
                      OptionCase{"unset", 905, -1, true, 7}, OptionCase{"nan", 905, kNaN, true, 7},
                      OptionCase{"no_host", 905, 1, false, 7}),
    [](const auto& info) { return std::string(info.param.name); });

struct GroupCase {
    const char* name;
    const char* group;
    const char* currentGroup;
    int32_t tag;
    const char* expected;
};

class ContextDockItem : public ContextFixture, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(ContextDockItem, TakesItsTabFromItselfTheCurrentGroupOrItsTag) {
    const GroupCase& t = GetParam();
    // Only tag 1 has a name, so tag 2 shows what happens when the lookup finds nothing.
    context.groupNames = {{1, "MIDI"}};
    context.currentGroup = t.currentGroup;
    DockItem item;
    item.key = "k";
    item.group = t.group;
    item.tag = t.tag;
    item.choices = {"a", "b"};
    context.dockItem(std::move(item));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].group, t.expected);
    // The item is moved into the list; its choices have to arrive with it.
    EXPECT_EQ(items[0].choices.size(), 2u);
}

// The item's own group wins over the current group, which wins over the name of the tag. With none
// of them the group stays empty.
INSTANTIATE_TEST_SUITE_P(Cases, ContextDockItem,
                         ::testing::Values(GroupCase{"own", "FX", "CUR", 1, "FX"},
                                           GroupCase{"current", "", "CUR", 1, "CUR"},
                                           GroupCase{"by_tag", "", "", 1, "MIDI"},
                                           GroupCase{"unnamed_tag", "", "", 2, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Candidate {
    int32_t id;
    float cx, cy, r;
};

struct PickCase {
    const char* name;
    float scale;
    float px, py;
    std::vector<Candidate> candidates;
    // -1 stands for no hit.
    int32_t expected;
};

class ContextHitPicker : public ::testing::TestWithParam<PickCase> {};

TEST_P(ContextHitPicker, PicksTheNearestEdgeWithinTheCatchRadius) {
    const PickCase& t = GetParam();
    PanelContext context;
    context.scale = t.scale;
    context.pointerX = t.px;
    context.pointerY = t.py;
    HitPicker picker(context);
    // The order of offering matters, because equal candidates go to the earlier one.
    for (const Candidate& c : t.candidates)
        picker.circle(c.id, c.cx, c.cy, c.r);
    EXPECT_EQ(picker.bestId, t.expected);
}

// Distances are measured to the edge: at x = 105 circle 1 is 5 - 3 = 2 away and circle 2 is 7 - 3
// = 4 away. At 106 both are 3 away and the first wins. Inside several circles the distance to the
// centre no longer counts, so 4 beats 5 although the pointer is on the centre of 5. At scale 0 the
// reach still covers the 400 units to the target.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContextHitPicker,
    ::testing::Values(
        // At scale 2 a small target catches within 11 content units (22 view units).
        PickCase{"caught_within_22_view_units", 2, 110.5f, 100, {{1, 100, 100, 3}}, 1},
        PickCase{"missed_beyond", 2, 111.5f, 100, {{1, 100, 100, 3}}, -1},
        PickCase{"large_target_keeps_its_radius", 2, 129, 100, {{1, 100, 100, 30}}, 1},
        PickCase{"nearest_edge_wins", 2, 105, 100, {{1, 100, 100, 3}, {2, 112, 100, 3}}, 1},
        PickCase{"tie_goes_to_the_first", 2, 106, 100, {{1, 100, 100, 3}, {2, 112, 100, 3}}, 1},
        PickCase{"inside_several_takes_the_first", 2, 100, 100, {{4, 101, 100, 5}, {5, 100, 100, 5}}, 4},
        PickCase{"zero_scale_is_bounded", 0, 500, 100, {{1, 100, 100, 3}}, 1},
        PickCase{"nothing_offered", 2, 100, 100, {}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quarnel::app::panels
