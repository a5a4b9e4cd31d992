#pragma once

// The volume shaper as an Effect: the thirteen kernel parameters plus three editor settings, the factory
// presets, the custom curve with its edit path from the editor to the kernel, MIDI (also tracked for the
// editor's beat grid), meters for the editor and the custom curve's share of the saved state.

#include "desktop/effect.h"
#include "desktop/midi_clock_tracker.h"
#include "shaper/curve.h"
#include "shaper/kernel.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quarnel::desktop {

class ShaperEffect final : public Effect {
public:
    // Monotonic seconds; injectable so that meter ageing can be tested without waiting.
    using Clock = double (*)();

    static constexpr int kDisplayColumns = 512;
    static constexpr unsigned kCurveParam = 8;

    // [main thread]
    ShaperEffect();
    // [main thread] clock: null selects the system's monotonic clock
    explicit ShaperEffect(Clock clock);
    ~ShaperEffect() override;

    // [any thread]
    std::string valueString(const ParamSpec& spec, float plain) const override;
    // [any thread]
    int viewKind() const override { return -1; }
    // [main thread]
    void prepare(double sampleRate, int channels, int maxBlock) override;
    // [main thread]
    void reset() override;
    // [any thread]
    void setBypass(bool on) override;
    // [any thread]
    bool bypass() const override;
    // [any thread]
    int latencySamples() const override { return 0; }
    // [any thread]
    double sampleRate() const override;
    // [audio thread] null buffers and empty blocks are ignored
    void process(const float* const* in, float* const* out, int channels, int frames) noexcept override;
    // [audio thread]
    void hostTiming(bool valid, double quarterNotes, double tempo, bool playing) noexcept override;
    // [audio thread] the kernel's timing and parameters are independent, so both reach it in one call
    void processWithTiming(const BlockTiming* timing, const float* const* in, float* const* out, int channels,
                           int frames) noexcept override;
    // [main thread] false also drops the presets that need MIDI, for good
    void setReceivesMIDI(bool on) override;
    // [any thread]
    bool wantsMIDI() const override { return true; }
    // [audio thread] notes, clock, start, continue, stop and song position; the clock also feeds slot 1
    void midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
              double hostSeconds) noexcept override;
    // [any thread]
    const char* presetFolder() const override { return "Undula"; }
    // [main thread] null without an installed panel
    void* createPanel() override;
    // [main thread]
    void destroyPanel(void* panel) override;
    // [main thread] the argument is not used; the meters travel in the shaper frame record
    bool pollMeters(QNPanelMeter& meter) override;
    // [main thread]
    bool drawPanel(void* panel, NVGcontext* vg, float width, float height, const QNPanelInput* input,
                   const QNPanelCallbacks* callbacks, const QNPanelMeter* meter) override;
    // [main thread] the custom curve under "QuarnelCurve"
    void writeExtraState(platform::plist::Dictionary* dictionary) const override;
    // [main thread] a valid "QuarnelCurve" replaces the custom curve; "curve" and the edits stay
    void readExtraState(const platform::plist::Dictionary* dictionary, bool preset) override;
    // [main thread]
    void takeEdits(ParamValues& out) override;
    // [main thread] true once after setCustomCurve
    bool takeStateEdited() override;
    // [main thread] the actions run later, on the main thread, against the curve as it is then
    bool contextMenu(float x, float y, std::vector<MenuItem>& items) override;
    // [any thread] a change of "curve" to a factory shape copies it into the custom curve
    void dspSet(unsigned id, float plain) noexcept override;
    // [audio thread]
    void dspRamp(unsigned id, float plain, unsigned samples) noexcept override;
    // [audio thread]
    void dspSetOnAudioThread(unsigned id, float plain) noexcept override;

    // [any thread] renders the curve and publishes the table to the kernel; publishes never overlap
    void pushCurve(const QNShaperCurve& curve);
    // [main thread] the single entry for every edit of the custom curve
    void setCustomCurve(QNShaperCurve curve);

    // [any thread] a copy of the custom curve
    QNShaperCurve customCurve() const;
    // [any thread] the factory shape the kernel plays, or else the custom curve
    QNShaperCurve editedCurve() const;
    // [any thread]
    bool receivesMIDI() const noexcept;
    // [any thread] the kernel the effect forwards to
    const shaper::Kernel& kernel() const noexcept { return kernel_; }

private:
    void addView(std::uint32_t id, const char* key, const char* name, std::vector<std::string> items);
    void appendEdit(std::uint32_t id, float plain);
    void storeAndPush(const QNShaperCurve& curve, bool fromEdit);
    void storeAndPush(const QNShaperCurve& curve, const float* table, bool fromEdit);
    double now() const;

    shaper::Kernel kernel_;
    Clock clock_;

    // The factory shapes and their tables, built once: building a shape sorts its points, which may
    // allocate, and the audio thread copies a shape whenever "curve" selects one.
    std::array<QNShaperCurve, shaper::kCurveShapeCount> factoryCurves_{};
    std::array<shaper::CurveTable, shaper::kCurveShapeCount> factoryTables_{};

    // Guards the custom curve and the pending edits; held only for copies.
    mutable std::mutex curveMutex_;
    QNShaperCurve customCurve_{};
    ParamValues pendingEdits_;
    // An edit of the custom curve not yet reported to the host.
    std::atomic<bool> curveEdited_{false};

    // The kernel's table exchange takes one publisher at a time; the audio thread publishes only when
    // "curve" changes to a factory shape.
    std::mutex publishMutex_;

    std::atomic<int> lastCurveId_{1};
    // Panels made and not yet destroyed; the taps' watcher count in the kernel follows the same calls, and
    // Effect::watched follows whether it is above 0.
    std::atomic<int> panels_{0};
    std::atomic<bool> receivesMidi_{true};

    // Audio thread only.
    MidiClockTracker clockTracker_;

    // Main thread only.
    shaper::Kernel::Meters snapshot_{};
    std::array<float, 4> heldPeak_{};
    std::array<float, 4> heldMidSidePeak_{};
    double lastAudioTime_ = -1.0;
    std::array<std::array<float, kDisplayColumns>, 5> display_{};
    void* lastPanel_ = nullptr;
};

// [main thread] the system's one effect
std::unique_ptr<Effect> createEffect();

} // namespace quarnel::desktop
