/*
 * Checks the menu model without drawing: an effect's parameters, presets and view options go in,
 * and the resulting entries are read back as text lines or by running their actions. MenuEffect
 * supplies parameters of several kinds, and RecordingTarget stands for the host side, giving the
 * mirrored values and recording what the actions ask for. Value lists and check tolerance are
 * tested first, then single entries, then whole context, anchor and preset menus. Actions reach
 * the target only while it exists and reports itself alive, and several tests depend on that.
 */
#include "desktop/shaper_effect.h"
#include "hostview/menu_fixture.h"
#include "hostview/menu_model.h"
#include "support/test_effect.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using quarnel::desktop::Effect;
using quarnel::desktop::ParamSpec;
using quarnel::desktop::PresetInfo;
using quarnel::hostview::Menu;
using quarnel::hostview::MenuEntry;
using undula::testing::describe;
using undula::testing::entryTitled;
using undula::testing::RecordingTarget;

// The unit defaults to 0 because menuValues is tested here on the range and the log flag alone.
ParamSpec continuous(float min, float max, bool log = false, int unit = 0) {
    ParamSpec spec;
    spec.id = 1;
    spec.name = "P";
    spec.min = min;
    spec.max = max;
    spec.logScale = log;
    spec.unit = unit;
    return spec;
}

