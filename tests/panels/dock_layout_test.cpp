// The dock's sizing and layout passes, run as successive frames would run them (plan sizes the band from
// the groups of the layout before it).

#include "panels/dock.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace quarnel::app::panels {
namespace {

// Checks how a Dock turns a list of items into rows, columns, named pages, a band rectangle and
// cell rectangles, without drawing anything. Short Tab lists are expanded into DockItems, and
// settle runs plan and layout on them until sizes and pages agree. The parameterised test then
// compares the grid and page names with a table, while the single tests read cell positions, hit
// results and the active page from the same Dock. Some tests call layout alone afterwards, which
// keeps the planned size and moves only the band.
struct Tab {
    const char* group; // "" leaves the item's group empty
    int count;
};

// Items for tabs in order; each tab is one group with its own tag.
std::vector<DockItem> itemsFor(const std::vector<Tab>& tabs) {
    // Keys have the form t<tab>.<index>, so t1.0 is the first item of the second tab; the cell
    // tests look items up by them. Tabs with equal group names still get different tags and keys.
    std::vector<DockItem> items;
    for (size_t t = 0; t < tabs.size(); ++t) {
        for (int k = 0; k < tabs[t].count; ++k) {
            DockItem item;
            // append, not "t" + ...: GCC 12 at -O3 reports a false -Wrestrict inside "literal" + std::string.
            item.key = std::string("t").append(std::to_string(t)).append(".").append(std::to_string(k));
            item.tag = static_cast<int32_t>(t);
            item.group = tabs[t].group;
            items.push_back(std::move(item));
        }
    }
    return items;
}

// A few frames of plan and layout, until the band is sized from this item list.
void settle(Dock& dock, const std::vector<DockItem>& items, float w, float h) {
    // The first plan has no earlier groups to size from, so its layout may split the items over
    // too many pages. The second plan knows the items but can still reserve room for the page
    // selector those pages needed; the third has settled input.
    for (int frame = 0; frame < 3; ++frame) {
        dock.plan(w, h);
        dock.layout(items, w, h);
    }
}

// The view size, inset and tabs are the input; the fields from uiScale on are the expected result.
// In pages, the order is the page order.
struct LayoutCase {
    const char* name;
    float w, h, insetRight;
    std::vector<Tab> tabs;
    float uiScale;
    int32_t rows, columns;
    float bandHeight;
    std::vector<std::string> pages;
};

class DockLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DockLayout, SizesTheGridAndNamesThePages) {
    const LayoutCase& t = GetParam();
    Dock dock;
    // Set before any frame runs, because the inset changes how many columns fit.
    dock.insetRight = t.insetRight;
    settle(dock, itemsFor(t.tabs), t.w, t.h);
    EXPECT_FLOAT_EQ(dock.uiScale, t.uiScale);
    EXPECT_EQ(dock.rows, t.rows);
    EXPECT_EQ(dock.columns, t.columns);
    EXPECT_NEAR(dock.bandHeight, t.bandHeight, 1e-3);
    EXPECT_EQ(dock.pageNames, t.pages);
    // Without items there are no page names, yet pageCount stays at 1.
    EXPECT_EQ(dock.pageCount, static_cast<int32_t>(std::max<size_t>(1, t.pages.size())));
}

const float r8 = 94 * 0.8f;  // cell heights
const float r11 = 94 * 1.1f; // 103.4

