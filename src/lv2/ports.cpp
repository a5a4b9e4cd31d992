/*
 * Builds the port list in one pass over the effect's parameter table, between six fixed ports and
 * three closing ones. A port's index is the list's size when it is added, so the order of the
 * calls is the numbering, and the fixed head must agree with the constants in ports.h. The helpers
 * decide which parameters get a port and which values snap.
 */
#include "lv2/ports.h"

#include <cmath>

namespace quarnel::lv2 {

bool isPortParameter(const desktop::ParamSpec& spec) noexcept {
    return !spec.view;
}

bool isStepped(const desktop::ParamSpec& spec) noexcept {
    return spec.items.size() >= 2 || (spec.items.empty() && spec.unit == 2);
}

float steppedValue(const desktop::ParamSpec& spec, float plain) noexcept {
    if (!isStepped(spec) || !std::isfinite(plain)) return plain;
    // Steps count from the minimum, so the grid starts there: min 1 and 2.6 give 1 + round(1.6) =
    // 3. The range is not clamped.
    return spec.min + std::round(plain - spec.min);
}

std::vector<PortInfo> portLayout(const desktop::Effect& effect) {
    std::vector<PortInfo> ports;
    auto add = [&ports](PortKind kind, const char* symbol, const char* name, int channel) {
        PortInfo p;
        p.index = static_cast<std::uint32_t>(ports.size());
        p.kind = kind;
        p.symbol = symbol;
        p.name = name;
        p.channel = channel;
        ports.push_back(std::move(p));
    };
    add(PortKind::AudioIn, "in_l", "Input L", 0);
    add(PortKind::AudioIn, "in_r", "Input R", 1);
    add(PortKind::AudioOut, "out_l", "Output L", 0);
    add(PortKind::AudioOut, "out_r", "Output R", 1);
    add(PortKind::Events, "events", "MIDI In", 0);
    add(PortKind::Transport, "transport", "Transport", 0);
    for (const desktop::ParamSpec& spec : effect.params) {
        if (!isPortParameter(spec)) continue;
        PortInfo p;
        p.index = static_cast<std::uint32_t>(ports.size());
        p.kind = PortKind::Parameter;
        p.symbol = spec.key;
        p.name = spec.name;
        // Points into effect.params, so the list must not outlive it.
        p.spec = &spec;
        ports.push_back(std::move(p));
    }
    add(PortKind::Enabled, "enabled", "Enabled", 0);
    add(PortKind::Latency, "latency", "Latency", 0);
    add(PortKind::Notify, "notify", "Notifications", 0);
    return ports;
}

} // namespace quarnel::lv2