// The linear step is an eighth of the range raised to the next 1, 2, 2.5, 5 or 10 times a power of
// ten, and the entries are the multiples of that step inside the range. For -24..12 the range is
// 36, an eighth is 4.5, the step becomes 5, and the multiples run from -20 to 10.
TEST(MenuValues, RangesOfferTheirStepsAndDecades) {
    struct Case {
        const char* what;
        ParamSpec spec;
        std::vector<double> values;
    };
    // The range ends appear in a linear list only when they are multiples of the step, so 0..127
    // stops at 120. A log list keeps its ends: 0.05f is not exactly 0.05, and still the minimum
    // and the decade value next to it must not both be listed. Ranges that are reversed or hold
    // NaN give an empty list instead of looping.
    const Case cases[] = {
        {"0..100: 12.5 is raised to 20", continuous(0, 100), {0, 20, 40, 60, 80, 100}},
        {"0..1: 0.125 is raised to 0.2", continuous(0, 1), {0, 0.2, 0.4, 0.6, 0.8, 1.0}},
        {"-24..24 dB: step 10 without the ends", continuous(-24, 24), {-20, -10, 0, 10, 20}},
        {"-24..12 dB: 4.5 is raised to 5", continuous(-24, 12), {-20, -15, -10, -5, 0, 5, 10}},
        {"0..50 ms: 6.25 is raised to 10", continuous(0, 50), {0, 10, 20, 30, 40, 50}},
        {"0..360 degrees: 45 is raised to 50", continuous(0, 360), {0, 50, 100, 150, 200, 250, 300, 350}},
        {"0..127: 15.875 is raised to 20", continuous(0, 127), {0, 20, 40, 60, 80, 100, 120}},
        {"0..20: a step of exactly 2.5 units", continuous(0, 20), {0, 2.5, 5, 7.5, 10, 12.5, 15, 17.5, 20}},
        {"log 10..1000 by decades 1-2-5", continuous(10, 1000, true), {10, 20, 50, 100, 200, 500, 1000}},
        {"log 0.05..20 Hz keeps both ends once",
         continuous(0.05f, 20, true),
         {0.05f, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20}},
        {"log with a minimum of 0 falls back to steps", continuous(0, 100, true), {0, 20, 40, 60, 80, 100}},
        {"a reversed range offers nothing", continuous(10, 0), {}},
        {"a range with NaN offers nothing", continuous(std::nanf(""), 1), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> got = quarnel::hostview::menuValues(c.spec);
        // The sizes must agree before the loop indexes both vectors; this also catches a
        // duplicated end value.
        ASSERT_EQ(got.size(), c.values.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The allowed error is 1e-9 up to a magnitude of 1 and grows with the value above
            // that, as rounding in doubles does.
            EXPECT_NEAR(got[i], c.values[i], 1e-9 * std::max(1.0, std::fabs(c.values[i]))) << "entry " << i;
        }
    }
}

// The range spans 60 decades, which at three values a decade is about 181 entries. The bound keeps
// extreme limits from filling a menu without end.
TEST(MenuValues, HugeRangesStayBounded) {
    const std::vector<double> got = quarnel::hostview::menuValues(continuous(1e-30f, 1e30f, true));
    EXPECT_LE(got.size(), 202u);
    EXPECT_FALSE(got.empty());
}

TEST(MenuValues, CheckedWithinATenthOfAPercent) {
    struct Case {
        double x;
        float cur;
        bool checked;
    };
    // The tolerance is a thousandth of the magnitude of x: at 12.5 it is 0.0125, so 12.51 passes
    // and 12.52 does not. Taking the magnitude lets -20 accept -20.01. At x = 0 a relative
    // tolerance would be nothing, so a small absolute one applies, lying between 0.00009 and
    // 0.0002. NaN matches no value.
    const Case cases[] = {
        {12.5, 12.51f, true},   {12.5, 12.52f, false}, {12.5, 12.49f, true},
        {0, 0.00009f, true},    {0, 0.0002f, false},   {1000, 1000.9f, true},
        {1000, 1001.1f, false}, {-20, -20.01f, true},  {20, std::nanf(""), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quarnel::hostview::valueChecked(c.x, c.cur), c.checked) << c.x << " at " << c.cur;
    }
}

// An effect with one parameter of every kind the menus know, in two groups, and optional view options.
class MenuEffect : public undula::testing::StubEffect {
public:
    // Ids 1 to 10 are ordinary parameters, and their groups alternate on purpose: the preset menu
    // has to gather "Shape" and "Time" under one header each, in the order in which the groups
    // first appear. The flag decides whether the view options exist.
    explicit MenuEffect(bool views) : StubEffect("MenuTest") {
        add(1, "depth", "Depth", "Shape", 3, 0, 100, {});
        add(2, "rate", "Rate", "Time", 8, 10, 1000, {}, true);
        add(3, "mode", "Mode", "Shape", 1, 1, 3, {"Soft", "Hard", "Wild"});
        add(4, "gainReset", "Reset Gain", "Shape", 1, 0, 1, {});
        add(5, "hold", "Hold", "Time", 1, 0, 1, {"Off", "On"});
        add(6, "lock", "Lock", "Time", 2, 0, 1, {});
        add(7, "gain", "Gain", "", 13, -24, 24, {}); // no group: never in the preset menu
        add(8, "hidden", "Hidden", "Shape", 24, 0, 50, {});
        // This changes the parameter that was just added, so it has to stay directly below the
        // line that adds "Hidden".
        params.back().inMenu = false;
        add(9, "time", "Time", "Time", 24, 0, 50, {});
        add(10, "seconds", "Seconds", "Time", 4, 0, 1, {});
        if (views) {
            // Grid is added before Split, yet the preset menu is expected to show Split first. The
            // order of the view options therefore does not come from the order of declaration.
            addView(911, "grid", "Grid", {"Auto", "Bars", "Beats", "Off"});
            addView(900, "split", "Split L / R", {});
        }
        presets = {{"First", {}}, {"Second", {}}};
    }

private:
    // The range is inclusive, and a list parameter's max is min plus the item count less one:
    // three items from 1 end at 3.
    void add(std::uint32_t id, const char* key, const char* name, const char* group, int unit, float min,
             float max, std::vector<std::string> items, bool log = false) {
        ParamSpec spec;
        spec.id = id;
        spec.key = key;
        spec.name = name;
        spec.group = group;
        spec.unit = unit;
        spec.min = min;
        spec.max = max;
        spec.items = std::move(items);
        spec.logScale = log;
        addParam(std::move(spec));
    }
    // With items the option becomes a list whose max is the last index, 3 for four items; without
    // items it is a 0 to 1 switch of Boolean unit.
    void addView(std::uint32_t id, const char* key, const char* name, std::vector<std::string> items) {
        ParamSpec spec;
        spec.id = id;
        spec.key = key;
        spec.name = name;
        spec.group = "View";
        spec.view = true;
        spec.unit = items.empty() ? 2 : 1;
        // The size is read here, before the next line moves the items away.
        spec.max = items.empty() ? 1.0f : static_cast<float>(items.size() - 1);
        spec.items = std::move(items);
        addParam(std::move(spec));
    }
};

// GoogleTest builds a new object for each test, so writes, calls and mirrored values start out
// empty every time.
class MenuModel : public ::testing::Test {
protected:
    MenuEffect effect{true};
    // Shared ownership lets a test drop the target while entries built from it are still around,
    // as happens when a view closes under an open menu.
    std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();

    MenuEntry itemFor(std::uint32_t id, float cur) {
        // The parameter pointer is dereferenced unchecked, so the id must be one that MenuEffect
        // declares.
        return quarnel::hostview::menuItemFor(effect, *effect.param(id), cur, target);
    }
};

// Two-state parameters become a single entry without a submenu, and choosing it writes the end
// opposite to the value it was built with.
TEST_F(MenuModel, ResetAndToggleEntriesWriteTheOtherEnd) {
    struct Case {
        std::uint32_t id;
        float cur;
        bool checked;
        float writes;
        const char* symbol;
    };
    // The switch point is the middle of the range: 0.49 counts as off and writes 1, while 0.5
    // counts as on and writes 0. Id 4 has neither items nor a Boolean unit and still gets a plain
    // entry with the reset symbol.
    const Case cases[] = {
        {4, 0.0f, false, 1.0f, "arrow.counterclockwise"}, // "Reset" key: never checked
        {4, 1.0f, false, 0.0f, "arrow.counterclockwise"},
        {5, 0.0f, false, 1.0f, ""}, // list "Off", "On"
        {5, 1.0f, true, 0.0f, ""},
        {6, 0.49f, false, 1.0f, ""}, // Boolean unit
        {6, 0.5f, true, 0.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " at " << c.cur);
        // One target serves all rows, so the writes of the row before must go or the count below
        // would be wrong.
        target->writes.clear();
        const MenuEntry entry = itemFor(c.id, c.cur);
        EXPECT_FALSE(entry.hasSubmenu());
        EXPECT_EQ(entry.title, effect.param(c.id)->name);
        EXPECT_EQ(entry.checked, c.checked);
        EXPECT_EQ(entry.symbol, c.symbol);
        // Calling an empty std::function throws, so the test stops here if the entry has no
        // action.
        ASSERT_TRUE(entry.action);
        entry.action();
        ASSERT_EQ(target->writes.size(), 1u);
        EXPECT_EQ(target->writes[0], std::make_pair(c.id, c.writes));
    }
}

TEST_F(MenuModel, ListEntriesWriteMinPlusIndexAndCheckTheRoundedOne) {
    MenuEntry entry = itemFor(3, 2.2f); // min 1: index round(1.2) = 1, "Hard"
    // An entry with a submenu has no action of its own; choosing it can only open the list.
    EXPECT_FALSE(entry.action);
    EXPECT_EQ(entry.subtitle, "Hard");
    EXPECT_EQ(describe(entry.submenu), (std::vector<std::string>{"Soft", "Hard [x]", "Wild"}));
    // Index 2 on top of the minimum 1 gives 3, which is the value checked next.
    entry.submenu[2].action();
    EXPECT_EQ(target->writes, (quarnel::desktop::ParamValues{{3, 3.0f}}));

    // With a minimum of 1 these give index 6, index -6 and no number at all. None of them names an
    // item, so the subtitle stays empty and nothing is checked, rather than the nearest end being
    // picked.
    for (const float outside : {7.0f, -5.0f, std::nanf("")}) {
        entry = itemFor(3, outside);
        EXPECT_EQ(entry.subtitle, "") << outside;
        EXPECT_EQ(describe(entry.submenu), (std::vector<std::string>{"Soft", "Hard", "Wild"})) << outside;
    }
}

TEST_F(MenuModel, ContinuousEntriesShowValuesWithUnitSuffixes) {
    struct Case {
        std::uint32_t id;
        float cur;
        std::vector<std::string> lines;
        std::string subtitle;
    };
    // The subtitle shows the current value itself, not the nearest entry. At 50 % no entry is
    // checked, yet the subtitle reads 50.0 %. At 200.1 Hz the 200 entry is checked, because a
    // tenth of a percent of 200 is 0.2, while the subtitle keeps 200.1.
    const Case cases[] = {
        {1, 40.0f, {"0.0 %", "20.0 %", "40.0 % [x]", "60.0 %", "80.0 %", "100.0 %"}, "40.0 %"},
        {1, 50.0f, {"0.0 %", "20.0 %", "40.0 %", "60.0 %", "80.0 %", "100.0 %"}, "50.0 %"},
        {2,
         200.1f,
         {"10.0 Hz", "20.0 Hz", "50.0 Hz", "100.0 Hz", "200.0 Hz [x]", "500.0 Hz", "1000.0 Hz"},
         "200.1 Hz"},
        {7, -10.0f, {"-20.0 dB", "-10.0 dB [x]", "0.0 dB", "10.0 dB", "20.0 dB"}, "-10.0 dB"},
        {9, 0.0f, {"0.0 ms [x]", "10.0 ms", "20.0 ms", "30.0 ms", "40.0 ms", "50.0 ms"}, "0.0 ms"},
        {10, 1.0f, {"0.0", "0.2", "0.4", "0.6", "0.8", "1.0 [x]"}, "1.0"}, // seconds: no suffix
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " at " << c.cur);
        const MenuEntry entry = itemFor(c.id, c.cur);
        EXPECT_EQ(entry.title, effect.param(c.id)->name);
        EXPECT_EQ(describe(entry.submenu), c.lines);
        EXPECT_EQ(entry.subtitle, c.subtitle);
    }
}

