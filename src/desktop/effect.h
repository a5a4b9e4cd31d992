#pragma once

// The plug-in-format-neutral model of an effect: parameter descriptions and their live values, factory
// presets, the current preset, value texts, and the virtual interface through which the plug-in adapter,
// the native host view and the saved-state code drive an effect without knowing which one it is.

#include "panels/records/panel_records.h"
#include "shaper/host_timing.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct NVGcontext; // the effect model never draws; it only hands the renderer through to its panel

namespace quarnel::platform::plist {
class Dictionary;
} // namespace quarnel::platform::plist

namespace quarnel::desktop {

// (parameter id, plain value) pairs: preset contents, pending host edits, panel actions.
using ParamValues = std::vector<std::pair<std::uint32_t, float>>;

// One parameter's description. Plain values travel everywhere inside the system; only the host side
// converts to its 0-1 range through toNormalized/toPlain.
struct ParamSpec {
    std::uint32_t id = 0;
    std::string key;   // a key ending in "Reset" marks a momentary action that presets skip
    std::string name;  // the host's title
    std::string group; // "" = no group
    std::int32_t unit = 0;
    float min = 0.0f;
    float max = 1.0f;
    float def = 0.0f;
    std::vector<std::string> items; // entry i stands for plain value min + i
    bool logScale = false;
    bool saved = true;
    bool view = false; // editor setting only: never reaches the sound processing, never in presets
    bool inMenu = true;

    // [any thread]
    double toNormalized(float plain) const noexcept;
    // [any thread]
    float toPlain(double normalized) const noexcept;
    // [any thread] whether toPlain is the straight line from min to max: no list of two or more entries,
    // no on/off, no usable log scale, and a range the right way round
    bool linear() const noexcept;
};

// One factory preset; a parameter it does not name takes its default.
struct PresetSpec {
    std::string name;
    ParamValues values;
};

// The current preset: factory presets count from 0 in menu order, user presets are negative.
struct PresetInfo {
    std::int32_t number = 0;
    std::string name;
};

// One block's host timing, hostTiming's four values: the kernel's own record, which the shaper hands on
// as it comes.
using BlockTiming = shaper::HostTiming;

// Which pointer gestures the editor wants from the native view.
struct InputRules {
    float tolerance = 12.0f; // points within which two presses count as a double click
    bool longPress = false;
    bool pinch = false;
};

class Effect {
public:
    // One entry of a native context menu.
    struct MenuItem {
        std::string title;
        std::string symbol; // system symbol image beside the text; "" = none
        bool checked = false;
        bool enabled = true;
        bool destructive = false;
        bool section = false;         // a titled group: items follow inline under a header, then a separator
        std::vector<MenuItem> items;  // a submenu, or a section's entries
        std::function<void()> action; // run on the main thread when the entry is chosen
    };

    static constexpr unsigned kMaxParams = 4096;

    Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    // --- non-virtual operations ---

    // [any thread] null for an id above 4095 or one that is not registered; inline, as every parameter
    // change on the audio thread looks its spec up
    const ParamSpec* param(unsigned id) const noexcept {
        const std::int32_t at = paramIndex(id);
        return at < 0 ? nullptr : &params[static_cast<std::size_t>(at)];
    }
    // [any thread] where param(id) sits in params, or -1: for tables kept beside params
    std::int32_t paramIndex(unsigned id) const noexcept { return id < kMaxParams ? index_[id] : -1; }
    // [main thread] only while the effect is being built
    void addParam(ParamSpec spec);
    // [any thread] 0 for an id above 4095
    float value(unsigned id) const noexcept;
    // [any thread] clamps, stores and forwards to the sound processing; true when the latency may change
    bool setValue(unsigned id, float plain) noexcept;
    // [any thread] the same for a ParamSpec that param() returned, without looking it up again
    bool setValue(const ParamSpec& spec, float plain) noexcept;
    // [audio thread] setValue's clamp and store for a change the audio thread applies itself between its
    // own process calls, handed on through dspSetOnAudioThread; the latency question is the caller's
    // (affectsLatency). Inline: adapters call it for every automation point.
    void setValueOnAudioThread(const ParamSpec& spec, float plain) noexcept {
        float clamped = plain;
        if (std::isnan(clamped)) clamped = spec.def; // as setValue
        if (clamped < spec.min) clamped = spec.min;
        if (clamped > spec.max) clamped = spec.max;
        setInRangeValueOnAudioThread(spec, clamped);
    }
    // [audio thread] the same for a value the caller's conversion already put inside [min, max]
    void setInRangeValueOnAudioThread(const ParamSpec& spec, float value) noexcept {
        // Relaxed: as setValue.
        values_[spec.id].store(value, std::memory_order_relaxed);
        if (!spec.view) dspSetOnAudioThread(spec.id, value);
    }
    // [any thread] ordinary groups first, then those of view options, each in order of first appearance
    std::vector<std::string> groups() const;
    // [any thread]
    PresetInfo currentPreset() const;
    // [any thread]
    void setCurrentPreset(PresetInfo preset);

    // [any thread] splits at every comma, keeping empty pieces; null or "" gives nothing
    static std::vector<std::string> splitList(const char* text);
    // [any thread] "%", "s", "Hz", "dB", "ms" or ""
    static const char* unitLabel(int unit) noexcept;

