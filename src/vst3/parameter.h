#pragma once

// A host parameter bound to one of the effect's parameter specs. The host's value-to-text and
// text-to-value requests are answered by the spec and the effect's own formatting, so the host shows
// exactly the text that the editor shows.

#include "desktop/effect.h"
#include "vst3/sdk/parameters.h"

namespace quarnel::plugins {

class QNParameter : public vst3::Parameter {
public:
    // [main thread] Neither pointer is owned: the spec lives in the effect's list and the effect in the
    // component, both for the component's lifetime. The id, the default and the initial value come from
    // the spec (precision 2); the component fills the rest of the info.
    QNParameter(const desktop::ParamSpec* spec, const desktop::Effect* effect);
    ~QNParameter() override; // [main thread]

    // [main thread] The effect's text for the value, cut to 127 UTF-16 units; empty when it cannot be
    // converted.
    void toString(vst3::ParamValue normalized, vst3::String128 text) const override;
    // [main thread] A list entry (ASCII case ignored), then "On"/"Off", then a leading decimal number in
    // the parameter's own unit. False, with `normalized` untouched, when none of them matches.
    bool fromString(const vst3::TChar* text, vst3::ParamValue& normalized) const override;
    // [main thread]
    vst3::ParamValue toPlain(vst3::ParamValue normalized) const override;
    // [main thread]
    vst3::ParamValue toNormalized(vst3::ParamValue plain) const override;

    const desktop::ParamSpec* spec() const noexcept { return spec_; }  // [main thread]
    const desktop::Effect* effect() const noexcept { return effect_; } // [main thread]

private:
    const desktop::ParamSpec* spec_;
    const desktop::Effect* effect_;
};

} // namespace quarnel::plugins
