#pragma once

// A menu target that records what the chosen entries asked for, and helpers to find entries by title.

#include "hostview/menu_model.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace undula::testing {

class RecordingTarget : public quarnel::hostview::MenuTarget {
public:
    bool alive = true;
    std::array<float, 4096> values{};
    std::vector<std::pair<std::uint32_t, float>> writes;
    std::vector<std::string> calls; // "factory 2", "user /x.qnpreset -1", "save", "delete /x", "anchor n 3"
    int actionsDone = 0;

    bool hostAlive() const override { return alive; }
    float mirroredValue(std::uint32_t id) const override { return id < values.size() ? values[id] : 0.0f; }
    void writeParam(std::uint32_t id, float value) override { writes.emplace_back(id, value); }
    void selectFactoryPreset(int index) override { calls.push_back("factory " + std::to_string(index)); }
    void applyUserPresetAt(const std::string& file, std::int32_t number) override {
        calls.push_back("user " + file + " " + std::to_string(number));
    }
    void askToSave() override { calls.push_back("save"); }
    void askToDelete(const std::string& file) override { calls.push_back("delete " + file); }
    void chooseAnchor(const std::string& name, int entry) override {
        calls.push_back("anchor " + name + " " + std::to_string(entry));
    }
    void menuActionDone() override { ++actionsDone; }
};

// The first entry with this title among the entries (not in submenus), or null.
inline const quarnel::hostview::MenuEntry*
entryTitled(const std::vector<quarnel::hostview::MenuEntry>& entries, const std::string& title) {
    for (const auto& entry : entries) {
        if (entry.kind == quarnel::hostview::MenuEntry::Kind::item && entry.title == title) return &entry;
    }
    return nullptr;
}

// The menu written as one line per entry: "-" separators, "# Title" headers, "Title" items with "[x]"
// when checked, "(off)" when disabled, "!" when destructive, "> " and an indented submenu.
inline void describe(const std::vector<quarnel::hostview::MenuEntry>& entries, std::vector<std::string>& out,
                     const std::string& indent = "") {
    using Kind = quarnel::hostview::MenuEntry::Kind;
    for (const auto& entry : entries) {
        if (entry.kind == Kind::separator) {
            out.push_back(indent + "-");
            continue;
        }
        if (entry.kind == Kind::header) {
            out.push_back(indent + "# " + entry.title);
            continue;
        }
        std::string line = indent + (entry.hasSubmenu() ? "> " : "") + entry.title;
        if (entry.checked) line += " [x]";
        if (!entry.enabled) line += " (off)";
        if (entry.destructive) line += " !";
        out.push_back(line);
        describe(entry.submenu, out, indent + "  ");
    }
}

inline std::vector<std::string> describe(const std::vector<quarnel::hostview::MenuEntry>& entries) {
    std::vector<std::string> out;
    describe(entries, out);
    return out;
}

} // namespace undula::testing
