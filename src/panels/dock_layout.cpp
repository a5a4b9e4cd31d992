// The dock's sizing pass (before the content draws) and layout pass (at the start of every run).

#include "panels/dock.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::app::panels {

namespace {

constexpr float kCellWidth = 80.0f;
constexpr float kCellHeight = 94.0f;
constexpr float kSelectorStrip = 30.0f;

// View sizes arrive from the host; anything unusable lays out as an empty view.
float usable(float v) {
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

// Cell counts from a width; bounded so that an absurd view size cannot overflow the integer.
int32_t cellsIn(float width, float cell) {
    const double n = std::floor(static_cast<double>(width) / cell);
    if (!(n >= 1.0)) return 1;
    return static_cast<int32_t>(std::min(n, 4096.0));
}

int32_t ceilDiv(int32_t a, int32_t b) {
    return b > 0 ? (a + b - 1) / b : 0;
}

std::string tabNameOf(const DockGroup& group, size_t index) {
    if (!group.tabName.empty()) return group.tabName;
    if (index == 0) return "MAIN";
    return "MORE " + std::to_string(index);
}

// Tabs in order of first appearance with the item count of each; groups of the same name share a tab.
struct TabCount {
    std::string name;
    int32_t count = 0;
};

std::vector<TabCount> tabsOf(const std::vector<DockGroup>& groups) {
    std::vector<TabCount> tabs;
    for (size_t i = 0; i < groups.size(); ++i) {
        std::string name = tabNameOf(groups[i], i);
        auto tab = std::find_if(tabs.begin(), tabs.end(), [&](const TabCount& t) { return t.name == name; });
        if (tab == tabs.end()) {
            tabs.push_back({std::move(name), 0});
            tab = tabs.end() - 1;
        }
        tab->count += groups[i].count;
    }
    return tabs;
}

} // namespace

void Dock::plan(float w, float h) {
    w = usable(w);
    h = usable(h);
    uiScale = std::min(w, h) >= 500.0f ? 1.1f : 0.8f;
    const float c = kCellWidth * uiScale;
    const float r = kCellHeight * uiScale;

    const std::vector<TabCount> tabs = tabsOf(groups);
    int32_t n = 0;
    for (const TabCount& tab : tabs)
        n = std::max(n, tab.count);

    const int32_t c0 = cellsIn(w - 16.0f, c);
    float room = w - std::max(insetRight, 0.0f) - 40.0f;
    if (foldX[1] > foldX[0]) room -= foldX[1] - foldX[0] + 20.0f;
    const int32_t cf = cellsIn(room, c);

    int32_t rowLimit = 2;
    if (w < 600.0f) {
        rowLimit = 1;
    } else if (w >= 840.0f) {
        // Many items page in two rows rather than fill three.
        rowLimit = (n > 2 * c0 && n <= 3 * c0) ? 3 : 2;
    }
    rows = std::max(1, std::min(rowLimit, ceilDiv(n, cf)));
    columns = std::max(1, std::min(cf, ceilDiv(n, rows)));

    const bool selector = n > columns * rows || tabs.size() >= 2;
    bandHeight =
        groups.empty() ? 0.0f : static_cast<float>(rows) * r + (selector ? kSelectorStrip : 0.0f) + 30.0f;
}

bool Dock::hit(float x, float y) const {
    for (const DockRect& rect : hitRects)
        if (rect.contains(x, y)) return true;
    return false;
}

std::string Dock::activePageName() const {
    if (activePage < 0 || static_cast<size_t>(activePage) >= pageNames.size()) return {};
    return pageNames[static_cast<size_t>(activePage)];
}

void Dock::layout(const std::vector<DockItem>& items, float w, float h,
                  const std::vector<float>& fieldWidths) {
    w = usable(w);
    h = usable(h);

    // Groups of this frame; they size the next frame's plan.
    groups.clear();
    std::vector<size_t> groupStart;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == 0 || items[i].tag != items[i - 1].tag) {
            groups.push_back({0, items[i].group});
            groupStart.push_back(i);
        }
        ++groups.back().count;
    }

    hitRects.clear();
    placed.clear();
    placedItems_.clear();

    const float c = kCellWidth * uiScale;
    const float r = kCellHeight * uiScale;

    // Pages: every tab starts on a page of its own; a full page continues on a numbered one.
    std::vector<std::string> tabNames;
    std::vector<std::vector<size_t>> tabItems;
    for (size_t g = 0; g < groups.size(); ++g) {
        std::string name = tabNameOf(groups[g], g);
        auto found = std::find(tabNames.begin(), tabNames.end(), name);
        size_t tab = static_cast<size_t>(found - tabNames.begin());
        if (found == tabNames.end()) {
            tabNames.push_back(std::move(name));
            tabItems.emplace_back();
        }
        for (int32_t k = 0; k < groups[g].count; ++k)
            tabItems[tab].push_back(groupStart[g] + static_cast<size_t>(k));
    }
    struct Page {
        std::vector<size_t> items;
        size_t firstRowDivisor = 1; // the first row spreads a short page's cells over the whole width
    };
    std::vector<Page> pages;
    pageNames.clear();
    const size_t perPage = static_cast<size_t>(std::max(1, rows * columns));
    const size_t cols = static_cast<size_t>(std::max(1, columns));
    for (size_t t = 0; t < tabNames.size(); ++t) {
        const std::vector<size_t>& indices = tabItems[t];
        for (size_t start = 0; start < indices.size(); start += perPage) {
            pageNames.push_back(start == 0 ? tabNames[t]
                                           : tabNames[t] + " " + std::to_string(pageNames.size() + 1));
            const size_t remaining = indices.size() - start;
            Page page;
            page.firstRowDivisor = std::max<size_t>(1, std::min(remaining, cols));
            page.items.assign(indices.begin() + static_cast<std::ptrdiff_t>(start),
                              indices.begin() +
                                  static_cast<std::ptrdiff_t>(start + std::min(remaining, perPage)));
            pages.push_back(std::move(page));
        }
    }

    // Grid width: the cells' own, widened (as far as the view allows) so that every row's cells, spread
    // evenly, leave each menu the width of its field and a gap.
    float gridWidth = c * static_cast<float>(columns);
    if (fieldWidths.size() == items.size()) {
        float wanted = gridWidth;
        for (const Page& page : pages) {
            float rowNeed[2] = {0.0f, 0.0f}; // the first row, the other rows
            for (size_t k = 0; k < page.items.size(); ++k) {
                const float field = fieldWidths[page.items[k]];
                const float need = std::max(c, std::isfinite(field) ? field + 6.0f * uiScale : 0.0f);
                rowNeed[k < cols ? 0 : 1] = std::max(rowNeed[k < cols ? 0 : 1], need);
            }
            wanted = std::max({wanted, rowNeed[0] * static_cast<float>(page.firstRowDivisor),
                               rowNeed[1] * static_cast<float>(cols)});
        }
        float room = w - std::max(insetRight, 0.0f) - 40.0f;
        if (foldX[1] > foldX[0]) room -= foldX[1] - foldX[0] + 20.0f;
        gridWidth = std::max(gridWidth, std::min(wanted, room));
    }

    const float bw = gridWidth + 20.0f;
    float bx = std::round((w - std::max(insetRight, 0.0f) - bw) * 0.5f);
    if (!(bx > 10.0f)) bx = 10.0f;
    // A closing band slides down out of view.
    const float by = h - bandHeight + (bandHeight + 8.0f) * (1.0f - openAmount);
    band = {bx, by, bw, bandHeight - 10.0f};
    const float strip = pageCount > 1 ? kSelectorStrip : 0.0f;
    grid = {bx + 10.0f, by + 10.0f, bw - 20.0f, bandHeight - 30.0f - strip};

    if (openAmount > 0.05f && bandHeight > 0.0f) hitRects.push_back(band);

    for (size_t p = 0; p < pages.size(); ++p) {
        const Page& page = pages[p];
        for (size_t k = 0; k < page.items.size(); ++k) {
            const size_t row = k / cols;
            const size_t column = k % cols;
            const float divisor = static_cast<float>(row == 0 ? page.firstRowDivisor : cols);
            const float pitch = grid.w / divisor;
            const float centre = grid.x + (static_cast<float>(column) + 0.5f) * pitch;
            const size_t item = page.items[k];
            placed.push_back({items[item].key, centre - c * 0.5f, grid.y + static_cast<float>(row) * r, c, r,
                              static_cast<int32_t>(p), pitch});
            placedItems_.push_back(item);
        }
    }

    pageCount = std::max<int32_t>(1, static_cast<int32_t>(pageNames.size()));
    activePage = std::clamp(activePage, 0, pageCount - 1);
}

} // namespace quarnel::app::panels
