#pragma once

// The editor's menus as plain data: entries with titles, second lines, symbols, check marks, submenus and
// their actions, built from the effect's menu descriptions, its parameters, the panel's menu anchors and
// the user's presets. A menu back end (our own popup windows on X11, native menus elsewhere) only shows a
// Menu and runs the action of the entry the user chose.
//
// Actions never hold the view: they reach it through a MenuTarget held weakly and do nothing once the
// target is gone or its host is no longer alive, so a menu that outlives its editor is harmless.

#include "desktop/effect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarnel::hostview {

// What menu actions act on: the host view and its host. Implemented by the view's adapter.
class MenuTarget {
public:
    virtual ~MenuTarget() = default;

    // [main thread] The host is set and alive and a panel exists; actions are dropped otherwise.
    virtual bool hostAlive() const = 0;
    // [main thread] The mirrored value of a parameter (0 for an id the view does not mirror).
    virtual float mirroredValue(std::uint32_t id) const = 0;
    // [main thread] One complete host edit of a plain value.
    virtual void writeParam(std::uint32_t id, float value) = 0;
    // [main thread] Applies factory preset `index` through the host, then refreshes the value mirror.
    virtual void selectFactoryPreset(int index) = 0;
    // [main thread] Loads and applies a user preset file as preset `number`.
    virtual void applyUserPresetAt(const std::string& file, std::int32_t number) = 0;
    // [main thread] Asks for a name and saves the current state as a user preset.
    virtual void askToSave() = 0;
    // [main thread] Asks for confirmation and deletes a user preset file.
    virtual void askToDelete(const std::string& file) = 0;
    // [main thread] Hands an anchor's choice to the panel (applied in its next frame).
    virtual void chooseAnchor(const std::string& name, int entry) = 0;
    // [main thread] After every chosen entry: send the effect's queued edits, then ask for a frame.
    virtual void menuActionDone() = 0;
};

struct MenuEntry {
    enum class Kind : std::uint8_t { item, header, separator };

    Kind kind = Kind::item;
    std::string title;
    std::string subtitle; // a second line; "" = none
    std::string symbol;   // the symbol drawn beside the title; "" = none
    bool checked = false;
    bool enabled = true;
    bool destructive = false;       // title in red
    std::vector<MenuEntry> submenu; // entries of the submenu (titled like this entry); empty = none
    std::function<void()> action;   // empty for headers, separators and parents of submenus

    // [any thread]
    bool hasSubmenu() const { return !submenu.empty(); }
    // [any thread] An entry the user can choose or open.
    bool selectable() const { return kind == Kind::item && enabled; }
};

struct Menu {
    std::vector<MenuEntry> entries;
    int positioned = -1; // the entry placed under the pointer when the menu opens; -1 = none
};

// Symbol of a view option's entry (ids 900 to 912); "" for any other id.
// [any thread]
const char* viewOptionSymbol(std::uint32_t id);

// The value text shown in menus: the effect's text followed by the unit's suffix (" %", " Hz", " dB",
// " ms"; nothing for other units).
// [main thread]
std::string stringFor(const desktop::Effect& effect, const desktop::ParamSpec& spec, float value);

// The values a continuous parameter offers in its submenu, in order.
// [any thread]
std::vector<double> menuValues(const desktop::ParamSpec& spec);

// Whether the value entry x is shown checked for the mirrored value cur.
// [any thread]
bool valueChecked(double x, float cur);

// A separator (when the menu has entries) and, for a non-empty title, a section header.
// [main thread]
void addHeader(std::vector<MenuEntry>& menu, const std::string& title);

// Appends entries for the effect's menu items: sections inline under their headers, submenus for items
// with children; separators at the end are removed.
// [main thread]
void addItems(std::vector<MenuEntry>& menu, const std::vector<desktop::Effect::MenuItem>& items,
              const std::weak_ptr<MenuTarget>& target);

// Drops leading, trailing and doubled separators, in submenus too.
// [any thread]
void tidySeparators(std::vector<MenuEntry>& menu);

// The entry for one parameter, with cur = the target's mirrored value.
// [main thread]
MenuEntry menuItemFor(const desktop::Effect& effect, const desktop::ParamSpec& spec, float cur,
                      const std::weak_ptr<MenuTarget>& target);

// The entry for one view option.
// [main thread]
MenuEntry viewItemFor(const desktop::ParamSpec& spec, float cur, const std::weak_ptr<MenuTarget>& target);

// The effect's context menu from its items.
// [main thread]
Menu contextMenu(const std::vector<desktop::Effect::MenuItem>& items,
                 const std::weak_ptr<MenuTarget>& target);

// The menu of one panel anchor: one entry per choice, `selected` checked and positioned.
// [main thread]
Menu anchorMenu(const std::string& name, std::int32_t selected, const std::vector<std::string>& choices,
                const std::weak_ptr<MenuTarget>& target);

// One user preset as the preset menu lists it.
struct UserPresetEntry {
    std::string file; // full path
    std::string name; // the file name without its extension
};

// The preset menu: factory presets, user presets, saving and deleting, the parameters by group and the
// view options; `current` is checked where number and name match. Values come from the target's mirror.
// [main thread]
Menu presetMenu(const desktop::Effect& effect, const desktop::PresetInfo& current,
                const std::vector<UserPresetEntry>& userPresets, const std::shared_ptr<MenuTarget>& target);

// The view options in the order the preset menu lists them.
inline constexpr std::uint32_t kViewOptionMenuOrder[] = {900, 901, 902, 905, 906, 907, 908,
                                                         909, 903, 910, 911, 912, 904};

} // namespace quarnel::hostview