// Each entry carries its own value and looks at the target only when it is run. Three states are
// tried in turn: alive, present but not alive, and destroyed.
TEST_F(MenuModel, ActionsKeepTheValueOfTheirBuildAndNeedALiveTarget) {
    const MenuEntry entry = itemFor(1, 40.0f);
    target->values[1] = 80.0f; // what the host says now does not change what the entry writes
    // Entry 1 of the 0 to 100 list is 20, so 20 is written, followed by one menuActionDone.
    entry.submenu[1].action();
    EXPECT_EQ(target->writes, (quarnel::desktop::ParamValues{{1, 20.0f}}));
    EXPECT_EQ(target->actionsDone, 1);

    // With the host gone the action has to do nothing at all: no write, and no report that it is
    // done.
    target->alive = false;
    entry.submenu[2].action();
    EXPECT_EQ(target->writes.size(), 1u);
    EXPECT_EQ(target->actionsDone, 1);

    // The entry still exists at this point, so an expired pointer proves that its actions hold no
    // owning reference to the target.
    const std::weak_ptr<RecordingTarget> gone = target;
    target.reset(); // the view went away while the menu was open
    EXPECT_TRUE(gone.expired());
    // There is nothing left to record into; the call only has to return without touching the
    // destroyed target.
    entry.submenu[3].action();
}

