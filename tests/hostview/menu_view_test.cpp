/*
 * Tests the menu once it is on screen: row layout, popup placement, the session that turns keys
 * and pointer events into highlights, submenus and a choice, and the drawing. A MenuSession takes
 * a Menu and keeps a stack of levels, the first being the menu itself and each further one an open
 * submenu. Choosing an entry closes the session but does not run its action; the caller fetches
 * that once with takeChosen and runs it. Most tests pass a null drawing context, and only the
 * drawing tests use a recording canvas with fonts.
 */
#include "hostview/menu_fixture.h"
#include "hostview/menu_view.h"
#include "panels/theme.h"
#include "platform/nanovg/record/recording_canvas.h"
#include "platform/offscreen/test_fonts.h"
#include "support/noted_texts.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using quarnel::hostview::KeyEvent;
using quarnel::hostview::Menu;
using quarnel::hostview::MenuEntry;
using quarnel::hostview::MenuSession;
using quarnel::hostview::ScreenRect;
using undula::testing::RecordingTarget;

// Lies at the origin, so coordinates below 0 are off screen; a monitor elsewhere has its own test.
const ScreenRect kScreen{0, 0, 1280, 1024};

// The action keeps the pointer to the log, so the log must outlive the menu and any action taken
// from it.
MenuEntry item(const std::string& title, std::vector<std::string>* log) {
    MenuEntry e;
    e.title = title;
    e.action = [log, title] { log->push_back(title); };
    return e;
}

MenuEntry header(const std::string& title) {
    MenuEntry e;
    e.kind = MenuEntry::Kind::header;
    e.title = title;
    // Disabled so that the keyboard skips it, the same as for separators.
    e.enabled = false;
    return e;
}

MenuEntry separator() {
    MenuEntry e;
    e.kind = MenuEntry::Kind::separator;
    e.enabled = false;
    return e;
}

KeyEvent press(KeyEvent::Key key, bool shift = false) {
    KeyEvent e;
    e.key = key;
    e.shift = shift;
    return e;
}

// The key is left at its default, so these events count as typed text.
KeyEvent typed(const std::string& text, bool control = false) {
    KeyEvent e;
    e.text = text;
    e.control = control;
    return e;
}

// "# Shapes", Duck, Pump, -, "Set To" > (Gate, Swell), Off (disabled)
class Session : public ::testing::Test {
protected:
    // The entries point at this member, which lives as long as the test object and so longer than
    // any session in a test.
    std::vector<std::string> chosen;
    Menu menu() {
        Menu m;
        m.entries.push_back(header("Shapes"));
        m.entries.push_back(item("Duck", &chosen));
        m.entries.push_back(item("Pump", &chosen));
        m.entries.push_back(separator());
        MenuEntry parent;
        parent.title = "Set To";
        parent.submenu = {item("Gate", &chosen), item("Swell", &chosen)};
        m.entries.push_back(parent);
        // It has an action like the others, so only the enabled flag stands between it and being
        // chosen.
        MenuEntry off = item("Off", &chosen);
        off.enabled = false;
        m.entries.push_back(off);
        return m;
    }
    void run(MenuSession& s) {
        const auto action = s.takeChosen();
        // A failed assertion leaves only this helper, which is enough to avoid calling an empty
        // action.
        ASSERT_TRUE(action);
        action();
    }
    // The screen point in the middle of an entry's row of a level.
    static void centreOf(const MenuSession& s, int level, int entry, float& x, float& y) {
        const auto& l = s.levels()[static_cast<std::size_t>(level)];
        const auto& row = l.layout.rows[static_cast<std::size_t>(entry)];
        x = l.frame.x + l.frame.width * 0.5f;
        // Row positions are measured from the top of the level's content, so the frame's origin is
        // added and the scrolled distance taken off.
        y = l.frame.y + row.y - l.scroll + row.height * 0.5f;
    }
};