    // [audio thread] whether a panel of the effect exists: the only reader of the host beat slot, which
    // adapters publish only while this holds. True unless the effect tracks its panels (setWatched). A
    // flag rather than a virtual question, as every block asks it.
    bool watched() const noexcept {
        // Relaxed: a change is seen at most a block late; the slot it guards has its own sequence.
        return watched_.load(std::memory_order_relaxed);
    }

    // --- virtual operations, in virtual-table order ---

    virtual ~Effect();
    // [any thread]
    virtual std::string valueString(const ParamSpec& spec, float plain) const;
    // [any thread]
    virtual int viewKind() const = 0;
    // [main thread] every non-view, non-"Reset" parameter with the preset's value or its default
    virtual ParamValues presetValues(int index) const;
    // [main thread]
    virtual void prepare(double sampleRate, int channels, int maxBlock) = 0;
    // [main thread]
    virtual void reset() = 0;
    // [any thread]
    virtual void setBypass(bool on) = 0;
    // [any thread]
    virtual bool bypass() const = 0;
    // [any thread]
    virtual int latencySamples() const = 0;
    // [any thread]
    virtual double sampleRate() const = 0;
    // [audio thread]
    virtual void process(const float* const* in, float* const* out, int channels, int frames) noexcept = 0;
    // [audio thread] once per block, before process
    virtual void hostTiming(bool valid, double quarterNotes, double tempo, bool playing) noexcept;
    // [audio thread] a block's first slice with the block's timing, if the host gave one (null: none):
    // hostTiming, then process. Adapters hand the timing on this way after the events at the block's
    // first frame, so an effect whose timing and parameters do not depend on each other takes the block
    // in one call.
    virtual void processWithTiming(const BlockTiming* timing, const float* const* in, float* const* out,
                                   int channels, int frames) noexcept;
    // [main thread]
    virtual void setReceivesMIDI(bool on);
    // [any thread]
    virtual bool wantsMIDI() const;
    // [audio thread] hostSeconds: monotonic time at which the adapter applied the event
    virtual void midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                      double hostSeconds) noexcept;
    // [any thread] folder name for the user's presets
    virtual const char* presetFolder() const = 0;
    // [main thread] an opaque panel object, or null
    virtual void* createPanel() = 0;
    // [main thread]
    virtual void destroyPanel(void* panel) = 0;
    // [main thread] true when audio was processed since the previous call
    virtual bool pollMeters(QNPanelMeter& meter) = 0;
    // [main thread] a hook to adjust the records before a frame is drawn
    virtual void willDraw(QNPanelCallbacks& callbacks, QNPanelMeter& meter);
    // [main thread] true when the panel wants another frame soon
    virtual bool drawPanel(void* panel, NVGcontext* vg, float width, float height, const QNPanelInput* input,
                           const QNPanelCallbacks* callbacks, const QNPanelMeter* meter) = 0;
    // [main thread] false: the host's own value is used
    virtual bool panelValue(unsigned id, float& out) const;
    // [main thread]
    virtual bool panelAction(unsigned id, int phase, ParamValues& edits);
    // [main thread] adds the effect's own entries to a state dictionary
    virtual void writeExtraState(platform::plist::Dictionary* dictionary) const;
    // [main thread] reads the effect's own entries back from a state dictionary
    virtual void readExtraState(const platform::plist::Dictionary* dictionary, bool preset);
    // [main thread] moves the edits the effect wants the host to perform into out
    virtual void takeEdits(ParamValues& out);
    // [main thread] true once after an edit changed what the saved state holds besides the parameters
    // (the custom curve), so that the host can be told its project needs saving; the base has none
    virtual bool takeStateEdited();
    // [main thread] x, y in view units; false: no menu
    virtual bool contextMenu(float x, float y, std::vector<MenuItem>& items);
    // [any thread]
    virtual bool usesTap() const;
    // [main thread]
    virtual std::size_t copyTap(int channel, float* left, float* right, std::size_t max);
    // [any thread]
    virtual InputRules inputRules() const;
    // [main thread]
    virtual bool keepDrawing(bool animating, double secondsSinceAudio, bool pointerDown) const;
    // [any thread] delivers a clamped value to the sound processing
    virtual void dspSet(unsigned id, float plain) noexcept = 0;
    // [audio thread] glides to a value over the given number of samples
    virtual void dspRamp(unsigned id, float plain, unsigned samples) noexcept = 0;
    // [audio thread] dspSet for a change the audio thread makes itself between its own process calls;
    // the base forwards to dspSet
    virtual void dspSetOnAudioThread(unsigned id, float plain) noexcept;
    // [any thread]
    virtual bool affectsLatency(unsigned id) const;

    // --- data ---

    // Registration order; fixed once the effect is built, so pointers into it stay valid.
    std::vector<ParamSpec> params;
    // Menu order.
    std::vector<PresetSpec> presets;
    // Slot 0: host transport, written by the adapter on the audio thread. Slot 1: MIDI clock, written by
    // the effect's MIDI handling. Read by the editor's beat grid through their sequence numbers.
    std::array<KSTBeatSlot, 2> beatSlots{};

protected:
    // [main thread] for an effect that tracks its panels: whether one exists now
    void setWatched(bool on) noexcept {
        // Relaxed: see watched.
        watched_.store(on, std::memory_order_relaxed);
    }

private:
    std::atomic<bool> watched_{true};
    std::array<std::int32_t, kMaxParams> index_;
    std::array<std::atomic<float>, kMaxParams> values_;
    mutable std::mutex presetMutex_;
    PresetInfo preset_;
};

} // namespace quarnel::desktop
