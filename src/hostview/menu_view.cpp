/*
 * Lays out, places and draws menu levels, and turns pointer and key input into highlights,
 * submenus and one chosen action. A session keeps a stack of open levels, with the root first and
 * the deepest submenu last; keys act on the last one, the pointer on whichever level it is over.
 * Each new level is measured by layoutMenu(), fitted to the screen by placePopup() and scrolled to
 * its highlight. Choosing or cancelling empties the stack and closes the session, after which
 * takeChosen() hands over the action. Frames are in screen points, rows in points from the top of
 * the unscrolled list.
 */
#include "hostview/menu_view.h"

#include "nanovg.h"
#include "panels/palette.h"
#include "panels/theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarnel::hostview {
namespace {

namespace theme = app::panels::theme;

constexpr double kTypeAheadPause = 1.0; // seconds after which typing starts a new search
// A submenu covers this much of its parent's edge on either side, so the pointer crosses no gap on
// its way over.
constexpr float kSubmenuOverlap = 2.0f;

// Without a renderer, or when measuring gives nothing, the width is estimated at 0.55 of the font
// size per byte: 10 bytes at size 12 give 66 points. Characters of several UTF-8 bytes therefore
// count more than once.
float textWidth(NVGcontext* vg, const std::string& text, float size, bool bold) {
    if (text.empty()) return 0.0f;
    const float measured = vg != nullptr ? theme::measure(vg, text.c_str(), size, bold, 0.0f) : 0.0f;
    return measured > 0.0f ? measured : 0.55f * size * static_cast<float>(text.size());
}

// Folds ASCII letters only. Bytes of other UTF-8 characters pass unchanged, so accented letters
// match only in the same case.
char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool startsWithFolded(const std::string& title, const std::string& prefix) {
    if (prefix.size() > title.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (fold(title[i]) != fold(prefix[i])) return false;
    }
    return true;
}

NVGcolor withAlpha(NVGcolor c, float a) {
    c.a = a;
    return c;
}

NVGcolor paletteColour(int index) {
    const auto& p = *app::panels::quarneltheme::currentPalette();
    return nvgRGB(static_cast<unsigned char>(p.colours[index][0]),
                  static_cast<unsigned char>(p.colours[index][1]),
                  static_cast<unsigned char>(p.colours[index][2]));
}

const NVGcolor kDestructiveRed = nvgRGB(255, 95, 87);

// Adds a separate stroke to the current path; nothing shows until the path is stroked.
void line(NVGcontext* vg, float x0, float y0, float x1, float y1) {
    nvgMoveTo(vg, x0, y0);
    nvgLineTo(vg, x1, y1);
}

} // namespace

// Makes exactly one row per entry, in order, so a row's index equals its entry's index. Other
// methods rely on this when they index rows by entry. Separators take height but ask for no width.
MenuLayout layoutMenu(NVGcontext* vg, const std::vector<MenuEntry>& entries, const MenuMetrics& m) {
    MenuLayout layout;
    for (const MenuEntry& entry : entries) {
        // One known icon is enough to reserve the icon column for the whole menu, which keeps the
        // titles aligned.
        if (entry.kind == MenuEntry::Kind::item && hasSymbolIcon(entry.symbol)) layout.icons = true;
    }
    float y = m.padding;
    float width = m.minWidth;
    const float lead = m.checkColumn + (layout.icons ? m.iconColumn : 0.0f);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& entry = entries[i];
        MenuRow row;
        row.y = y;
        row.entry = static_cast<int>(i);
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            row.height = m.separatorHeight;
            break;
        case MenuEntry::Kind::header:
            row.height = m.headerHeight;
            width = std::max(width, 12.0f + textWidth(vg, entry.title, m.subtitleSize, true) + 12.0f);
            break;
        case MenuEntry::Kind::item:
            row.height = entry.subtitle.empty() ? m.rowHeight : m.subtitleRowHeight;
            width =
                std::max(width, lead + textWidth(vg, entry.title, m.fontSize, false) + m.arrowColumn + 8.0f);
            width = std::max(width, lead + textWidth(vg, entry.subtitle, m.subtitleSize, false) +
                                        m.arrowColumn + 8.0f);
            break;
        }
        // With padding 4 and two rows of 22, the rows start at 4 and 26, y ends at 48 and the
        // height becomes 52.
        y += row.height;
        layout.rows.push_back(row);
    }
    layout.width = std::min(std::ceil(width), m.maxWidth);
    layout.height = y + m.padding;
    return layout;
}

