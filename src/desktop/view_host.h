#pragma once

// The editor's only way back to the effect and the host: the plug-in format's editor view makes one and
// hands it to the host view, which holds it by shared ownership. Once the component behind it is gone,
// alive() turns false and nothing else may be called.

#include "desktop/effect.h"

#include <cstdint>

namespace quarnel::desktop {

class ViewHost {
public:
    virtual ~ViewHost() = default;

    // [main thread] false once the component behind it is gone
    virtual bool alive() const = 0;
    // [main thread] the effect the editor shows
    virtual Effect* effect() = 0;
    // [main thread] the parameter's current plain value
    virtual float value(std::uint32_t id) = 0;
    // [main thread] opens a host edit gesture
    virtual void beginEdit(std::uint32_t id) = 0;
    // [main thread] sets the parameter to a plain value and reports it to the host
    virtual void performEdit(std::uint32_t id, float plain) = 0;
    // [main thread] closes the gesture
    virtual void endEdit(std::uint32_t id) = 0;
    // [main thread] applies factory preset `index` through host edits and makes it the current preset
    virtual void selectFactoryPreset(int index) = 0;
    // [main thread] applies the (id, plain value) pairs through host edits, then makes `info` current
    virtual void applyUserPreset(const ParamValues& values, const PresetInfo& info) = 0;
    // [main thread] the saved state changed besides the parameters (a curve edit): tells the host its
    // project has changed, as a parameter edit does
    virtual void stateEdited() = 0;
};

} // namespace quarnel::desktop
