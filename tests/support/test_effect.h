#pragma once

// An effect with no sound and no editor: every operation the base leaves open answers neutrally, so a test
// effect overrides only what it observes (a value reaching the sound processing, a call order, a latency).

#include "desktop/effect.h"

namespace undula::testing {

class StubEffect : public quarnel::desktop::Effect {
public:
    // folder names the preset folder, so two test effects never share one.
    explicit StubEffect(const char* folder) : folder_(folder) {}

    int viewKind() const override { return 0; }
    void prepare(double, int, int) override {}
    void reset() override {}
    void setBypass(bool) override {}
    bool bypass() const override { return false; }
    int latencySamples() const override { return 0; }
    double sampleRate() const override { return 48000.0; }
    void process(const float* const*, float* const*, int, int) noexcept override {}
    const char* presetFolder() const override { return folder_; }
    void* createPanel() override { return nullptr; }
    void destroyPanel(void*) override {}
    bool pollMeters(QNPanelMeter&) override { return false; }
    bool drawPanel(void*, NVGcontext*, float, float, const QNPanelInput*, const QNPanelCallbacks*,
                   const QNPanelMeter*) override {
        return false;
    }
    void dspSet(unsigned, float) noexcept override {}
    void dspRamp(unsigned, float, unsigned) noexcept override {}

private:
    const char* folder_;
};

} // namespace undula::testing