// Prefers to open down and to the right of (x, y), and otherwise uses flipRight and flipBottom as
// the popup's right and bottom edges. On a screen from 0 to 800, a menu 300 high at y 600 with
// flipBottom 580 would end at 900, so it opens upwards at 280.
ScreenRect placePopup(float x, float y, float flipRight, float flipBottom, float width, float height,
                      const ScreenRect& screen) {
    ScreenRect r;
    // Capping the size to the screen also keeps the lower bounds of the clamps below from passing
    // the upper ones. A menu cut short here has to scroll.
    r.width = std::min(width, screen.width);
    r.height = std::min(height, screen.height);
    const float right = screen.x + screen.width;
    const float bottom = screen.y + screen.height;
    if (y + r.height <= bottom) {
        r.y = y;
    } else if (flipBottom - r.height >= screen.y) {
        r.y = flipBottom - r.height;
    } else {
        // It fits neither way, so the side with more room wins and the clamp pulls it onto the
        // screen. On a screen 400 high, a menu 300 high with y 250 and flipBottom 230 has 150
        // below and 230 above; it goes to -70 and is clamped to 0.
        r.y = bottom - y >= flipBottom - screen.y ? y : flipBottom - r.height;
    }
    r.y = std::clamp(r.y, screen.y, bottom - r.height);
    if (x + r.width <= right) {
        r.x = x;
    } else if (flipRight - r.width >= screen.x) {
        r.x = flipRight - r.width;
    } else {
        r.x = right - r.width;
    }
    r.x = std::clamp(r.x, screen.x, right - r.width);
    return r;
}

// This list and the branches of drawSymbolIcon() must change together: a name added only here
// would be drawn by the last branch, as a gauge.
bool hasSymbolIcon(const std::string& symbol) {
    static const char* const kKnown[] = {"trash",
                                         "square.and.arrow.down",
                                         "arrow.counterclockwise",
                                         "plus.circle",
                                         "waveform.path",
                                         "waveform.path.ecg",
                                         "rectangle.split.1x2",
                                         "metronome",
                                         "pianokeys",
                                         "pianokeys.inverse",
                                         "snowflake",
                                         "line.diagonal",
                                         "arrow.up.and.down",
                                         "arrow.up.to.line",
                                         "chart.bar.xaxis",
                                         "clock.arrow.circlepath",
                                         "speedometer",
                                         "gauge.with.dots.needle.bottom.50percent"};
    // The symbol is a std::string, so the comparison is by content and not by pointer.
    return std::find(std::begin(kKnown), std::end(kKnown), symbol) != std::end(kKnown);
}