// Heights are rows times cell height plus 30, and 30 more once there are two pages for the
// selector. Forty items at 2 x 10 per page fill two pages; 25 in FX then take 20 and 5. A
// continuation page is numbered by its place among all the pages, so the second FX page is FX 4.
// Fourteen items split into seven and seven, not ten and four. An unnamed first tab is called
// MAIN, an unnamed second one MORE 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DockLayout,
    ::testing::Values(
        LayoutCase{"eight_knobs", 720, 420, 0, {{"", 8}}, 0.8f, 1, 8, 105.2f, {"MAIN"}},
        LayoutCase{"fourteen_in_main", 1000, 600, 0, {{"MAIN", 14}}, 1.1f, 2, 7, 2 * r11 + 30, {"MAIN"}},
        LayoutCase{"forty_page_in_two_rows",
                   1000,
                   600,
                   0,
                   {{"", 40}},
                   1.1f,
                   2,
                   10,
                   2 * r11 + 60,
                   {"MAIN", "MAIN 2"}},
        LayoutCase{"second_tab_after_two_pages",
                   1000,
                   600,
                   0,
                   {{"", 40}, {"FX", 25}},
                   1.1f,
                   2,
                   10,
                   2 * r11 + 60,
                   {"MAIN", "MAIN 2", "FX", "FX 4"}},
        LayoutCase{"thirty_fill_three_rows", 1000, 600, 0, {{"", 30}}, 1.1f, 3, 10, 3 * r11 + 30, {"MAIN"}},
        LayoutCase{"narrow_view_one_row", 500, 400, 0, {{"", 8}}, 0.8f, 1, 7, r8 + 60, {"MAIN", "MAIN 2"}},
        LayoutCase{"inset_takes_columns", 720, 420, 200, {{"", 8}}, 0.8f, 2, 4, 2 * r8 + 30, {"MAIN"}},
        LayoutCase{
            "two_tabs_need_a_selector", 720, 420, 0, {{"A", 2}, {"B", 2}}, 0.8f, 1, 2, r8 + 60, {"A", "B"}},
        LayoutCase{
            "unnamed_groups", 720, 420, 0, {{"", 1}, {"", 1}}, 0.8f, 1, 1, r8 + 60, {"MAIN", "MORE 1"}},
        LayoutCase{"same_name_shares_a_tab",
                   720,
                   420,
                   0,
                   {{"X", 2}, {"", 1}, {"X", 2}},
                   0.8f,
                   1,
                   4,
                   r8 + 60,
                   {"X", "MORE 1"}},
        LayoutCase{"no_items", 720, 420, 0, {}, 0.8f, 1, 1, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The result refers into dock.placed, so fetch it after the last layout and don't keep it across
// another.
const Dock::Placed& cell(const Dock& dock, const std::string& key) {
    for (const Dock::Placed& p : dock.placed)
        if (p.key == key) return p;
    ADD_FAILURE() << "no cell " << key;
    // ADD_FAILURE doesn't end the test, so a missing key still needs an object that outlives the
    // call.
    static const Dock::Placed none;
    return none;
}

float centreX(const Dock::Placed& p) {
    return p.x + p.w * 0.5f;
}

TEST(DockLayoutCells, AShortFirstRowSpreadsOverTheWholeGrid) {
    // The first tab sets eight columns; the second tab's three items share the same grid width.
    Dock dock;
    settle(dock, itemsFor({{"A", 8}, {"B", 3}}), 720, 420);
    ASSERT_EQ(dock.columns, 8);
    const float x = dock.grid.x;
    const float w = dock.grid.w;
    // Three items divide the width into thirds and sit at their middles: with w = 512 the centres
    // are 85.3, 256 and 426.7 from x. Only the spacing grows; the cells stay 64 wide.
    for (int k = 0; k < 3; ++k) {
        const Dock::Placed& p = cell(dock, "t1." + std::to_string(k));
        EXPECT_EQ(p.page, 1);
        EXPECT_NEAR(centreX(p), x + w * (2 * k + 1) / 6.0f, 1e-3) << k;
        EXPECT_FLOAT_EQ(p.w, 64);
        EXPECT_FLOAT_EQ(p.h, 94 * 0.8f);
        EXPECT_FLOAT_EQ(p.y, dock.grid.y);
    }
    // A full first row keeps the column pitch.
    EXPECT_NEAR(centreX(cell(dock, "t0.0")), x + w / 16.0f, 1e-3);
}

TEST(DockLayoutCells, LaterRowsKeepTheColumnPitchEvenWhenShort) {
    Dock dock;
    settle(dock, itemsFor({{"", 13}}), 1000, 600); // seven and six
    ASSERT_EQ(dock.rows, 2);
    ASSERT_EQ(dock.columns, 7);
    // Item 7 is the first of the second row. Its centre lies half a column in, at w / 14;
    // spreading the six items over the width would put it at w / 12.
    const Dock::Placed& second = cell(dock, "t0.7");
    EXPECT_NEAR(centreX(second), dock.grid.x + 0.5f * dock.grid.w / 7, 1e-3);
    EXPECT_NEAR(second.y, dock.grid.y + 94 * 1.1f, 1e-3);
}

TEST(DockLayoutCells, BandSitsCentredAtTheBottomAndSlidesDownWhenClosing) {
    Dock dock;
    const std::vector<DockItem> items = itemsFor({{"", 8}});
    settle(dock, items, 720, 420);
    // bw = 64 * 8 + 20 = 532, centred: round((720 - 532) / 2) = 94.
    EXPECT_FLOAT_EQ(dock.band.x, 94);
    EXPECT_NEAR(dock.band.y, 420 - 105.2f, 1e-3);
    EXPECT_FLOAT_EQ(dock.band.w, 532);
    // The band's height leaves out the 10-unit margin below it: 105.2 - 10. Another 10 above and
    // below the cells leaves a grid of 75.2, one row at scale 0.8.
    EXPECT_NEAR(dock.band.h, 95.2f, 1e-3);
    EXPECT_FLOAT_EQ(dock.grid.x, 104);
    EXPECT_NEAR(dock.grid.h, 105.2f - 30, 1e-3);

    // Layout runs without plan here, so the height stays 105.2. The full travel is 113.2, which
    // takes the band 8 units past the bottom edge; half of it moves y from 314.8 to 371.4.
    dock.openAmount = 0.5f;
    dock.layout(items, 720, 420);
    EXPECT_NEAR(dock.band.y, 420 - 105.2f + (105.2f + 8) * 0.5f, 1e-3);

    // A band wider than the view stays 10 units from the left edge.
    dock.insetRight = 600;
    dock.openAmount = 1;
    // The inset leaves 120 units for a band still 532 wide, as no plan has reduced its columns.
    // Centring alone would give x = -206.
    dock.layout(items, 720, 420);
    EXPECT_FLOAT_EQ(dock.band.x, 10);
}

TEST(DockLayoutHit, TheBandMarginBelongsToTheDockWithHalfOpenEdges) {
    Dock dock;
    settle(dock, itemsFor({{"", 8}}), 720, 420);
    // A copy, so the probes below keep the open band's position after the later layout moves
    // dock.band.
    const DockRect b = dock.band;
    struct Probe {
        float x, y;
        bool inside;
    };
    // The left and top edges count as inside, the right and bottom edges as outside; the 0.01
    // offsets test just either side of them.
    for (const Probe& p :
         {Probe{b.x + 2, b.y + 2, true}, Probe{b.x, b.y, true}, Probe{b.x + b.w, b.y + 5, false},
          Probe{b.x + 5, b.y + b.h, false}, Probe{b.x - 0.01f, b.y + 5, false},
          Probe{b.x + b.w - 0.01f, b.y + b.h - 0.01f, true}})
        EXPECT_EQ(dock.hit(p.x, p.y), p.inside) << p.x << ", " << p.y;

    // Nearly closed, the band no longer takes presses.
    dock.openAmount = 0.05f;
    dock.layout(itemsFor({{"", 8}}), 720, 420);
    EXPECT_FALSE(dock.hit(b.x + 2, b.y + b.h - 2));
}

TEST(DockLayoutHit, AFrameWithoutItemsLeavesNoBandForTheNext) {
    Dock dock;
    settle(dock, itemsFor({{"", 8}}), 720, 420);
    ASSERT_GT(dock.bandHeight, 0.0f);
    settle(dock, {}, 720, 420);
    EXPECT_FLOAT_EQ(dock.bandHeight, 0.0f);
    // x = 360 runs through the middle of the former band, so a rectangle left over from the
    // earlier frames would be hit on the way down.
    for (float y = 0; y < 420; y += 5)
        EXPECT_FALSE(dock.hit(360, y)) << y;
}

TEST(DockLayoutPages, ActivePageIsClampedToThePagesThereAre) {
    Dock dock;
    // Set before any page exists. Two tabs give pages 0 and 1, so 7 ends at the last one; with no
    // items the index falls to 0, and the name must be empty although pageCount is still 1.
    dock.activePage = 7;
    settle(dock, itemsFor({{"A", 1}, {"B", 1}}), 720, 420);
    EXPECT_EQ(dock.activePage, 1);
    EXPECT_EQ(dock.activePageName(), "B");
    settle(dock, {}, 720, 420);
    EXPECT_EQ(dock.activePage, 0);
    EXPECT_EQ(dock.activePageName(), "");
}

TEST(DockLayoutPages, UnusableViewSizesLayOutWithoutFaults) {
    // NaN fails every ordered comparison and so can slip through a plain clamp, while infinity and
    // 1e30 don't fit an int32_t when converted. Zero and negative sizes leave no room for a cell.
    // In each case the counts must stay at least 1.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -50.0f,
                      0.0f, 1e30f}) {
        Dock dock;
        settle(dock, itemsFor({{"", 12}}), bad, bad);
        EXPECT_GE(dock.columns, 1) << bad;
        EXPECT_GE(dock.rows, 1) << bad;
        EXPECT_GE(dock.pageCount, 1) << bad;
    }
}

} // namespace
} // namespace quarnel::app::panels