// Rows are stacked without gaps between one padding above and one below, and each height depends
// only on the kind of row. With a null drawing context a width is still found.
TEST(MenuLayout, RowsOfEachKind) {
    std::vector<std::string> log;
    std::vector<MenuEntry> entries = {header("H"), item("A", &log), separator(), item("B", &log)};
    // A subtitle alone switches an item to the taller row.
    entries[3].subtitle = "second line";
    const quarnel::hostview::MenuMetrics m;
    auto layout = quarnel::hostview::layoutMenu(nullptr, entries, m);
    ASSERT_EQ(layout.rows.size(), 4u);
    const float heights[] = {m.headerHeight, m.rowHeight, m.separatorHeight, m.subtitleRowHeight};
    float y = m.padding;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(layout.rows[i].y, y);
        EXPECT_FLOAT_EQ(layout.rows[i].height, heights[i]);
        y += heights[i];
    }
    EXPECT_FLOAT_EQ(layout.height, y + m.padding);
    EXPECT_GE(layout.width, m.minWidth);
    // The icon flag covers the whole menu: one entry with a known symbol sets it, and a symbol
    // without an icon does not.
    EXPECT_FALSE(layout.icons);
    entries[1].symbol = "trash";
    EXPECT_TRUE(quarnel::hostview::layoutMenu(nullptr, entries, m).icons);
    entries[1].symbol = "no.such.symbol"; // a plain entry where we have no icon
    EXPECT_FALSE(quarnel::hostview::layoutMenu(nullptr, entries, m).icons);
    // Long enough to exceed the limit however the text is measured, so the width must be the
    // maximum exactly.
    entries[1].title = std::string(400, 'W');
    EXPECT_FLOAT_EQ(quarnel::hostview::layoutMenu(nullptr, entries, m).width, m.maxWidth);
}