// Icons are drawn on a grid of 16 by 16 units with (x, y) as the top left corner. The scale
// applies to the stroke as well: at size 14 the 1.4 wide line comes out about 1.2 points wide.
// Most branches only add to the path, which is stroked once at the end.
void drawSymbolIcon(NVGcontext* vg, const std::string& s, float x, float y, float size, float r, float g,
                    float b, float a) {
    if (vg == nullptr || !hasSymbolIcon(s)) return;
    const NVGcolor colour = nvgRGBAf(r, g, b, a);
    nvgSave(vg);
    nvgTranslate(vg, x, y);
    nvgScale(vg, size / 16.0f, size / 16.0f);
    nvgStrokeColor(vg, colour);
    nvgFillColor(vg, colour);
    nvgStrokeWidth(vg, 1.4f);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgBeginPath(vg);
    bool fill = false;
    if (s == "trash") {
        line(vg, 3, 4, 13, 4);
        line(vg, 6.5f, 4, 6.5f, 2.5f);
        line(vg, 6.5f, 2.5f, 9.5f, 2.5f);
        line(vg, 9.5f, 2.5f, 9.5f, 4);
        nvgMoveTo(vg, 4.5f, 4);
        nvgLineTo(vg, 5.3f, 14);
        nvgLineTo(vg, 10.7f, 14);
        nvgLineTo(vg, 11.5f, 4);
        line(vg, 7, 6.5f, 7, 11.5f);
        line(vg, 9, 6.5f, 9, 11.5f);
    } else if (s == "square.and.arrow.down") {
        nvgMoveTo(vg, 5.5f, 6);
        nvgLineTo(vg, 3, 6);
        nvgLineTo(vg, 3, 14);
        nvgLineTo(vg, 13, 14);
        nvgLineTo(vg, 13, 6);
        nvgLineTo(vg, 10.5f, 6);
        line(vg, 8, 1.5f, 8, 10);
        nvgMoveTo(vg, 5.5f, 7.5f);
        nvgLineTo(vg, 8, 10);
        nvgLineTo(vg, 10.5f, 7.5f);
    } else if (s == "arrow.counterclockwise" || s == "clock.arrow.circlepath") {
        // The arc comes first because nvgArc draws a connecting line from the previous point when
        // the path already has one. It sweeps 324 degrees and leaves its gap at the upper left,
        // where the arrowhead sits on the start of the arc.
        nvgArc(vg, 8, 8.5f, 5, -NVG_PI * 0.75f, NVG_PI * 1.05f, NVG_CW);
        nvgMoveTo(vg, 2.2f, 2.8f);
        nvgLineTo(vg, 4.3f, 5.2f);
        nvgLineTo(vg, 7, 3.8f);
        if (s == "clock.arrow.circlepath") {
            line(vg, 8, 6, 8, 8.7f);
            line(vg, 8, 8.7f, 10, 10);
        }
    } else if (s == "plus.circle") {
        nvgCircle(vg, 8, 8, 6);
        line(vg, 8, 5, 8, 11);
        line(vg, 5, 8, 11, 8);
    } else if (s == "waveform.path" || s == "waveform.path.ecg") {
        nvgMoveTo(vg, 1.5f, 8);
        nvgLineTo(vg, 4, 8);
        nvgLineTo(vg, 5.5f, 3);
        nvgLineTo(vg, 7.5f, 13);
        nvgLineTo(vg, 9.5f, 5);
        nvgLineTo(vg, 11, 10);
        nvgLineTo(vg, 12, 8);
        nvgLineTo(vg, 14.5f, 8);
    } else if (s == "rectangle.split.1x2") {
        nvgRoundedRect(vg, 2, 3, 12, 10, 1.5f);
        line(vg, 8, 3, 8, 13);
    } else if (s == "metronome") {
        nvgMoveTo(vg, 6, 2);
        nvgLineTo(vg, 10, 2);
        nvgLineTo(vg, 13, 14);
        nvgLineTo(vg, 3, 14);
        nvgClosePath(vg);
        line(vg, 8, 11, 12, 4);
    } else if (s == "pianokeys" || s == "pianokeys.inverse") {
        nvgRect(vg, 2, 3, 12, 10);
        line(vg, 6, 9, 6, 13);
        line(vg, 10, 9, 10, 13);
        if (s == "pianokeys.inverse") fill = true;
        // The outline has to be stroked before a new path begins, because the black keys are
        // filled rather than stroked. This branch therefore finishes by itself and restores the
        // state before it returns.
        nvgStroke(vg);
        nvgBeginPath(vg);
        nvgRect(vg, 4.8f, 3, 2.4f, 6);
        nvgRect(vg, 8.8f, 3, 2.4f, 6);
        nvgFill(vg);
        if (fill) {
            nvgBeginPath(vg);
            nvgRect(vg, 2, 3, 12, 10);
            nvgFillColor(vg, withAlpha(colour, a * 0.35f));
            nvgFill(vg);
        }
        nvgRestore(vg);
        return;
    } else if (s == "snowflake") {
        for (int i = 0; i < 3; ++i) {
            // Three lines through the centre, 60 degrees apart, make the six arms.
            const float angle = static_cast<float>(i) * NVG_PI / 3.0f;
            line(vg, 8 - 6 * std::cos(angle), 8 - 6 * std::sin(angle), 8 + 6 * std::cos(angle),
                 8 + 6 * std::sin(angle));
        }
    } else if (s == "line.diagonal") {
        line(vg, 3, 13, 13, 3);
    } else if (s == "arrow.up.and.down") {
        line(vg, 8, 2, 8, 14);
        nvgMoveTo(vg, 5, 5);
        nvgLineTo(vg, 8, 2);
        nvgLineTo(vg, 11, 5);
        nvgMoveTo(vg, 5, 11);
        nvgLineTo(vg, 8, 14);
        nvgLineTo(vg, 11, 11);
    } else if (s == "arrow.up.to.line") {
        line(vg, 3, 2.5f, 13, 2.5f);
        line(vg, 8, 5, 8, 14);
        nvgMoveTo(vg, 5, 8);
        nvgLineTo(vg, 8, 5);
        nvgLineTo(vg, 11, 8);
    } else if (s == "chart.bar.xaxis") {
        line(vg, 2, 14, 14, 14);
        line(vg, 4.5f, 12, 4.5f, 8);
        line(vg, 8, 12, 8, 4);
        line(vg, 11.5f, 12, 11.5f, 6);
    } else { // the gauges
        // Clockwise from pi to 0 runs over the top, since y grows downwards.
        nvgArc(vg, 8, 10, 6, NVG_PI, 0, NVG_CW);
        line(vg, 8, 10, 11, 6);
    }
    nvgStroke(vg);
    nvgRestore(vg);
}