TEST_F(MenuModel, ViewOptionsCarryTheirSymbols) {
    // The position in this array is the id less 900, so the order must follow the ids from 900 to
    // 912.
    const char* symbols[] = {"rectangle.split.1x2",
                             "clock.arrow.circlepath",
                             "gauge.with.dots.needle.bottom.50percent",
                             "arrow.up.to.line",
                             "speedometer",
                             "waveform.path.ecg",
                             "chart.bar.xaxis",
                             "line.diagonal",
                             "arrow.up.and.down",
                             "snowflake",
                             "pianokeys",
                             "metronome",
                             "pianokeys.inverse"};
    for (std::uint32_t id = 900; id <= 912; ++id) {
        ParamSpec spec;
        spec.id = id;
        spec.view = true;
        EXPECT_STREQ(quarnel::hostview::viewOptionSymbol(id), symbols[id - 900]);
        // Only the id and the view flag are set in the spec, which shows that the symbol depends
        // on the id and not on the key or name.
        EXPECT_EQ(quarnel::hostview::viewItemFor(spec, 0, target).symbol, symbols[id - 900]);
    }
    // Ids just outside either end give an empty string and not a null pointer, which EXPECT_STREQ
    // would tell apart.
    for (const std::uint32_t id : {0u, 899u, 913u, 1000u})
        EXPECT_STREQ(quarnel::hostview::viewOptionSymbol(id), "");
}