TEST(MenuPlacement, StaysOnTheScreen) {
    struct Case {
        const char* what;
        float x, y, flipRight, flipBottom, w, h;
        ScreenRect expected;
    };
    // The flip edges are where the popup goes when it does not fit at its point. From y 900 a
    // height of 300 would end at 1200, past 1024, so it ends at the flip edge instead: 880 - 300 =
    // 580. With a height of 800 neither side fits; above has 580 free against 424 below, so it
    // goes above and is then moved from -220 to 0.
    const Case cases[] = {
        {"fits below and right", 100, 200, 100, 180, 200, 300, {100, 200, 200, 300}},
        {"no room below: above the anchor", 100, 900, 100, 880, 200, 300, {100, 580, 200, 300}},
        {"no room right: left of the flip edge", 1200, 200, 1190, 180, 200, 300, {990, 200, 200, 300}},
        {"no room either way: the larger side, held on screen",
         100,
         600,
         100,
         580,
         200,
         800,
         {100, 0, 200, 800}},
        {"taller than the screen: cut to it", 100, 100, 100, 80, 200, 5000, {100, 0, 200, 1024}},
        {"starting off screen to the left", -50, 10, -50, 0, 200, 100, {0, 10, 200, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenRect r =
            quarnel::hostview::placePopup(c.x, c.y, c.flipRight, c.flipBottom, c.w, c.h, kScreen);
        EXPECT_FLOAT_EQ(r.x, c.expected.x);
        EXPECT_FLOAT_EQ(r.y, c.expected.y);
        EXPECT_FLOAT_EQ(r.width, c.expected.width);
        EXPECT_FLOAT_EQ(r.height, c.expected.height);
    }
}

// The second of two monitors, lower than the first: a menu is placed within it, never onto the first
// monitor or into the strip above it that no monitor shows.
TEST(MenuPlacement, StaysOnAMonitorAwayFromTheOrigin) {
    // The right edge is 1280 + 1920 = 3200 and the bottom is 100 + 1080 = 1180, and the limits in
    // the cases follow from these. From x 3100 a width of 200 would reach 3300, so the popup ends
    // at the flip edge and starts at 2900.
    const ScreenRect monitor{1280, 100, 1920, 1080};
    struct Case {
        const char* what;
        float x, y, flipRight, flipBottom, w, h;
        ScreenRect expected;
    };
    const Case cases[] = {
        {"no room right: left of the flip edge", 3100, 300, 3100, 280, 200, 300, {2900, 300, 200, 300}},
        {"opened left of and above the monitor: held on it",
         1270,
         50,
         1270,
         30,
         200,
         300,
         {1280, 100, 200, 300}},
        {"no room below: above the anchor", 2000, 1100, 2000, 1080, 200, 300, {2000, 780, 200, 300}},
        {"taller than the monitor: cut to it", 2000, 200, 2000, 180, 200, 5000, {2000, 100, 200, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScreenRect r =
            quarnel::hostview::placePopup(c.x, c.y, c.flipRight, c.flipBottom, c.w, c.h, monitor);
        EXPECT_FLOAT_EQ(r.x, c.expected.x);
        EXPECT_FLOAT_EQ(r.y, c.expected.y);
        EXPECT_FLOAT_EQ(r.width, c.expected.width);
        EXPECT_FLOAT_EQ(r.height, c.expected.height);
    }
}

TEST_F(Session, KeyboardWalksChoosesAndOpensSubmenus) {
    // The entries are 0 header, 1 "Duck", 2 "Pump", 3 separator, 4 "Set To" and 5 "Off"; the
    // numbers below refer to them.
    MenuSession s(menu(), 100, 100, 80, kScreen, nullptr);
    ASSERT_EQ(s.levels().size(), 1u);
    EXPECT_EQ(s.levels()[0].highlighted, -1);
    s.key(press(KeyEvent::Key::down), 0);
    EXPECT_EQ(s.levels()[0].highlighted, 1); // the header is skipped
    s.key(press(KeyEvent::Key::up), 0);
    EXPECT_EQ(s.levels()[0].highlighted, 4); // wraps, skipping the disabled "Off"
    s.key(press(KeyEvent::Key::right), 0);
    ASSERT_EQ(s.levels().size(), 2u);
    // Opening by key highlights the first entry, so that the keyboard can go on from there.
    EXPECT_EQ(s.levels()[1].highlighted, 0);
    // The submenu sits to the right of its parent and may overlap it by up to 3 units.
    EXPECT_GE(s.levels()[1].frame.x, s.levels()[0].frame.x + s.levels()[0].frame.width - 3);
    s.key(press(KeyEvent::Key::left), 0);
    EXPECT_EQ(s.levels().size(), 1u);
    s.key(press(KeyEvent::Key::enter), 0); // on "Set To": opens it
    ASSERT_EQ(s.levels().size(), 2u);
    // Enter opened the submenu with "Gate" lit, as the right key did, so one step down reaches
    // "Swell".
    s.key(press(KeyEvent::Key::down), 0);
    s.key(press(KeyEvent::Key::enter), 0);
    EXPECT_FALSE(s.isOpen());
    EXPECT_TRUE(chosen.empty()); // the action waits until the popups are gone
    run(s);
    EXPECT_EQ(chosen, (std::vector<std::string>{"Swell"}));
    // The action is handed over once; a second call gets nothing, so it cannot run twice.
    EXPECT_FALSE(s.takeChosen());
}

TEST_F(Session, EscapeClosesOneLevelThenTheMenu) {
    MenuSession s(menu(), 100, 100, 80, kScreen, nullptr);
    // End goes to the last entry that can be chosen, "Set To", and not to the disabled "Off";
    // otherwise the right key would open nothing.
    s.key(press(KeyEvent::Key::end), 0);
    s.key(press(KeyEvent::Key::right), 0);
    ASSERT_EQ(s.levels().size(), 2u);
    s.key(press(KeyEvent::Key::escape), 0);
    EXPECT_EQ(s.levels().size(), 1u);
    EXPECT_TRUE(s.isOpen());
    s.key(press(KeyEvent::Key::escape), 0);
    EXPECT_FALSE(s.isOpen());
    EXPECT_FALSE(s.takeChosen());
}

TEST(MenuTypeAhead, FindsTheFirstMatchAndWalksOnRepeats) {
    std::vector<std::string> log;
    Menu m;
    for (const char* t : {"Apple", "Banana", "blueberry", "Cherry", "Bread"})
        m.entries.push_back(item(t, &log));
    MenuSession s(std::move(m), 0, 0, 0, kScreen, nullptr);
    struct Step {
        const char* text;
        double at;
        int highlighted;
    };
    // Letters typed soon after each other form a prefix: "b" then "l" 0.3 s later looks for "bl"
    // and finds "blueberry", ignoring case. After 1.7 s "c" starts afresh. A new "b" goes to the
    // first match, and repeating it quickly walks through 1, 2, 4 and back to 1. Without a match
    // the highlight stays.
    const Step steps[] = {{"b", 0.0, 1}, {"l", 0.3, 2}, {"c", 2.0, 3}, {"b", 4.0, 1},
                          {"b", 4.2, 2}, {"b", 4.4, 4}, {"b", 4.6, 1}, {"x", 9.0, 1}};
    for (const Step& step : steps) {
        s.key(typed(step.text), step.at);
        EXPECT_EQ(s.levels()[0].highlighted, step.highlighted) << step.text << " at " << step.at;
    }
    // The long gap clears the prefix; a space typed in the middle of a prefix is a different case.
    s.key(typed(" "), 20.0); // a space with nothing typed chooses
    EXPECT_FALSE(s.isOpen());
    s.takeChosen()();
    EXPECT_EQ(log, (std::vector<std::string>{"Banana"}));
}

// A release chooses only after the pointer has moved or pressed within the menu, since the click
// that opened the menu also ends in a release.
TEST_F(Session, PointerHoversOpensAndChoosesOnRelease) {
    MenuSession s(menu(), 100, 100, 80, kScreen, nullptr);
    float x = 0;
    float y = 0;
    centreOf(s, 0, 2, x, y);
    EXPECT_FALSE(s.pointerRelease(x, y)); // the release of the opening click, before the pointer moved in
    EXPECT_TRUE(s.isOpen());
    s.pointerMove(x, y);
    EXPECT_EQ(s.levels()[0].highlighted, 2);
    centreOf(s, 0, 4, x, y);
    s.pointerMove(x, y);
    ASSERT_EQ(s.levels().size(), 2u); // hovering a parent opens its submenu
    centreOf(s, 1, 0, x, y);
    s.pointerMove(x, y);
    EXPECT_EQ(s.levels()[1].highlighted, 0);
    // The parent remembers which entry owns the open submenu, so moving into the submenu does not
    // close it.
    EXPECT_EQ(s.levels()[0].openSubmenuOf, 4);
    centreOf(s, 0, 1, x, y);
    s.pointerMove(x, y);
    EXPECT_EQ(s.levels().size(), 1u); // another entry of the parent closes the submenu
    centreOf(s, 0, 5, x, y);
    s.pointerMove(x, y);
    // False means that nothing was chosen, and the menu stays open for another try.
    EXPECT_FALSE(s.pointerRelease(x, y)); // "Off" is disabled
    EXPECT_TRUE(s.isOpen());
    centreOf(s, 0, 1, x, y);
    s.pointerPress(x, y);
    EXPECT_TRUE(s.pointerRelease(x, y));
    run(s);
    EXPECT_EQ(chosen, (std::vector<std::string>{"Duck"}));
}

TEST_F(Session, APressOutsideClosesAndIsTaken) {
    MenuSession s(menu(), 100, 100, 80, kScreen, nullptr);
    // The point lies above and left of the menu, which opens near 100, 100. Returning true tells
    // the caller that the press is used up, so it should not act on what lies beneath.
    EXPECT_TRUE(s.pointerPress(5, 5));
    EXPECT_FALSE(s.isOpen());
    EXPECT_FALSE(s.takeChosen());
    EXPECT_TRUE(chosen.empty());
}

TEST(MenuSessionPlacement, TheSelectedAnchorEntrySitsAtTheAnchor) {
    auto target = std::make_shared<RecordingTarget>();
    Menu m = quarnel::hostview::anchorMenu("span", 3, {"1/16", "1/8", "1/4", "1/2", "1 bar"}, target);
    MenuSession s(std::move(m), 300, 400, 356, kScreen, nullptr);
    const auto& level = s.levels()[0];
    // The frame is moved up by the offset of row 3, so the top of that row, and not the top of the
    // menu, lands at y 400.
    EXPECT_FLOAT_EQ(level.frame.y + level.layout.rows[3].y, 400);
    EXPECT_FLOAT_EQ(level.frame.x, 300);
    // The entry is already lit, so enter confirms the present choice without any movement first.
    EXPECT_EQ(level.highlighted, 3);
    s.key(press(KeyEvent::Key::enter), 0);
    s.takeChosen()();
    EXPECT_EQ(target->calls, (std::vector<std::string>{"anchor span 3"}));
}

TEST(MenuSessionPlacement, ATallMenuScrolls) {
    std::vector<std::string> log;
    Menu m;
    for (int i = 0; i < 100; ++i)
        m.entries.push_back(item("Entry " + std::to_string(i), &log));
    // A hundred rows are far taller than 600, so the frame is cut to the screen height and the
    // rest is reached by scrolling.
    MenuSession s(std::move(m), 10, 10, 0, ScreenRect{0, 0, 800, 600}, nullptr);
    const auto& level = s.levels()[0];
    EXPECT_FLOAT_EQ(level.frame.height, 600);
    EXPECT_TRUE(level.scrolls());
    s.key(press(KeyEvent::Key::end), 0);
    const auto& row = level.layout.rows[99];
    EXPECT_EQ(s.levels()[0].highlighted, 99);
    // Moving the highlight by key must scroll too: the bottom edge of the last row has to lie
    // within the visible 600.
    EXPECT_LE(row.y + row.height, s.levels()[0].scroll + 600);
    s.key(press(KeyEvent::Key::home), 0);
    EXPECT_FLOAT_EQ(s.levels()[0].scroll, 0);
    // The point only has to be over the menu; the last value is the distance added to the scroll.
    EXPECT_TRUE(s.wheel(100, 300, 120));
    EXPECT_FLOAT_EQ(s.levels()[0].scroll, 120);
    EXPECT_TRUE(s.wheel(100, 300, 1e6f));
    // Scrolling stops when the end of the content meets the bottom of the frame, however large the
    // distance.
    EXPECT_FLOAT_EQ(s.levels()[0].scroll, s.levels()[0].layout.height - 600);
}

// With no entries there is no level to index, so events come back as not taken and the caller can
// handle them itself.
TEST(MenuSessionPlacement, AnEmptyMenuNeverOpens) {
    MenuSession s(Menu{}, 10, 10, 0, kScreen, nullptr);
    EXPECT_FALSE(s.isOpen());
    EXPECT_TRUE(s.levels().empty());
    EXPECT_FALSE(s.key(press(KeyEvent::Key::down), 0));
    EXPECT_FALSE(s.pointerPress(1, 1));
}

class MenuDrawing : public ::testing::Test {
protected:
    quarnel::platform::RecordingCanvas canvas;
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no picture is checked
        // without its fonts.
        ASSERT_TRUE(quarnel::platform::registerTestFonts(canvas.vg()));
        undula::testing::noteTextsOn(canvas);
    }
    // TearDown runs before the canvas member is destroyed, so the noting ends while the canvas
    // still exists.
    void TearDown() override { undula::testing::stopNotingTexts(); }
};

TEST_F(MenuDrawing, ThePictureShowsEveryKindOfEntry) {
    std::vector<std::string> log;
    Menu m;
    m.entries.push_back(header("Factory Presets"));
    m.entries.push_back(item("Pump Soft", &log));
    // The flags are set on the entry just added, so each of these lines must stay directly after
    // its push_back.
    m.entries.back().checked = true;
    m.entries.push_back(separator());
    m.entries.push_back(item("Save Preset\u2026", &log));
    m.entries.back().symbol = "square.and.arrow.down";
    m.entries.push_back(item("Delete Point", &log));
    m.entries.back().destructive = true;
    m.entries.push_back(item("Add Point Here", &log));
    m.entries.back().enabled = false;
    MenuEntry depth;
    depth.title = "Depth";
    depth.subtitle = "40 %";
    depth.submenu = {item("0 %", &log)};
    m.entries.push_back(depth);

    // Unlike in the tests above, the drawing context is passed, so the widths come from the
    // registered fonts.
    MenuSession s(std::move(m), 0, 0, 0, kScreen, canvas.vg());
    s.key(press(KeyEvent::Key::down), 0);
    // The first press lights "Pump Soft" at 1, and the second passes the separator at 2 and
    // reaches 3.
    s.key(press(KeyEvent::Key::down), 0); // "Save Preset…" lit
    const auto& level = s.levels()[0];
    canvas.beginFrame(level.frame.width, level.frame.height, 2.0f);
    quarnel::hostview::drawMenuLevel(canvas.vg(), level);
    canvas.endFrame();

    ASSERT_FALSE(canvas.fills().empty());
    for (const char* text : {"Factory Presets", "Pump Soft", "Save Preset\u2026", "Delete Point",
                             "Add Point Here", "Depth", "40 %"}) {
        EXPECT_NE(canvas.findText(text), nullptr) << text;
    }
    const KSTUITheme t = quarnel::app::panels::kit::theme(canvas.vg());
    const auto& lit = level.layout.rows[3];
    // Looks for a fill in the accent colour at the middle of row 3, which is the highlight bar.
    EXPECT_NE(canvas.fillAt(level.frame.width * 0.5f, lit.y + lit.height * 0.5f, t.accent), nullptr);
    const auto* red = canvas.findText("Delete Point");
    // The bounds are loose on purpose, so the exact red may change while a destructive entry must
    // still look red.
    EXPECT_GT(red->colour().r, 0.9f);
    EXPECT_LT(red->colour().g, 0.5f);
    EXPECT_LT(canvas.findText("Add Point Here")->colour().a, 0.5f); // disabled
    EXPECT_GT(canvas.findText("Pump Soft")->colour().a, 0.9f);
    EXPECT_FALSE(canvas.strokes().empty()); // the check mark, the icon and the submenu arrow
}

TEST_F(MenuDrawing, EveryIconDraws) {
    // The list holds the symbols that the view options use and those of the preset and context
    // menus; a new symbol belongs here as well.
    for (const char* symbol :
         {"trash", "square.and.arrow.down", "arrow.counterclockwise", "plus.circle", "waveform.path",
          "rectangle.split.1x2", "metronome", "pianokeys", "pianokeys.inverse", "snowflake", "line.diagonal",
          "arrow.up.and.down", "arrow.up.to.line", "chart.bar.xaxis", "clock.arrow.circlepath", "speedometer",
          "gauge.with.dots.needle.bottom.50percent", "waveform.path.ecg"}) {
        // Drops the calls of the icon before, so an icon that draws nothing cannot pass on its
        // neighbour's strokes.
        canvas.clear();
        canvas.beginFrame(32, 32);
        EXPECT_TRUE(quarnel::hostview::hasSymbolIcon(symbol));
        quarnel::hostview::drawSymbolIcon(canvas.vg(), symbol, 8, 8, 16, 1, 1, 1, 1);
        canvas.endFrame();
        EXPECT_FALSE(canvas.calls().empty()) << symbol;
        for (const auto& call : canvas.calls()) {
            // The icon gets a square of 16 at 8, 8, which spans 8 to 24. Two units more are
            // allowed on each side, because strokes reach beyond the path by half their width.
            EXPECT_GE(call.bounds.minX, 6.0f) << symbol;
            EXPECT_LE(call.bounds.maxX, 26.0f) << symbol;
            EXPECT_GE(call.bounds.minY, 6.0f) << symbol;
            EXPECT_LE(call.bounds.maxY, 26.0f) << symbol;
        }
    }
}

} // namespace