// Draws in the popup's own coordinates, with (0, 0) at its top left corner; only the size of the
// frame matters here, not its position.
void drawMenuLevel(NVGcontext* vg, const MenuLevel& level, const MenuMetrics& m) {
    if (vg == nullptr || level.entries == nullptr) return;
    const KSTUITheme t = app::panels::kit::theme(vg);
    const float w = level.frame.width;
    const float h = level.frame.height;

    nvgBeginPath(vg);
    nvgRoundedRect(vg, 0, 0, w, h, 6);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, h, t.backdropTop, t.backdropBottom));
    nvgFill(vg);
    nvgBeginPath(vg);
    // The half point inset keeps the whole one point border inside the window.
    nvgRoundedRect(vg, 0.5f, 0.5f, w - 1, h - 1, 5.5f);
    nvgStrokeColor(vg, paletteColour(3));
    nvgStrokeWidth(vg, 1);
    nvgStroke(vg);

    nvgSave(vg);
    nvgScissor(vg, 0, 0, w, h);
    const float lead = m.checkColumn + (level.layout.icons ? m.iconColumn : 0.0f);
    for (const MenuRow& row : level.layout.rows) {
        const float top = row.y - level.scroll;
        // Rows scrolled fully out of the popup are skipped; the scissor cuts those that are partly
        // visible.
        if (top + row.height < 0 || top > h) continue;
        const MenuEntry& entry = (*level.entries)[static_cast<std::size_t>(row.entry)];
        if (entry.kind == MenuEntry::Kind::separator) {
            nvgBeginPath(vg);
            nvgRect(vg, 8, top + row.height * 0.5f - 0.5f, w - 16, 1);
            nvgFillColor(vg, withAlpha(t.foreground, 0.16f));
            nvgFill(vg);
            continue;
        }
        if (entry.kind == MenuEntry::Kind::header) {
            theme::text(vg, entry.title.c_str(), 12, top + row.height * 0.5f + 1, m.subtitleSize, true,
                        withAlpha(t.foreground, 0.55f), NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, 0.4f);
            continue;
        }
        // The row that leads to an open submenu stays lit while the pointer is in that submenu.
        const bool lit = row.entry == level.highlighted || row.entry == level.openSubmenuOf;
        if (lit && entry.enabled) {
            nvgBeginPath(vg);
            nvgRoundedRect(vg, 4, top + 1, w - 8, row.height - 2, 4);
            nvgFillColor(vg, t.accent);
            nvgFill(vg);
        }
        NVGcolor ink = entry.destructive ? kDestructiveRed : t.foreground;
        // The accent fill lies behind a lit row, so the text changes colour too: a darker red for
        // destructive entries, the theme's ink for others.
        if (lit && entry.enabled) ink = entry.destructive ? nvgRGB(150, 20, 20) : t.ink;
        if (!entry.enabled) ink = withAlpha(ink, 0.35f);
        // With a subtitle the two lines share the row: at a height of 50 the title is centred at
        // 18 and the subtitle at 36.
        const float titleY = entry.subtitle.empty() ? top + row.height * 0.5f : top + row.height * 0.36f;
        if (entry.checked) {
            nvgBeginPath(vg);
            nvgMoveTo(vg, 7, titleY);
            nvgLineTo(vg, 10, titleY + 3.5f);
            nvgLineTo(vg, 16, titleY - 4);
            nvgStrokeColor(vg, ink);
            nvgStrokeWidth(vg, 1.8f);
            nvgLineCap(vg, NVG_ROUND);
            nvgStroke(vg);
        }
        if (level.layout.icons && hasSymbolIcon(entry.symbol)) {
            drawSymbolIcon(vg, entry.symbol, m.checkColumn, titleY - 7, 14, ink.r, ink.g, ink.b, ink.a);
        }
        theme::text(vg, entry.title.c_str(), lead, titleY + 0.5f, m.fontSize, false, ink,
                    NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, 0);
        if (!entry.subtitle.empty()) {
            theme::text(vg, entry.subtitle.c_str(), lead, top + row.height * 0.72f, m.subtitleSize, false,
                        withAlpha(ink, ink.a * 0.65f), NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, 0);
        }
        if (entry.hasSubmenu()) {
            const float ax = w - m.arrowColumn * 0.5f - 2;
            nvgBeginPath(vg);
            nvgMoveTo(vg, ax - 2, titleY - 4);
            nvgLineTo(vg, ax + 2, titleY);
            nvgLineTo(vg, ax - 2, titleY + 4);
            nvgStrokeColor(vg, ink);
            nvgStrokeWidth(vg, 1.6f);
            nvgStroke(vg);
        }
    }
    nvgRestore(vg);

    if (level.scrolls()) {
        // Fades at the ends that have more rows beyond them.
        const NVGcolor clear = withAlpha(t.backdropBottom, 0);
        // The half point of tolerance, here and below, keeps a rounding remainder from showing a
        // fade at an end that is already reached.
        if (level.scroll > 0.5f) {
            nvgBeginPath(vg);
            nvgRect(vg, 1, 1, w - 2, m.scrollArrowHeight);
            nvgFillPaint(vg, nvgLinearGradient(vg, 0, 1, 0, 1 + m.scrollArrowHeight, t.backdropTop, clear));
            nvgFill(vg);
        }
        if (level.scroll + h < level.layout.height - 0.5f) {
            nvgBeginPath(vg);
            nvgRect(vg, 1, h - 1 - m.scrollArrowHeight, w - 2, m.scrollArrowHeight);
            nvgFillPaint(
                vg, nvgLinearGradient(vg, 0, h - 1, 0, h - 1 - m.scrollArrowHeight, t.backdropBottom, clear));
            nvgFill(vg);
        }
    }
}