TEST_F(MenuModel, ViewOptionListsWriteTheirIndex) {
    // A copy is changed, so the effect's own parameter keeps its minimum for the rest of the test.
    ParamSpec spec = *effect.param(911);
    spec.min = 5; // a view option's entries write their index whatever its minimum
    // 2.4 rounds to index 2, "Beats". Were the minimum of 5 subtracted as for ordinary lists, the
    // index would be negative and nothing would be checked.
    MenuEntry entry = quarnel::hostview::viewItemFor(spec, 2.4f, target);
    EXPECT_EQ(entry.symbol, "metronome");
    EXPECT_EQ(entry.subtitle, "Beats");
    EXPECT_EQ(describe(entry.submenu), (std::vector<std::string>{"Auto", "Bars", "Beats [x]", "Off"}));
    entry.submenu[3].action();
    // The last of four entries writes 3; adding the minimum would have given 8.
    EXPECT_EQ(target->writes, (quarnel::desktop::ParamValues{{911, 3.0f}}));

    // Index 9 is past the four items, so there is no text to show.
    entry = quarnel::hostview::viewItemFor(spec, 9.0f, target);
    EXPECT_EQ(entry.subtitle, "");

    // A view option without items acts as a toggle: on at 1, so choosing it writes 0.
    entry = quarnel::hostview::viewItemFor(*effect.param(900), 1.0f, target);
    EXPECT_TRUE(entry.checked);
    entry.action();
    EXPECT_EQ(target->writes.back(), std::make_pair(900u, 0.0f));
}

// Children given to a plain item become its submenu.
Effect::MenuItem item(const char* title, std::vector<Effect::MenuItem> children = {}) {
    Effect::MenuItem m;
    m.title = title;
    m.items = std::move(children);
    return m;
}

// The section flag makes the children appear inline in the surrounding list, under a header if the
// title is not empty.
Effect::MenuItem section(const char* title, std::vector<Effect::MenuItem> children) {
    Effect::MenuItem m = item(title, std::move(children));
    m.section = true;
    return m;
}

