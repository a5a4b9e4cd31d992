#pragma once

// A host parameter bound to one of the effect's parameter specs. The host's value-to-text and
// text-to-value requests are answered by the spec and the effect's own formatting, so the host shows
// exactly the text that the editor shows.

#include "desktop/effect.h"
#include "vst3/sdk/parameters.h"

#include <algorithm>
#include <cmath>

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

// What the audio thread needs of one of the effect's parameters to apply the host's normalized values,
// worked out once on the main thread: its ParamSpec, whether a change may move the latency, and, for a
// continuous linear range, the conversion to plain as one multiply-add instead of toPlain's walk through
// the kinds of range.
struct AutomationTarget {
    const desktop::ParamSpec* spec = nullptr;
    bool affectsLatency = false;
    bool linear = false;
    // Linear only: plain = low + span * normalized, clamped to [low, high] (low < high).
    double low = 0.0;
    double span = 0.0;
    double high = 0.0;

    // [main thread]
    static AutomationTarget of(const desktop::ParamSpec& spec, bool affectsLatency) noexcept;

    // [audio thread] ParamSpec::toPlain(normalized), bit for bit
    float plain(double normalized) const noexcept {
        return linear ? linearPlain(normalized) : spec->toPlain(normalized);
    }
    // [audio thread] the same for a linear range, where the result is inside [min, max] too, so the
    // effect's own clamp would change nothing
    float linearPlain(double normalized) const noexcept {
        // toPlain's steps, in its order, so that the rounding is the same.
        const double n = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
        const double value = low + span * n;
        return static_cast<float>(value < low ? low : (high < value ? high : value));
    }
};

// [any thread] The one rule for the bypass switch, shared by its text and by the component: a normalized
// value of 0.5 and above is on.
constexpr bool bypassIsOn(double normalized) noexcept {
    return normalized >= 0.5;
}

// The host's bypass switch (no spec in the effect): "On" and "Off" by the same rule that the component
// bypasses by, and those texts read back.
class BypassParameter : public vst3::Parameter {
public:
    // [main thread] Title "Bypass", one step, default off, automatable and flagged as the bypass.
    BypassParameter(vst3::ParamID id, vst3::UnitID unit);
    ~BypassParameter() override; // [main thread]

    // [main thread] "On" when bypassIsOn, else "Off".
    void toString(vst3::ParamValue normalized, vst3::String128 text) const override;
    // [main thread] "On"/"Off" in any case (spaces at either end dropped), else a leading number as the
    // normalized value. False, with `normalized` untouched, when neither matches.
    bool fromString(const vst3::TChar* text, vst3::ParamValue& normalized) const override;
};

} // namespace quarnel::plugins