// The menu is moved into the session because the levels hold pointers into its entries, so menu_
// must not change while levels are open. A menu without entries leaves the session closed. While
// open_ is true there is at least one level, which the uses of levels_.back() depend on.
MenuSession::MenuSession(Menu menu, float x, float y, float flipBottom, const ScreenRect& screen,
                         NVGcontext* vg, MenuMetrics metrics)
    : menu_(std::move(menu)), screen_(screen), vg_(vg), metrics_(metrics) {
    if (menu_.entries.empty()) {
        open_ = false;
        return;
    }
    openLevel(&menu_.entries, x, y, x, flipBottom, menu_.positioned);
}

// Reading the flag also clears it, so a change is reported once.
bool MenuSession::takeLevelsChanged() {
    return std::exchange(changed_, false);
}

// Adding a level may move the others in memory, so references to a MenuLevel taken before this
// call must not be used after it.
void MenuSession::openLevel(const std::vector<MenuEntry>* entries, float x, float y, float flipRight,
                            float flipBottom, int positioned) {
    MenuLevel level;
    level.entries = entries;
    level.layout = layoutMenu(vg_, *entries, metrics_);
    if (positioned >= 0 && static_cast<std::size_t>(positioned) < level.layout.rows.size()) {
        // The positioned entry sits where the menu was asked to open.
        y -= level.layout.rows[static_cast<std::size_t>(positioned)].y;
        // With the flip edge set this way a positioned menu slides instead of flipping. Opened at
        // 500 with the entry's row at 48, it starts at 452; if it is 200 high and the screen ends
        // at 600, both directions give 452 and the clamp moves it to 400.
        flipBottom = y + level.layout.height;
        level.highlighted = positioned;
    }
    level.frame = placePopup(x, y, flipRight, flipBottom, level.layout.width, level.layout.height, screen_);
    ensureVisible(level);
    levels_.push_back(std::move(level));
    changed_ = true;
}