// A section asks for a separator above and below itself, and the builder drops those that would
// come first, last or next to another. For S followed by T, the lower one of S and the upper one
// of T become a single line.
TEST(MenuItems, SectionsAndSeparatorsAreTidied) {
    struct Case {
        const char* what;
        std::vector<Effect::MenuItem> items;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a trailing section whose children are absent leaves no separator",
         {item("A"), section("", {})},
         {"A"}},
        {"a section with an empty title adds only a separator",
         {item("A"), section("", {item("B")})},
         {"A", "-", "B"}},
        {"a titled section: header, children inline, separator",
         {section("Shape", {item("A"), item("B")}), item("C")},
         {"# Shape", "A", "B", "-", "C"}},
        {"two sections in a row never double the separator",
         {section("S", {item("A")}), section("T", {item("B")}), section("", {item("C")})},
         {"# S", "A", "-", "# T", "B", "-", "C"}},
        {"a first section has no separator above it", {section("", {item("A")}), item("B")}, {"A", "-", "B"}},
        {"empty sections in the middle leave one separator",
         {item("A"), section("", {}), section("", {}), item("B")},
         {"A", "-", "B"}},
        {"submenus are built by the same rules",
         {item("Set", {section("X", {item("1")}), item("2"), section("", {})})},
         {"> Set", "  # X", "  1", "  -", "  2"}},
        {"a submenu of nothing but empty sections is a disabled entry",
         {item("Set", {section("", {})})},
         {"Set (off)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The target is left empty because only the structure is compared and no action is run.
        const Menu menu = quarnel::hostview::contextMenu(c.items, {});
        EXPECT_EQ(describe(menu.entries), c.lines);
    }
}

// Entries of an effect's context menu wrap the effect's own callbacks: the callback runs first if
// there is one, and the target is told afterwards.
TEST(MenuItems, EntriesKeepCheckEnablingSymbolRedAndAction) {
    auto target = std::make_shared<RecordingTarget>();
    int ran = 0;
    Effect::MenuItem remove = item("Delete Point");
    remove.symbol = "trash";
    remove.destructive = true;
    remove.enabled = false;
    remove.action = [&ran] { ++ran; };
    Effect::MenuItem shape = item("Smooth");
    shape.checked = true;
    // Adding 10 here and 1 in the delete action makes the total show which callback ran, not
    // merely how many did.
    shape.action = [&ran] { ran += 10; };
    Effect::MenuItem none = item("Nothing"); // no action: choosing it only finishes the menu action
    const Menu menu = quarnel::hostview::contextMenu({shape, remove, none}, target);
    EXPECT_EQ(describe(menu.entries),
              (std::vector<std::string>{"Smooth [x]", "Delete Point (off) !", "Nothing"}));
    EXPECT_EQ(menu.entries[1].symbol, "trash");
    // A context menu has no entry that must sit under the pointer, and -1 says so.
    EXPECT_EQ(menu.positioned, -1);
    menu.entries[0].action();
    menu.entries[2].action();
    // Only "Smooth" adds anything, and "Nothing" has no callback, so the sum is 10 although two
    // entries were chosen.
    EXPECT_EQ(ran, 10);
    EXPECT_EQ(target->actionsDone, 2); // the effect's queued edits go out after each chosen entry
    target->alive = false;
    menu.entries[0].action();
    // A second run of the callback would have made this 20, so a dead host also stops callbacks
    // that never use the target.
    EXPECT_EQ(ran, 10);
}

TEST(AnchorMenu, OneEntryPerChoiceWithTheSelectedOneChecked) {
    auto target = std::make_shared<RecordingTarget>();
    Menu menu = quarnel::hostview::anchorMenu("span", 2, {"1/16", "1/8", "1/4", "1/2"}, target);
    EXPECT_EQ(describe(menu.entries), (std::vector<std::string>{"1/16", "1/8", "1/4 [x]", "1/2"}));
    // The selected index is passed on so that the menu can open with that entry at the anchor.
    EXPECT_EQ(menu.positioned, 2);
    menu.entries[3].action();
    // The entry reports the anchor's name and its own index, not the text of the choice.
    EXPECT_EQ(target->calls, (std::vector<std::string>{"anchor span 3"}));

    // These are the nearest indices outside 0 to 3. They mean no selection: nothing is checked,
    // and no entry is asked to sit at the anchor.
    for (const int selected : {-1, 4}) {
        menu = quarnel::hostview::anchorMenu("span", selected, {"1/16", "1/8", "1/4", "1/2"}, target);
        EXPECT_EQ(describe(menu.entries), (std::vector<std::string>{"1/16", "1/8", "1/4", "1/2"}));
        EXPECT_EQ(menu.positioned, -1);
    }
}

TEST_F(MenuModel, PresetMenuInItsOrderWithTheCurrentPresetChecked) {
    // The preset menu reads current values through mirroredValue. Values left at 0 also count:
    // "Time" shows 0.0 ms checked, while "Rate" checks nothing because 0 lies below its range of
    // 10 to 1000.
    target->values[1] = 60;
    target->values[911] = 1;
    target->values[3] = 1; // "Mode" starts at 1
    const std::vector<quarnel::hostview::UserPresetEntry> users = {{"/p/Beat 2.qnpreset", "Beat 2"},
                                                                   {"/p/Beat 10.qnpreset", "Beat 10"}};
    // User presets are numbered downwards from -1 by their place in the list, so -2 is the second
    // one, "Beat 10".
    Menu menu = quarnel::hostview::presetMenu(effect, PresetInfo{-2, "Beat 10"}, users, target);
    const std::vector<std::string> lines = describe(menu.entries);
    // The sections come in a fixed order: factory presets, user presets, saving and deleting, the
    // parameter groups, then the view options. "Gain" and "Hidden" are absent, and the delete list
    // carries no check marks.
    const std::vector<std::string> expected = {"# Factory Presets",
                                               "First",
                                               "Second",
                                               "-",
                                               "# User Presets",
                                               "Beat 2",
                                               "Beat 10 [x]",
                                               "-",
                                               "Save Preset\u2026",
                                               "> Delete Preset",
                                               "  Beat 2",
                                               "  Beat 10",
                                               "-",
                                               "# Shape",
                                               "> Depth",
                                               "  0.0 %",
                                               "  20.0 %",
                                               "  40.0 %",
                                               "  60.0 % [x]",
                                               "  80.0 %",
                                               "  100.0 %",
                                               "> Mode",
                                               "  Soft [x]",
                                               "  Hard",
                                               "  Wild",
                                               "Reset Gain",
                                               "-",
                                               "# Time",
                                               "> Rate",
                                               "  10.0 Hz",
                                               "  20.0 Hz",
                                               "  50.0 Hz",
                                               "  100.0 Hz",
                                               "  200.0 Hz",
                                               "  500.0 Hz",
                                               "  1000.0 Hz",
                                               "Hold",
                                               "Lock",
                                               "> Time",
                                               "  0.0 ms [x]",
                                               "  10.0 ms",
                                               "  20.0 ms",
                                               "  30.0 ms",
                                               "  40.0 ms",
                                               "  50.0 ms",
                                               "> Seconds",
                                               "  0.0 [x]",
                                               "  0.2",
                                               "  0.4",
                                               "  0.6",
                                               "  0.8",
                                               "  1.0",
                                               "-",
                                               "# View",
                                               "Split L / R",
                                               "> Grid",
                                               "  Auto",
                                               "  Bars [x]",
                                               "  Beats",
                                               "  Off"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(entryTitled(menu.entries, "Save Preset\u2026")->symbol, "square.and.arrow.down");
    EXPECT_EQ(entryTitled(menu.entries, "Delete Preset")->symbol, "trash");
    EXPECT_EQ(menu.positioned, -1);

    entryTitled(menu.entries, "Second")->action();
    entryTitled(menu.entries, "Beat 2")->action();
    entryTitled(menu.entries, "Save Preset\u2026")->action();
    // The delete submenu follows the order of the user list, so index 1 is "Beat 10". Only its
    // file is passed on, whereas applying a preset passes the file and the number.
    entryTitled(menu.entries, "Delete Preset")->submenu[1].action();
    EXPECT_EQ(target->calls, (std::vector<std::string>{"factory 1", "user /p/Beat 2.qnpreset -1", "save",
                                                       "delete /p/Beat 10.qnpreset"}));
}

// A preset is marked as current only if the entry at its number also bears its name, so a list
// that has changed since cannot check the wrong entry.
TEST_F(MenuModel, PresetMenuChecksOnlyWhereNumberAndNameMatch) {
    const std::vector<quarnel::hostview::UserPresetEntry> users = {{"/p/Mine.qnpreset", "Mine"}};
    struct Case {
        int number;
        const char* name;
        const char* checked; // the one entry shown checked; null for none
    };
    // Numbers from 0 up index the factory presets and negative ones the user presets. With a
    // single user preset, -2 points past the end of the list and checks nothing, even though the
    // name exists.
    const Case cases[] = {
        {1, "Second", "Second"},
        {1, "Renamed", nullptr}, // the number alone is not enough
        {0, "Second", nullptr},  // nor the name alone
        {-1, "Mine", "Mine"},
        {-1, "Deleted one", nullptr}, // a deleted user preset stays current but shows nowhere
        {-2, "Mine", nullptr},
    };
    for (const Case& c : cases) {
        const PresetInfo current{c.number, c.name};
        SCOPED_TRACE(current.name + " " + std::to_string(current.number));
        const Menu menu = quarnel::hostview::presetMenu(effect, current, users, target);
        std::vector<std::string> checked;
        // Only the top level is searched, where the presets are. The toggles there are all at 0
        // and therefore unchecked, so they add nothing to the result.
        for (const MenuEntry& entry : menu.entries) {
            if (entry.checked) checked.push_back(entry.title);
        }
        EXPECT_EQ(checked, c.checked ? std::vector<std::string>{c.checked} : std::vector<std::string>{});
    }
}

// Sections without content must vanish together with their header, and the delete submenu goes
// when there is nothing to delete.
TEST(PresetMenu, WithoutUserPresetsOrViewOptions) {
    MenuEffect effect(false);
    auto target = std::make_shared<RecordingTarget>();
    const Menu menu = quarnel::hostview::presetMenu(effect, PresetInfo{0, "First"}, {}, target);
    const std::vector<std::string> lines = describe(menu.entries);
    // The next check slices off six lines, which would run past the end of a shorter list.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 6),
              (std::vector<std::string>{"# Factory Presets", "First [x]", "Second", "-", "Save Preset\u2026",
                                        "-"}));
    EXPECT_EQ(entryTitled(menu.entries, "Delete Preset"), nullptr);
    for (const std::string& line : lines) {
        EXPECT_NE(line, "# User Presets");
        EXPECT_NE(line, "# View");
        EXPECT_NE(line, "> Gain");   // no group
        EXPECT_NE(line, "> Hidden"); // not for menus
    }
}

// Uses the real effect instead of the stub, so a change to its factory presets or view options
// shows up here.
TEST(PresetMenu, TheShaperEffectListsItsViewOptionsInMenuOrder) {
    const std::unique_ptr<Effect> effect = quarnel::desktop::createEffect();
    auto target = std::make_shared<RecordingTarget>();
    const Menu menu = quarnel::hostview::presetMenu(*effect, effect->currentPreset(), {}, target);
    std::vector<std::string> lines = describe(menu.entries);
    // Guards the fixed indices below, the highest of which is 10.
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0], "# Factory Presets");
    EXPECT_EQ(lines[1], "Sidechain 1/4 [x]");
    EXPECT_EQ(lines[10], "MIDI Gate");
    const auto view = std::find(lines.begin(), lines.end(), "# View");
    ASSERT_NE(view, lines.end());
    std::vector<std::string> tops;
    for (auto it = view + 1; it != lines.end(); ++it) {
        // A match at position 0 means the line is indented and belongs to a submenu; "> Grid"
        // starts differently and is kept. Collecting to the very end also shows that no other
        // section follows the view options.
        if (it->rfind("  ", 0) != 0) tops.push_back(*it);
    }
    EXPECT_EQ(tops, (std::vector<std::string>{"Split L / R", "> Grid", "> Grid Source"}));
}

} // namespace
