/*
 * Builds the editor's menus as trees of plain entries from an effect's items, parameters and
 * presets, a panel anchor's choices and the user's preset files. The builders at the end collect
 * entries from the helpers above; contextMenu and presetMenu finish with tidySeparators, so
 * helpers may add separators freely. Actions are wrapped by guarded(), which holds the target
 * weakly and follows the action with menuActionDone(). Check marks, subtitles and the value a
 * toggle will write are fixed while building, so a menu reflects the state at that moment and
 * should be built anew for each opening.
 */
#include "hostview/menu_model.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

namespace quarnel::hostview {
namespace {

using desktop::Effect;
using desktop::ParamSpec;

constexpr int kUnitBoolean = 2;
constexpr int kUnitPercent = 3;
constexpr int kUnitHertz = 8;
constexpr int kUnitDecibels = 13;
constexpr int kUnitMilliseconds = 24;
// No sane range needs more entries; a damaged parameter (huge range, tiny step) stops here.
constexpr std::size_t kMaxValueEntries = 200;

bool endsWithReset(const std::string& key) {
    constexpr std::string_view kSuffix = "Reset";
    // The size is tested first because the unsigned subtraction would wrap for a shorter key. The
    // match is case-sensitive, and "Reset" alone counts too.
    return key.size() >= kSuffix.size() &&
           key.compare(key.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

const char* unitSuffix(int unit) {
    switch (unit) {
    case kUnitPercent:
        return " %";
    case kUnitHertz:
        return " Hz";
    case kUnitDecibels:
        return " dB";
    case kUnitMilliseconds:
        return " ms";
    default:
        return "";
    }
}

// Every action runs only while its target lives and its host is alive, then lets the view send the
// effect's queued edits and draw.
std::function<void()> guarded(std::weak_ptr<MenuTarget> target, std::function<void(MenuTarget&)> act) {
    return [target = std::move(target), act = std::move(act)] {
        // This shared_ptr keeps the target alive until menuActionDone() returns, even if the
        // action releases its last other owner.
        const std::shared_ptr<MenuTarget> t = target.lock();
        if (t == nullptr || !t->hostAlive()) return;
        if (act) act(*t);
        // Runs even if the action closed the editor, so the target has to check its own state
        // here.
        t->menuActionDone();
    };
}

MenuEntry actionEntry(std::string title, std::function<void()> action) {
    MenuEntry entry;
    entry.title = std::move(title);
    entry.action = std::move(action);
    return entry;
}

// The index that a float value stands for, or -1 when it stands for none (NaN, far out of range).
long indexOf(double v, std::size_t count) {
    // Must come before the cast at the end: converting NaN or an infinity to long is undefined.
    if (!std::isfinite(v)) return -1;
    // With three entries, 1.4 gives 1 and 2.4 gives 2, but 2.6 rounds to 3 and is rejected.
    const double r = std::round(v);
    if (r < 0.0 || r >= static_cast<double>(count)) return -1;
    return static_cast<long>(r);
}

MenuEntry toggleEntry(const ParamSpec& spec, float cur, const std::weak_ptr<MenuTarget>& target) {
    const std::uint32_t id = spec.id;
    // The new value is decided now, not at the click: a menu built at 0.3 writes 1, one built at
    // 0.5 shows a check mark and writes 0.
    const float next = cur < 0.5f ? 1.0f : 0.0f;
    MenuEntry entry =
        actionEntry(spec.name, guarded(target, [id, next](MenuTarget& t) { t.writeParam(id, next); }));
    entry.checked = cur >= 0.5f;
    return entry;
}

void dropSeparatorsAtEnd(std::vector<MenuEntry>& menu) {
    while (!menu.empty() && menu.back().kind == MenuEntry::Kind::separator)
        menu.pop_back();
}

MenuEntry separator() {
    MenuEntry entry;
    entry.kind = MenuEntry::Kind::separator;
    entry.enabled = false;
    return entry;
}

} // namespace

const char* viewOptionSymbol(std::uint32_t id) {
    // Ordered by id, not by kViewOptionMenuOrder: id 904 takes index 4, "speedometer", although
    // the menu lists it last.
    static constexpr const char* kSymbols[13] = {
        "rectangle.split.1x2",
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
        "pianokeys.inverse",
    };
    return id >= 900 && id <= 912 ? kSymbols[id - 900] : "";
}

std::string stringFor(const Effect& effect, const ParamSpec& spec, float value) {
    return effect.valueString(spec, value) + unitSuffix(spec.unit);
}

std::vector<double> menuValues(const ParamSpec& spec) {
    std::vector<double> values;
    const double lo = spec.min;
    const double hi = spec.max;
    // Unusable bounds give no values, which leaves the parameter's entry without a submenu.
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return values;
    // A logarithmic scale needs a positive minimum; otherwise the even steps below are used. A
    // range of 20 to 20000 gives 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000 and 20000.
    if (spec.logScale && lo > 0.0) {
        values.push_back(lo);
        // Decades 1-2-5 strictly inside the range, so neither end appears twice.
        for (int k = static_cast<int>(std::floor(std::log10(lo))); k <= 308; ++k) {
            const double d = std::pow(10.0, k);
            if (d > hi) break;
            for (const double m : {1.0, 2.0, 5.0}) {
                const double v = m * d;
                if (v > lo * 1.0001 && v < hi * 0.9999 && values.size() < kMaxValueEntries)
                    values.push_back(v);
            }
        }
        // Added outside the cap, so the maximum is offered even when the list was cut short.
        values.push_back(hi);
        return values;
    }
    // Aims at about eight steps and rounds the step up to 1, 2, 2.5, 5 or 10 times a power of ten.
    // For 0 to 100 the raw step is 12.5 and the unit 10, so the step becomes 20 and the values are
    // 0, 20, 40, 60, 80 and 100.
    double step = (hi - lo) / 8.0;
    // The lower bound keeps log10 away from zero when minimum and maximum are equal.
    const double unit = std::pow(10.0, std::floor(std::log10(std::max(step, 1e-9))));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (m * unit >= step) {
            step = m * unit;
            break;
        }
    }
    // Repeated addition gathers rounding errors; this small allowance keeps the last value from
    // being lost to them.
    const double end = hi + step * 1e-6;
    // Starts at the first multiple of the step inside the range, so ends that are not multiples
    // are left out: -24 to 24 has step 10 and gives -20, -10, 0, 10 and 20.
    for (double x = std::ceil(lo / step) * step; x <= end && values.size() < kMaxValueEntries; x += step) {
        values.push_back(x);
    }
    return values;
}

bool valueChecked(double x, float cur) {
    // The tolerance is 0.1 percent of x but at least 0.0001: an entry of 1000 accepts about 999 to
    // 1001, while an entry of 0 still accepts small float errors.
    return std::fabs(x - static_cast<double>(cur)) <= std::max(0.001 * std::fabs(x), 0.0001);
}

void addHeader(std::vector<MenuEntry>& menu, const std::string& title) {
    if (!menu.empty()) menu.push_back(separator());
    if (title.empty()) return;
    MenuEntry header;
    header.kind = MenuEntry::Kind::header;
    header.title = title;
    header.enabled = false;
    menu.push_back(std::move(header));
}

void addItems(std::vector<MenuEntry>& menu, const std::vector<Effect::MenuItem>& items,
              const std::weak_ptr<MenuTarget>& target) {
    for (const Effect::MenuItem& item : items) {
        if (item.section) {
            addHeader(menu, item.title);
            // A section's children go into the same list as its header, so sections do not nest
            // visually.
            addItems(menu, item.items, target);
            // Sets the section apart from items after it. Next to another section this doubles the
            // separator, which tidySeparators later removes.
            if (!menu.empty()) menu.push_back(separator());
            continue;
        }
        MenuEntry entry;
        entry.title = item.title;
        if (item.items.empty()) {
            // Copied because the item list may be gone when the user chooses; openContextMenu's
            // list is a local variable.
            std::function<void()> action = item.action;
            entry.action = guarded(target, [action](MenuTarget&) {
                if (action) action();
            });
        } else {
            addItems(entry.submenu, item.items, target);
            // A submenu whose items left nothing keeps one disabled line, so the parent still opens.
            if (entry.submenu.empty()) entry.enabled = false;
        }
        entry.checked = item.checked;
        // Both conditions count: a parent left without entries stays disabled even if its item is
        // enabled.
        entry.enabled = entry.enabled && item.enabled;
        entry.symbol = item.symbol;
        entry.destructive = item.destructive;
        menu.push_back(std::move(entry));
    }
    dropSeparatorsAtEnd(menu);
}

void tidySeparators(std::vector<MenuEntry>& menu) {
    std::vector<MenuEntry> kept;
    kept.reserve(menu.size());
    for (MenuEntry& entry : menu) {
        // Dropping a separator at the start or after another one leaves the first of each run;
        // those at the end go after the loop.
        if (entry.kind == MenuEntry::Kind::separator &&
            (kept.empty() || kept.back().kind == MenuEntry::Kind::separator)) {
            continue;
        }
        // The submenu has to be tidied before the entry is moved away.
        tidySeparators(entry.submenu);
        kept.push_back(std::move(entry));
    }
    dropSeparatorsAtEnd(kept);
    menu = std::move(kept);
}

MenuEntry menuItemFor(const Effect& effect, const ParamSpec& spec, float cur,
                      const std::weak_ptr<MenuTarget>& target) {
    const std::uint32_t id = spec.id;
    // The order of the cases matters: a reset parameter that is also an on/off one must be caught
    // here, or it would show as a toggle with a check mark.
    if (endsWithReset(spec.key)) {
        MenuEntry entry = toggleEntry(spec, cur, target);
        entry.checked = false;
        entry.symbol = "arrow.counterclockwise";
        return entry;
    }
    const bool offOn = spec.items.size() == 2 && spec.items[0] == "Off" && spec.items[1] == "On";
    if (offOn || spec.unit == kUnitBoolean) return toggleEntry(spec, cur, target);

    MenuEntry parent;
    parent.title = spec.name;
    if (!spec.items.empty()) {
        // Items count from the parameter's minimum: with minimum 1 and a current value of 2 the
        // index is 1, and that entry writes 2 again. Outside the list the index is -1, so nothing
        // is checked and no subtitle is set.
        const long checked = indexOf(static_cast<double>(cur) - spec.min, spec.items.size());
        for (std::size_t i = 0; i < spec.items.size(); ++i) {
            const float v = spec.min + static_cast<float>(i);
            MenuEntry entry =
                actionEntry(spec.items[i], guarded(target, [id, v](MenuTarget& t) { t.writeParam(id, v); }));
            entry.checked = static_cast<long>(i) == checked;
            parent.submenu.push_back(std::move(entry));
        }
        if (checked >= 0) parent.subtitle = spec.items[static_cast<std::size_t>(checked)];
        return parent;
    }
    for (const double x : menuValues(spec)) {
        const auto v = static_cast<float>(x);
        MenuEntry entry = actionEntry(stringFor(effect, spec, v),
                                      guarded(target, [id, v](MenuTarget& t) { t.writeParam(id, v); }));
        entry.checked = valueChecked(x, cur);
        parent.submenu.push_back(std::move(entry));
    }
    // Shows the actual value even when it lies between the offered ones and no entry is checked.
    parent.subtitle = stringFor(effect, spec, cur);
    return parent;
}

MenuEntry viewItemFor(const ParamSpec& spec, float cur, const std::weak_ptr<MenuTarget>& target) {
    MenuEntry entry;
    if (spec.items.empty()) {
        entry = toggleEntry(spec, cur, target);
    } else {
        const std::uint32_t id = spec.id;
        entry.title = spec.name;
        // Unlike in menuItemFor, choices count from 0 and the minimum plays no part: a value of 2
        // checks the third item.
        const long checked = indexOf(cur, spec.items.size());
        for (std::size_t i = 0; i < spec.items.size(); ++i) {
            const auto v = static_cast<float>(i);
            MenuEntry choice =
                actionEntry(spec.items[i], guarded(target, [id, v](MenuTarget& t) { t.writeParam(id, v); }));
            choice.checked = static_cast<long>(i) == checked;
            entry.submenu.push_back(std::move(choice));
        }
        if (checked >= 0) entry.subtitle = spec.items[static_cast<std::size_t>(checked)];
    }
    // Must follow both branches, because the toggle branch replaces the whole entry.
    entry.symbol = viewOptionSymbol(spec.id);
    return entry;
}

Menu contextMenu(const std::vector<Effect::MenuItem>& items, const std::weak_ptr<MenuTarget>& target) {
    Menu menu;
    addItems(menu.entries, items, target);
    tidySeparators(menu.entries);
    return menu;
}

Menu anchorMenu(const std::string& name, std::int32_t selected, const std::vector<std::string>& choices,
                const std::weak_ptr<MenuTarget>& target) {
    Menu menu;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const int index = static_cast<int>(i);
        MenuEntry entry = actionEntry(
            choices[i], guarded(target, [name, index](MenuTarget& t) { t.chooseAnchor(name, index); }));
        entry.checked = index == selected;
        menu.entries.push_back(std::move(entry));
    }
    // The sign is tested before the cast, which would turn -1 into a huge index. A selection
    // outside the choices leaves the menu unpositioned.
    if (selected >= 0 && static_cast<std::size_t>(selected) < choices.size()) menu.positioned = selected;
    return menu;
}

Menu presetMenu(const Effect& effect, const desktop::PresetInfo& current,
                const std::vector<UserPresetEntry>& userPresets, const std::shared_ptr<MenuTarget>& target) {
    Menu menu;
    std::vector<MenuEntry>& entries = menu.entries;
    // Actions get this weak reference; the strong one serves just for reading values while the
    // menu is built.
    const std::weak_ptr<MenuTarget> weak = target;
    auto mirrored = [&target](std::uint32_t id) {
        return target != nullptr ? target->mirroredValue(id) : 0.0f;
    };

    addHeader(entries, "Factory Presets");
    for (std::size_t i = 0; i < effect.presets.size(); ++i) {
        const int index = static_cast<int>(i);
        MenuEntry entry = actionEntry(
            effect.presets[i].name, guarded(weak, [index](MenuTarget& t) { t.selectFactoryPreset(index); }));
        // Number and name must both match, so a current preset that shares an index but has
        // another name is not checked.
        entry.checked = current.number == index && current.name == effect.presets[i].name;
        entries.push_back(std::move(entry));
    }

    if (!userPresets.empty()) {
        addHeader(entries, "User Presets");
        for (std::size_t k = 0; k < userPresets.size(); ++k) {
            // User presets count down from -1, so the first file is -1 and the second -2, and they
            // cannot collide with factory indices, which start at 0. The numbers follow the order
            // of the list and shift when files are added or removed.
            const std::int32_t number = -1 - static_cast<std::int32_t>(k);
            const std::string file = userPresets[k].file;
            MenuEntry entry = actionEntry(userPresets[k].name, guarded(weak, [file, number](MenuTarget& t) {
                                              t.applyUserPresetAt(file, number);
                                          }));
            entry.checked = current.number == number && current.name == userPresets[k].name;
            entries.push_back(std::move(entry));
        }
    }

    entries.push_back(separator());
    MenuEntry save = actionEntry("Save Preset\u2026", guarded(weak, [](MenuTarget& t) { t.askToSave(); }));
    save.symbol = "square.and.arrow.down";
    entries.push_back(std::move(save));

    if (!userPresets.empty()) {
        MenuEntry remove;
        remove.title = "Delete Preset";
        remove.symbol = "trash";
        for (const UserPresetEntry& preset : userPresets) {
            const std::string file = preset.file;
            remove.submenu.push_back(
                actionEntry(preset.name, guarded(weak, [file](MenuTarget& t) { t.askToDelete(file); })));
        }
        entries.push_back(std::move(remove));
    }

    // View options are left out here because they get their own section at the end.
    auto listed = [](const ParamSpec& spec) { return !spec.group.empty() && !spec.view && spec.inMenu; };
    // Groups appear in the order of their first parameter, and scattered members are gathered:
    // parameters in groups A, B, A give A with two entries, then B with one.
    std::vector<std::string> groups;
    for (const ParamSpec& spec : effect.params) {
        if (listed(spec) && std::find(groups.begin(), groups.end(), spec.group) == groups.end()) {
            groups.push_back(spec.group);
        }
    }
    for (const std::string& group : groups) {
        addHeader(entries, group);
        for (const ParamSpec& spec : effect.params) {
            if (listed(spec) && spec.group == group) {
                entries.push_back(menuItemFor(effect, spec, mirrored(spec.id), weak));
            }
        }
    }

    bool viewHeader = false;
    for (const std::uint32_t id : kViewOptionMenuOrder) {
        const ParamSpec* spec = effect.param(id);
        if (spec == nullptr) continue;
        // The header waits for the first option the effect really has, so an effect without any
        // gets no empty View section.
        if (!viewHeader) {
            addHeader(entries, "View");
            viewHeader = true;
        }
        entries.push_back(viewItemFor(*spec, mirrored(id), weak));
    }
    tidySeparators(entries);
    return menu;
}

} // namespace quarnel::hostview