void MenuSession::openSubmenu(int index, int entry, bool highlightFirst) {
    MenuLevel& parent = levels_[static_cast<std::size_t>(index)];
    const MenuEntry& item = (*parent.entries)[static_cast<std::size_t>(entry)];
    if (!item.hasSubmenu() || !item.enabled) return;
    // A submenu that is already open is kept as it is, so its scroll and its own open levels
    // survive the pointer moving back over the parent row.
    if (parent.openSubmenuOf == entry && static_cast<std::size_t>(index) + 1 < levels_.size()) {
        if (highlightFirst && levels_.back().highlighted < 0) {
            highlight(index + 1, -1);
            step(1);
        }
        return;
    }
    closeAfter(index);
    MenuLevel& p = levels_[static_cast<std::size_t>(index)];
    p.openSubmenuOf = entry;
    const MenuRow& row = p.layout.rows[static_cast<std::size_t>(entry)];
    // The row's top on the screen. Taking the padding off lines the submenu's first row up with
    // it: with rowTop 148 and padding 4 the submenu starts at 144 and its first row at 148. When
    // it flips upwards, its last row ends level with the bottom of the parent row.
    const float rowTop = p.frame.y + row.y - p.scroll;
    openLevel(&item.submenu, p.frame.x + p.frame.width - kSubmenuOverlap, rowTop - metrics_.padding,
              p.frame.x + kSubmenuOverlap, rowTop + row.height + metrics_.padding, -1);
    // The new level is now the last one, which is the one step() works on.
    if (highlightFirst) step(1);
}

// Makes the level at index the deepest one and forgets which of its rows had a submenu open. Its
// highlight stays.
void MenuSession::closeAfter(int index) {
    if (static_cast<std::size_t>(index) + 1 < levels_.size()) {
        levels_.resize(static_cast<std::size_t>(index) + 1);
        changed_ = true;
    }
    if (index >= 0 && static_cast<std::size_t>(index) < levels_.size())
        levels_[static_cast<std::size_t>(index)].openSubmenuOf = -1;
}

void MenuSession::choose(int index, int entry) {
    const MenuEntry& item =
        (*levels_[static_cast<std::size_t>(index)].entries)[static_cast<std::size_t>(entry)];
    // Headers, disabled rows and the like leave the menu open, and so does an entry that leads to
    // a submenu.
    if (!item.selectable() || item.hasSubmenu()) return;
    // An entry without an action gets an empty one, so takeChosen() still returns something
    // callable for a choice, unlike after a cancel.
    chosen_ = item.action ? item.action : std::function<void()>([] {});
    open_ = false;
    levels_.clear();
    changed_ = true;
}

void MenuSession::highlight(int index, int entry) {
    MenuLevel& level = levels_[static_cast<std::size_t>(index)];
    level.highlighted = entry;
    ensureVisible(level);
}

// Scrolls just far enough to show the highlighted row clear of the fade bands. With a frame 200
// high, a row at 250 that is 22 high and a band of 16, the row needs space down to 288, so the
// scroll becomes 88.
void MenuSession::ensureVisible(MenuLevel& level) {
    const float maxScroll = std::max(0.0f, level.layout.height - level.frame.height);
    if (level.highlighted >= 0) {
        const MenuRow& row = level.layout.rows[static_cast<std::size_t>(level.highlighted)];
        const float band = level.scrolls() ? metrics_.scrollArrowHeight : 0.0f;
        if (row.y - band < level.scroll) level.scroll = row.y - band;
        if (row.y + row.height + band > level.scroll + level.frame.height) {
            level.scroll = row.y + row.height + band - level.frame.height;
        }
    }
    // Comes last because the band can push the value past either end: a first row at 4 with a band
    // of 16 asks for -12, which becomes 0.
    level.scroll = std::clamp(level.scroll, 0.0f, maxScroll);
}

