#pragma once

// The editor's way back to the effect and the host in an LV2 UI. Edits go to the host as plain values
// through the UI's write function, on the control port of the parameter; gestures become ui:touch grabs
// where the host offers them. What the editor shows of a port comes from the host (port_event), as in any
// LV2 UI, so automation and the host's own controls move it; settings that live only in the saved state
// (the view options) are the effect's and are set on it directly. The editor's own edits of ports are set
// on the effect too, as they go to the host: the effect then follows the editor even in a host that runs no
// blocks meanwhile. A port the host sets without a port_event shows once the effect has played it.

#include "desktop/view_host.h"
#include "lv2/plugin.h"
#include "lv2/ports.h"

#include <cstdint>
#include <lv2/ui/ui.h>
#include <set>
#include <vector>

namespace quarnel::lv2::ui {

class LV2ViewHost final : public desktop::ViewHost {
public:
    // [main thread] Over the running effect and its port list; `touch` may be null. `instance`, the plug-in
    // instance running the effect, hears of the editor's edits of state that no port carries (it tells the
    // host) and of the ports it set on the effect (it takes their values again); may be null.
    LV2ViewHost(desktop::Effect& effect, const std::vector<PortInfo>& ports, LV2UI_Write_Function write,
                LV2UI_Controller controller, const LV2UI_Touch* touch, Plugin* instance = nullptr);

    bool alive() const override;                              // [main thread]
    desktop::Effect* effect() override;                       // [main thread]
    float value(std::uint32_t id) override;                   // [main thread]
    void beginEdit(std::uint32_t id) override;                // [main thread]
    void performEdit(std::uint32_t id, float plain) override; // [main thread]
    void endEdit(std::uint32_t id) override;                  // [main thread]
    void selectFactoryPreset(int index) override;             // [main thread]
    void applyUserPreset(const desktop::ParamValues& values,
                         const desktop::PresetInfo& info) override; // [main thread]
    void stateEdited() override;                                    // [main thread]

    // [main thread] The host reports a port's value; true when it is a parameter's, which then shows it.
    // Values that are not numbers are ignored; others are held to the parameter's range.
    bool portEvent(std::uint32_t port, float value);
    // [main thread] The control port of a parameter, or -1 for ids without one.
    std::int64_t portOf(std::uint32_t id) const;
    // [main thread] The UI goes: every open grab is released and nothing reaches the host afterwards.
    void close();
    // [main thread] Ports grabbed through ui:touch and not yet released.
    const std::set<std::uint32_t>& grabbed() const { return grabbed_; }

private:
    void presetEdit(std::uint32_t id, float plain);
    void touch(std::uint32_t port, bool grabbed);

    desktop::Effect* effect_;
    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    const LV2UI_Touch* touch_;
    Plugin* instance_;
    std::vector<std::int64_t> portOfId_;  // by parameter id; -1 without a port
    std::vector<std::uint32_t> idOfPort_; // by port index; kNoId without a parameter
    std::vector<float> shown_;            // by parameter id: the port's value as the host last said
    std::vector<float> played_;           // by parameter id: the effect's value when last looked at
    std::set<std::uint32_t> grabbed_;
    bool closed_ = false;

    static constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
};

} // namespace quarnel::lv2::ui
