#pragma once

// Our own drawn menus, for window systems that give a plug-in no menu service it can use inside a host
// (X11): the layout, drawing, placement and the whole pointer and keyboard behaviour of an open menu and
// its submenus, independent of any window. A back end opens one popup window per level of a MenuSession,
// feeds it pointer and key events in screen points and draws each level with drawMenuLevel.

#include "hostview/menu_model.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct NVGcontext;

namespace quarnel::hostview {

// A key as the menus and dialogs see it; the back end maps its key codes onto these.
struct KeyEvent {
    enum class Key : std::uint8_t {
        character, // `text` holds the UTF-8 it types
        up,
        down,
        left,
        right,
        home,
        end,
        pageUp,
        pageDown,
        enter,
        escape,
        tab,
        backspace,
        del,
    };
    Key key = Key::character;
    std::string text;
    bool shift = false;
    bool control = false; // Control (or Command on macOS) held
};

// A rectangle in screen points.
struct ScreenRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// Sizes of the drawn menus, in points.
struct MenuMetrics {
    float rowHeight = 22;
    float subtitleRowHeight = 34;
    float headerHeight = 22;
    float separatorHeight = 9;
    float padding = 5; // above the first and below the last row
    float fontSize = 13;
    float subtitleSize = 11;
    float checkColumn = 22;
    float iconColumn = 22;
    float arrowColumn = 22;
    float minWidth = 140;
    float maxWidth = 420;
    float scrollArrowHeight = 16;
};

struct MenuRow {
    float y = 0; // from the menu's top
    float height = 0;
    int entry = -1;
};

struct MenuLayout {
    float width = 0;
    float height = 0;
    bool icons = false; // some entry has a symbol: an icon column is kept
    std::vector<MenuRow> rows;
};

// [main thread] Rows and size of a menu; vg measures the texts (null: an estimate from the text length).
MenuLayout layoutMenu(NVGcontext* vg, const std::vector<MenuEntry>& entries, const MenuMetrics& metrics = {});

// [any thread] Where a popup of the given size goes: at (x, y) when it fits; else flipped to end at
// flipRight / flipBottom when that has more room; kept on the screen; height cut to the screen (the menu
// then scrolls).
ScreenRect placePopup(float x, float y, float flipRight, float flipBottom, float width, float height,
                      const ScreenRect& screen);

// Whether we draw an icon for a symbol name ("" and unknown names: none).
// [any thread]
bool hasSymbolIcon(const std::string& symbol);
// [main thread] The symbol's icon in a square of `size` at (x, y) in colour.
void drawSymbolIcon(NVGcontext* vg, const std::string& symbol, float x, float y, float size, float r, float g,
                    float b, float a);

// One open menu or submenu.
struct MenuLevel {
    const std::vector<MenuEntry>* entries = nullptr;
    MenuLayout layout;
    ScreenRect frame;       // on the screen; height may be cut (then the rows scroll)
    float scroll = 0;       // points scrolled from the top
    int highlighted = -1;   // entry index
    int openSubmenuOf = -1; // entry index whose submenu is the next level
    bool scrolls() const { return layout.height > frame.height + 0.5f; }
};

// [main thread] Draws a level into a frame of frame.width x frame.height points (the caller has begun
// the renderer frame at the popup's pixel ratio), in the editor's theme.
void drawMenuLevel(NVGcontext* vg, const MenuLevel& level, const MenuMetrics& metrics = {});

// An open menu with its submenus: placement, highlight, hover, keyboard, type-ahead and the choice.
class MenuSession {
public:
    // [main thread] Opens `menu` with its top-left at (x, y) on the screen (the positioned entry, if any,
    // placed there instead); flipBottom is where the menu ends when it must open above (the top of the
    // anchor). vg measures texts and may be null.
    MenuSession(Menu menu, float x, float y, float flipBottom, const ScreenRect& screen, NVGcontext* vg,
                MenuMetrics metrics = {});
    // Levels point into the menu the session owns.
    MenuSession(const MenuSession&) = delete;
    MenuSession& operator=(const MenuSession&) = delete;

    // [main thread]
    bool isOpen() const { return open_; }
    const std::vector<MenuLevel>& levels() const { return levels_; }
    const MenuMetrics& metrics() const { return metrics_; }
    // [main thread] Every level's frame changed or a level was added or removed since the last call.
    bool takeLevelsChanged();

    // Events in screen points. Each returns true when something visible changed.
    // [main thread]
    bool pointerMove(float x, float y);
    // [main thread] A press outside every level closes the menu (the press is not passed on).
    bool pointerPress(float x, float y);
    // [main thread] A release over an entry chooses it, once the pointer has been in the menu.
    bool pointerRelease(float x, float y);
    // [main thread] Scroll wheel over a level: dy > 0 scrolls down.
    bool wheel(float x, float y, float dy);
    // [main thread] now = seconds, for the type-ahead's pause.
    bool key(const KeyEvent& event, double now);
    // [main thread] Closes without a choice (the editor closes, focus went away).
    void cancel();

    // [main thread] The action of the chosen entry, once, after the menu closed with a choice; empty
    // otherwise. Run it after the popup windows are gone.
    std::function<void()> takeChosen();

    // [main thread] The level and entry under a screen point, or false.
    bool hit(float x, float y, int& level, int& entry) const;

private:
    void openLevel(const std::vector<MenuEntry>* entries, float x, float y, float flipRight, float flipBottom,
                   int positioned);
    void openSubmenu(int level, int entry, bool highlightFirst);
    void closeAfter(int level);
    void choose(int level, int entry);
    void highlight(int level, int entry);
    void step(int direction);
    void ensureVisible(MenuLevel& level);
    void typeAhead(const std::string& text, double now);

    Menu menu_;
    ScreenRect screen_;
    NVGcontext* vg_;
    MenuMetrics metrics_;
    std::vector<MenuLevel> levels_;
    bool open_ = true;
    bool entered_ = false; // the pointer has been over an entry, or pressed in the menu
    bool changed_ = true;
    std::function<void()> chosen_;
    std::string typed_;
    double typedAt_ = -1e9;
};

} // namespace quarnel::hostview