// Moves the highlight of the deepest level to the next selectable entry and wraps at the ends.
// With no highlight it starts at the first entry going down or the last going up. The number of
// tries is limited to the number of entries, so a level with nothing selectable ends the loop and
// keeps its highlight.
void MenuSession::step(int direction) {
    MenuLevel& level = levels_.back();
    const int count = static_cast<int>(level.entries->size());
    int at = level.highlighted;
    for (int tries = 0; tries < count; ++tries) {
        // Adding count keeps the remainder from going negative: from entry 0 of 5, a step of -1
        // gives 4.
        at = at < 0 ? (direction > 0 ? 0 : count - 1) : (at + direction + count) % count;
        if ((*level.entries)[static_cast<std::size_t>(at)].selectable()) {
            highlight(static_cast<int>(levels_.size()) - 1, at);
            return;
        }
    }
}

// Collects what is typed into one prefix until a pause, then highlights the first entry of the
// deepest level that starts with it. The text must not be empty, since its first byte is read
// below; key() makes sure of that.
void MenuSession::typeAhead(const std::string& text, double now) {
    if (now - typedAt_ > kTypeAheadPause) typed_.clear();
    typedAt_ = now;
    typed_ += text;
    MenuLevel& level = levels_.back();
    const auto& entries = *level.entries;
    const int count = static_cast<int>(entries.size());
    auto find = [&](const std::string& prefix, int from) {
        for (int k = 0; k < count; ++k) {
            const int i = (from + k) % count;
            const MenuEntry& e = entries[static_cast<std::size_t>(i)];
            if (e.selectable() && startsWithFolded(e.title, prefix)) return i;
        }
        return -1;
    };
    int found = find(typed_, 0);
    const bool repeated =
        typed_.size() > text.size() &&
        std::all_of(typed_.begin(), typed_.end(), [&](char c) { return fold(c) == fold(text[0]); });
    if (found < 0 && repeated && text.size() == 1) {
        // The same letter again walks through the entries that start with it.
        found = find(text, level.highlighted + 1);
    }
    if (found >= 0) highlight(static_cast<int>(levels_.size()) - 1, found);
}

// Searches from the deepest level up, because a submenu lies over its parent's edge. Over padding
// it returns true with entry -1. Separators, headers and disabled rows are reported too, so
// callers must check what they got. Outside all levels the outputs are left alone.
bool MenuSession::hit(float x, float y, int& level, int& entry) const {
    for (int i = static_cast<int>(levels_.size()) - 1; i >= 0; --i) {
        const MenuLevel& l = levels_[static_cast<std::size_t>(i)];
        if (x < l.frame.x || x >= l.frame.x + l.frame.width || y < l.frame.y ||
            y >= l.frame.y + l.frame.height) {
            continue;
        }
        level = i;
        entry = -1;
        // Turns the screen position into one in the unscrolled list: y 110 over a frame at 100
        // scrolled by 30 is 40.
        const float local = y - l.frame.y + l.scroll;
        for (const MenuRow& row : l.layout.rows) {
            if (local >= row.y && local < row.y + row.height) entry = row.entry;
        }
        return true;
    }
    return false;
}

// Returns whether the highlight changed or a submenu was opened, so that the popups need drawing
// again.
bool MenuSession::pointerMove(float x, float y) {
    if (!open_) return false;
    int level = -1;
    int entry = -1;
    if (!hit(x, y, level, entry)) {
        // Outside: the deepest level forgets its highlight unless it leads to an open submenu.
        MenuLevel& last = levels_.back();
        if (last.highlighted >= 0 && last.openSubmenuOf < 0) {
            last.highlighted = -1;
            return true;
        }
        return false;
    }
    MenuLevel& l = levels_[static_cast<std::size_t>(level)];
    const bool selectable = entry >= 0 && (*l.entries)[static_cast<std::size_t>(entry)].selectable();
    // Over a separator or disabled row the highlight goes, but an open submenu stays, so the
    // pointer can cross such rows on its way.
    const int target = selectable ? entry : -1;
    if (selectable) entered_ = true;
    // Nothing to do if the row is already highlighted, except when it has a submenu that is not
    // open yet, as after reaching it by keyboard. That case goes on and opens it.
    if (l.highlighted == target && (target < 0 || l.openSubmenuOf == target ||
                                    !(*l.entries)[static_cast<std::size_t>(target)].hasSubmenu())) {
        if (target >= 0 && l.openSubmenuOf != target) closeAfter(level);
        return false;
    }
    // Set directly, since highlight() could scroll the list under the pointer.
    l.highlighted = target;
    if (target >= 0 && (*l.entries)[static_cast<std::size_t>(target)].hasSubmenu()) {
        openSubmenu(level, target, false);
    } else if (target >= 0) {
        closeAfter(level);
    }
    return true;
}

// A press outside all levels closes the menu. Inside, it opens submenus, but a plain entry is
// chosen on release.
bool MenuSession::pointerPress(float x, float y) {
    if (!open_) return false;
    int level = -1;
    int entry = -1;
    if (!hit(x, y, level, entry)) {
        cancel();
        return true;
    }
    entered_ = true;
    if (entry >= 0 &&
        (*levels_[static_cast<std::size_t>(level)].entries)[static_cast<std::size_t>(entry)].hasSubmenu()) {
        highlight(level, entry);
        openSubmenu(level, entry, false);
    }
    return true;
}

bool MenuSession::pointerRelease(float x, float y) {
    // Until the pointer has been over a selectable entry or pressed inside, a release belongs to
    // the click that opened the menu and must not choose anything.
    if (!open_ || !entered_) return false;
    int level = -1;
    int entry = -1;
    if (!hit(x, y, level, entry) || entry < 0) return false;
    choose(level, entry);
    return !open_;
}

bool MenuSession::wheel(float x, float y, float dy) {
    int level = -1;
    int entry = -1;
    if (!open_ || !hit(x, y, level, entry)) return false;
    MenuLevel& l = levels_[static_cast<std::size_t>(level)];
    if (!l.scrolls()) return false;
    const float before = l.scroll;
    l.scroll = std::clamp(l.scroll + dy, 0.0f, l.layout.height - l.frame.height);
    // An open submenu was placed beside its row, which has now moved away from it.
    closeAfter(level);
    return l.scroll != before;
}

// Returns whether the key was used. Each key acts on the deepest level.
bool MenuSession::key(const KeyEvent& event, double now) {
    if (!open_) return false;
    const int last = static_cast<int>(levels_.size()) - 1;
    MenuLevel& level = levels_.back();
    using Key = KeyEvent::Key;
    switch (event.key) {
    case Key::down:
        step(1);
        return true;
    case Key::up:
        step(-1);
        return true;
    case Key::home:
    case Key::pageUp:
        // With the highlight cleared, step() starts from the end of the list, so Home and Page Up
        // find the first selectable entry and End and Page Down the last.
        level.highlighted = -1;
        step(1);
        return true;
    case Key::end:
    case Key::pageDown:
        level.highlighted = -1;
        step(-1);
        return true;
    case Key::right:
        if (level.highlighted >= 0) openSubmenu(last, level.highlighted, true);
        return true;
    case Key::left:
        // Closes one submenu; in the root menu Left does nothing.
        if (last > 0) closeAfter(last - 1);
        return true;
    case Key::enter:
        if (level.highlighted < 0) return false;
        if ((*level.entries)[static_cast<std::size_t>(level.highlighted)].hasSubmenu()) {
            openSubmenu(last, level.highlighted, true);
        } else {
            choose(last, level.highlighted);
        }
        return true;
    case Key::escape:
        if (last > 0) {
            closeAfter(last - 1);
        } else {
            cancel();
        }
        return true;
    case Key::character:
        // Characters typed with Control held are not part of a search.
        if (event.control || event.text.empty()) return false;
        // In the middle of a search a space is added to the prefix instead, so titles of several
        // words can be typed.
        if (event.text == " " && (typed_.empty() || now - typedAt_ > kTypeAheadPause)) {
            // Space with nothing typed acts like Enter, as in native menus.
            KeyEvent enter;
            enter.key = Key::enter;
            return key(enter, now);
        }
        typeAhead(event.text, now);
        return true;
    default:
        return false;
    }
}

// Closes without choosing. After a choice the session is already closed, so a late cancel does not
// discard the chosen action.
void MenuSession::cancel() {
    if (!open_) return;
    open_ = false;
    levels_.clear();
    changed_ = true;
}

// Hands the action over once; later calls return an empty function, as they do after a cancel.
std::function<void()> MenuSession::takeChosen() {
    return std::exchange(chosen_, {});
}

} // namespace quarnel::hostview
