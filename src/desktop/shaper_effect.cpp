#include "desktop/shaper_effect.h"

#include "desktop/curve_plist.h"
#include "desktop/number_text.h"
#include "desktop/shaper_panel_link.h"
#include "platform/clock/monotonic_clock.h"
#include "shaper/param_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarnel::desktop {
namespace {

constexpr int kUnitBoolean = 2;
constexpr int kUnitIndexed = 1;
constexpr unsigned kTriggerParam = 5;
constexpr int kFirstMidiTrigger = 3;
constexpr int kFactoryShapes = 11;
constexpr int kMaxPoints = 64;
constexpr double kAudioActiveSeconds = 0.5;

// The effect whose panel is being drawn on this thread, so the panel's curve callback, which carries no
// usable owner, reaches the right instance even when several draw one after another.
thread_local ShaperEffect* gDrawing = nullptr;

void curveChanged(void*, const QNShaperCurve* curve, std::int32_t) {
    if (gDrawing == nullptr || curve == nullptr) return;
    gDrawing->setCustomCurve(*curve);
}

// Indexed values are stored as floats; every user rounds them, halves away from zero. Values far outside
// any index range are pinned first so that rounding stays defined.
int roundedIndex(float v) noexcept {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::lround(std::clamp(v, -1e6f, 1e6f)));
}

std::string noteName(float plain) {
    static constexpr const char* kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                               "F#", "G",  "G#", "A",  "A#", "B"};
    const int n = std::clamp(roundedIndex(plain), 0, 127);
    char text[16];
    std::snprintf(text, sizeof text, "%s%d", kNames[n % 12], n / 12 - 2);
    return text;
}

double systemSeconds() {
    return platform::monotonicSeconds();
}

} // namespace

ShaperEffect::ShaperEffect() : ShaperEffect(nullptr) {}

ShaperEffect::ShaperEffect(Clock clock) : clock_(clock != nullptr ? clock : &systemSeconds) {
    // Watched only while a panel exists.
    setWatched(false);
    for (int id = 1; id <= kFactoryShapes; ++id) {
        factoryCurves_[static_cast<std::size_t>(id)] = shaper::shapeCurve(id);
        shaper::renderCurveTable(factoryCurves_[static_cast<std::size_t>(id)],
                                 factoryTables_[static_cast<std::size_t>(id)].data());
    }
    const int count = QNShaperParamCountGet();
    for (int id = 0; id < count; ++id) {
        const QNShaperParamInfo* info = QNShaperParamInfoAt(static_cast<unsigned>(id));
        if (info == nullptr) continue;
        ParamSpec spec;
        spec.id = info->id;
        spec.key = info->key != nullptr ? info->key : "";
        spec.name = info->name != nullptr ? info->name : "";
        spec.unit = info->unit;
        spec.min = info->min;
        spec.max = info->max;
        spec.def = info->def;
        if (info->listCount > 0) spec.items = splitList(info->list);
        spec.logScale = info->logScale != 0;
        addParam(std::move(spec));
        kernel_.setParameter(info->id, info->def);
    }
    addView(900, "splitLR", "Split L / R", {});
    addView(911, "viewBeatGrid", "Grid", {"Auto", "Bars", "Beats", "Off"});
    addView(912, "viewBeatSource", "Grid Source", {"Auto", "Host", "MIDI Clock"});

    presets = {
        {"Sidechain 1/4", {{8, 1}, {4, 2}}},
        {"Sidechain 1/8", {{8, 1}, {4, 1}, {1, 1.5f}}},
        {"Pump Soft", {{8, 2}, {4, 2}, {0, 75}, {1, 6}}},
        {"Gate 1/16", {{8, 3}, {4, 0}, {1, 1}}},
        {"Tremolo 1/8", {{8, 4}, {4, 1}, {0, 70}}},
        {"Swell 1 bar", {{8, 5}, {4, 4}, {1, 5}}},
        {"Reverse Swell", {{8, 6}, {4, 4}, {1, 3}}},
        {"Stutter 1/32", {{8, 7}, {4, 1}, {1, 0.8f}}},
        {"MIDI Trigger Pump", {{8, 1}, {4, 2}, {5, 4}, {9, 50}}},
        {"MIDI Gate", {{8, 4}, {4, 0}, {5, 5}, {1, 12}}},
    };
    setCurrentPreset({0, "Sidechain 1/4"});

    customCurve_ = factoryCurves_[1];
    pushCurve(customCurve_);
    // Relaxed: nothing else has seen the effect yet.
    lastCurveId_.store(roundedIndex(value(kCurveParam)), std::memory_order_relaxed);
    clockTracker_.clear();
    kernel_.prepare(44100.0, 2, 4096);
    // Only an open panel or a meter reader looks at the taps; without either the kernel skips them.
    kernel_.setTapsOnDemand(true);
}

ShaperEffect::~ShaperEffect() = default;

void ShaperEffect::addView(std::uint32_t id, const char* key, const char* name,
                           std::vector<std::string> items) {
    ParamSpec spec;
    spec.id = id;
    spec.key = key;
    spec.name = name;
    spec.group = "View";
    spec.view = true;
    spec.min = 0.0f;
    spec.def = 0.0f;
    if (items.empty()) {
        spec.unit = kUnitBoolean;
        spec.max = 1.0f;
    } else {
        spec.unit = kUnitIndexed;
        spec.max = static_cast<float>(items.size() - 1);
    }
    spec.items = std::move(items);
    addParam(std::move(spec));
}

std::string ShaperEffect::valueString(const ParamSpec& spec, float plain) const {
    if (spec.view) return Effect::valueString(spec, plain);
    switch (spec.id) {
    case 0:
    case 2:
    case 7:
    case 9:
        return fixedText(plain, 0);
    case 1:
    case 3:
        return fixedText(plain, 1);
    case 6:
        return fixedText(plain, plain < 10.0f ? 2 : 1);
    case 11:
    case 12:
        return noteName(plain);
    default:
        if (!spec.items.empty()) return Effect::valueString(spec, plain);
        return fixedText(plain, 1);
    }
}

void ShaperEffect::prepare(double sampleRate, int channels, int maxBlock) {
    kernel_.prepare(sampleRate, channels, maxBlock);
}

void ShaperEffect::reset() {
    kernel_.reset();
}

void ShaperEffect::setBypass(bool on) {
    kernel_.setBypass(on);
}

bool ShaperEffect::bypass() const {
    return kernel_.bypass();
}

double ShaperEffect::sampleRate() const {
    return kernel_.sampleRate();
}

void ShaperEffect::process(const float* const* in, float* const* out, int channels, int frames) noexcept {
    // The kernel ignores a block without output buffers, channels or frames, and plays a missing input as
    // silence; asking again here would only cost every block.
    kernel_.process(in, out, channels, frames);
}

void ShaperEffect::hostTiming(bool valid, double quarterNotes, double tempo, bool playing) noexcept {
    kernel_.setHostTiming(shaper::HostTiming{valid, quarterNotes, tempo, playing});
}

void ShaperEffect::processWithTiming(const BlockTiming* timing, const float* const* in, float* const* out,
                                     int channels, int frames) noexcept {
    // The kernel judges the timing as it does hostTiming's.
    kernel_.process(timing, in, out, channels, frames);
}

void ShaperEffect::setReceivesMIDI(bool on) {
    // Relaxed: a flag read by the editor; nothing else is published with it.
    receivesMidi_.store(on, std::memory_order_relaxed);
    if (on) return;
    // Without MIDI input the MIDI presets would play nothing; the list is never restored.
    for (std::size_t i = 0; i < presets.size(); ++i) {
        float trigger = -1.0f;
        for (const auto& [id, v] : presets[i].values) {
            if (id == kTriggerParam) trigger = v;
        }
        if (roundedIndex(trigger) >= kFirstMidiTrigger) {
            presets.resize(i);
            break;
        }
    }
}

bool ShaperEffect::receivesMIDI() const noexcept {
    // Relaxed: see setReceivesMIDI.
    return receivesMidi_.load(std::memory_order_relaxed);
}

void ShaperEffect::midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                        double hostSeconds) noexcept {
    const int kind = status & 0xF0;
    const int channel = status & 0x0F;
    if (kind == 0x90 && data2 > 0) {
        kernel_.noteOn(channel, data1 & 0x7F, static_cast<float>(data2 & 0x7F) / 127.0f);
        return;
    }
    if (kind == 0x80 || kind == 0x90) {
        kernel_.noteOff(channel, data1 & 0x7F);
        return;
    }
    switch (status) {
    case 0xF2:
        clockTracker_.songPosition((data2 & 0x7F) * 128 + (data1 & 0x7F));
        break;
    case 0xF8:
        clockTracker_.tick(hostSeconds);
        break;
    case 0xFA:
        clockTracker_.start();
        break;
    case 0xFB:
        clockTracker_.resume();
        break;
    case 0xFC:
        clockTracker_.stop(hostSeconds);
        break;
    default:
        return;
    }
    const KSTBeatTransport reading = clockTracker_.transport(hostSeconds);
    kst_beat_write(&beatSlots[1], &reading);
    switch (status) {
    case 0xF2:
        kernel_.midiSongPosition((data2 & 0x7F) * 128 + (data1 & 0x7F));
        break;
    case 0xF8:
        kernel_.midiClockTick();
        break;
    case 0xFA:
        kernel_.midiStart();
        break;
    case 0xFB:
        kernel_.midiContinue();
        break;
    default:
        kernel_.midiStop();
        break;
    }
}

void* ShaperEffect::createPanel() {
    const ShaperPanelEntryPoints& panel = shaperPanel();
    void* created = panel.create != nullptr ? panel.create() : nullptr;
    // The panel shows the meters and the trace, so the kernel measures while it exists; it reads the host
    // beat slot too, so the adapter publishes it meanwhile.
    if (created != nullptr) {
        kernel_.watchTaps();
        // Relaxed: a count of the main thread's; the audio thread reads the flag set from it.
        panels_.fetch_add(1, std::memory_order_relaxed);
        setWatched(true);
    }
    return created;
}

void ShaperEffect::destroyPanel(void* panel) {
    // The hit test must never reach a panel that is gone, even before the next frame replaces it.
    if (panel == lastPanel_) lastPanel_ = nullptr;
    const ShaperPanelEntryPoints& entry = shaperPanel();
    if (panel == nullptr) return;
    if (entry.destroy != nullptr) entry.destroy(panel);
    kernel_.unwatchTaps();
    // Relaxed: see createPanel. Never below 0, should a caller destroy more panels than it made.
    int open = panels_.load(std::memory_order_relaxed);
    while (open > 0 && !panels_.compare_exchange_weak(open, open - 1, std::memory_order_relaxed,
                                                      std::memory_order_relaxed)) {
    }
    setWatched(open > 1);
}

double ShaperEffect::now() const {
    return clock_();
}

bool ShaperEffect::pollMeters(QNPanelMeter&) {
    const shaper::Kernel::Meters reading = kernel_.readMeters();
    if (reading.blocks <= 0) return false;
    lastAudioTime_ = now();
    for (int i = 0; i < 4; ++i) {
        heldPeak_[i] = std::max(heldPeak_[i], reading.peak[i]);
        heldMidSidePeak_[i] = std::max(heldMidSidePeak_[i], reading.midSidePeak[i]);
    }
    snapshot_ = reading;
    kernel_.readDisplay(display_[0].data(), display_[1].data(), display_[2].data(), display_[3].data(),
                        display_[4].data());
    return true;
}

bool ShaperEffect::drawPanel(void* panel, NVGcontext* vg, float width, float height,
                             const QNPanelInput* input, const QNPanelCallbacks* callbacks,
                             const QNPanelMeter*) {
    const ShaperPanelEntryPoints& entry = shaperPanel();
    if (entry.draw == nullptr) return false;

    QNPanelCallbacks copy{};
    if (callbacks != nullptr) {
        copy = *callbacks;
        // The panel picks its own fallbacks for these; only the beat-grid options come from the host.
        for (int i = 0; i <= 10; ++i)
            copy.viewOptions[i] = -1.0f;
    }

    QNShaperFrame frame{};
    frame.curve = editedCurve();
    frame.minLeft = display_[0].data();
    frame.maxLeft = display_[1].data();
    frame.minRight = display_[2].data();
    frame.maxRight = display_[3].data();
    frame.outPeak = display_[4].data();
    frame.columns = kDisplayColumns;
    frame.phase = snapshot_.phase;
    frame.audioActive = lastAudioTime_ >= 0.0 && now() - lastAudioTime_ < kAudioActiveSeconds ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
        frame.peak[i] = heldPeak_[i];
        frame.level[i] = snapshot_.level[i];
        frame.peak2[i] = heldMidSidePeak_[i];
        frame.level2[i] = snapshot_.midSideLevel[i];
    }
    frame.hasSecond = 1;
    frame.tempo = snapshot_.tempo;
    frame.hostTempoValid = snapshot_.hostTempoValid;
    frame.clockRunning = snapshot_.clockRunning;
    frame.noteHeld = snapshot_.noteHeld;
    frame.lastNote = snapshot_.lastNote;
    frame.receivesMidi = receivesMIDI() ? 1 : 0;

    ShaperEffect* const outer = gDrawing;
    gDrawing = this;
    const std::int32_t again = entry.draw(panel, vg, input, callbacks != nullptr ? &copy : nullptr, &frame,
                                          &curveChanged, width, height);
    gDrawing = outer;

    heldPeak_.fill(0.0f);
    heldMidSidePeak_.fill(0.0f);
    lastPanel_ = panel;
    return again != 0;
}

QNShaperCurve ShaperEffect::customCurve() const {
    std::lock_guard<std::mutex> lock(curveMutex_);
    return customCurve_;
}

QNShaperCurve ShaperEffect::editedCurve() const {
    const int id = roundedIndex(kernel_.parameter(kCurveParam));
    if (id >= 1 && id <= kFactoryShapes) return factoryCurves_[static_cast<std::size_t>(id)];
    return customCurve();
}

void ShaperEffect::appendEdit(std::uint32_t id, float plain) {
    std::lock_guard<std::mutex> lock(curveMutex_);
    pendingEdits_.emplace_back(id, plain);
}

void ShaperEffect::takeEdits(ParamValues& out) {
    std::lock_guard<std::mutex> lock(curveMutex_);
    out.insert(out.end(), pendingEdits_.begin(), pendingEdits_.end());
    pendingEdits_.clear();
}

bool ShaperEffect::takeStateEdited() {
    // Asked after every frame: a load, and the exchange only after an edit. Relaxed: the curve itself is
    // read under the mutex; only the news of an edit rides on the flag.
    return curveEdited_.load(std::memory_order_relaxed) &&
           curveEdited_.exchange(false, std::memory_order_relaxed);
}

void ShaperEffect::pushCurve(const QNShaperCurve& curve) {
    std::array<float, shaper::kCurveTableSize> table;
    shaper::renderCurveTable(curve, table.data());
    std::lock_guard<std::mutex> publish(publishMutex_);
    kernel_.setCustomTable(table.data());
}

void ShaperEffect::storeAndPush(const QNShaperCurve& curve, bool fromEdit) {
    std::array<float, shaper::kCurveTableSize> table;
    shaper::renderCurveTable(curve, table.data());
    storeAndPush(curve, table.data(), fromEdit);
}

void ShaperEffect::storeAndPush(const QNShaperCurve& curve, const float* table, bool fromEdit) {
    // Storing and publishing under one publish lock keeps the kernel's table in the order of the stored
    // curves when the audio thread (a factory shape chosen) and the editor publish at the same moment.
    std::lock_guard<std::mutex> publish(publishMutex_);
    {
        std::lock_guard<std::mutex> lock(curveMutex_);
        customCurve_ = curve;
        if (fromEdit) {
            // A custom curve edited again changes no parameter, so the host hears of it this way or
            // not at all, and would close the project without saving the edit.
            curveEdited_.store(true, std::memory_order_relaxed); // relaxed: see takeStateEdited
            if (roundedIndex(value(kCurveParam)) != 0) pendingEdits_.emplace_back(kCurveParam, 0.0f);
        }
    }
    kernel_.setCustomTable(table);
}

void ShaperEffect::setCustomCurve(QNShaperCurve curve) {
    shaper::normalize(curve);
    storeAndPush(curve, true);
}

void ShaperEffect::dspSet(unsigned id, float plain) noexcept {
    kernel_.setParameter(id, plain);
    if (id != kCurveParam) return;
    // The kernel clamps what it stores; the copy follows the shape the kernel then plays.
    const int shape = std::clamp(roundedIndex(plain), 0, kFactoryShapes);
    // Relaxed: the exchange alone decides which change copies the shape; no data rides on it.
    const int previous = lastCurveId_.exchange(shape, std::memory_order_relaxed);
    if (shape < 1 || shape > kFactoryShapes || shape == previous) return;
    // Copy the chosen shape so that the next curve edit starts from what the user sees.
    const auto at = static_cast<std::size_t>(shape);
    storeAndPush(factoryCurves_[at], factoryTables_[at].data(), false);
}

void ShaperEffect::dspSetOnAudioThread(unsigned id, float plain) noexcept {
    // A change of "curve" also copies the shape, which dspSet does.
    if (id == kCurveParam) {
        dspSet(id, plain);
        return;
    }
    kernel_.setParameterOnAudioThread(id, plain);
}

void ShaperEffect::dspRamp(unsigned id, float plain, unsigned samples) noexcept {
    kernel_.rampParameter(id, plain, samples);
}

bool ShaperEffect::contextMenu(float x, float y, std::vector<MenuItem>& items) {
    const ShaperPanelEntryPoints& entry = shaperPanel();
    if (lastPanel_ == nullptr || entry.hit == nullptr) return false;
    float curveX = 0.0f;
    float curveY = 0.0f;
    const std::int32_t hit = entry.hit(lastPanel_, &curveX, &curveY, x, y);
    if (hit < -1) return false;

    const QNShaperCurve curve = editedCurve();
    if (hit >= 0) {
        const int point = hit;
        MenuItem shapes;
        shapes.title = "Curve Shape";
        shapes.section = true;
        const int current = QNShaperCurvePointShape(curve, point);
        for (int shape = 0; shape <= 2; ++shape) {
            MenuItem item;
            item.title = QNShaperSegmentShapeName(shape);
            item.checked = shape == current;
            item.action = [this, point, shape] {
                setCustomCurve(QNShaperCurveWithSegmentShape(editedCurve(), point, shape));
            };
            shapes.items.push_back(std::move(item));
        }
        items.push_back(std::move(shapes));

        MenuItem remove;
        remove.title = "Delete Point";
        remove.symbol = "trash";
        remove.destructive = true;
        remove.enabled = point != 0 && curve.count >= 2;
        remove.action = [this, point] { setCustomCurve(QNShaperCurveWithoutPoint(editedCurve(), point)); };
        MenuItem removeSection;
        removeSection.section = true;
        removeSection.items.push_back(std::move(remove));
        items.push_back(std::move(removeSection));
    } else {
        MenuItem add;
        add.title = "Add Point Here";
        add.symbol = "plus.circle";
        add.enabled = curve.count < kMaxPoints;
        add.action = [this, curveX, curveY] {
            setCustomCurve(QNShaperCurveWithPoint(editedCurve(), curveX, curveY));
        };
        items.push_back(std::move(add));
    }

    MenuItem setTo;
    setTo.title = "Set Curve To";
    setTo.symbol = "waveform.path";
    const int selected = roundedIndex(value(kCurveParam));
    for (int shape = 1; shape <= kFactoryShapes; ++shape) {
        MenuItem item;
        item.title = QNShaperCurveShapeName(static_cast<unsigned>(shape));
        item.checked = shape == selected;
        item.action = [this, shape] { appendEdit(kCurveParam, static_cast<float>(shape)); };
        setTo.items.push_back(std::move(item));
    }
    items.push_back(std::move(setTo));
    return true;
}

void ShaperEffect::writeExtraState(platform::plist::Dictionary* dictionary) const {
    if (dictionary == nullptr) return;
    writeCurveEntry(*dictionary, customCurve());
}

void ShaperEffect::readExtraState(const platform::plist::Dictionary* dictionary, bool) {
    if (dictionary == nullptr) return;
    QNShaperCurve curve{};
    if (!readCurveEntry(*dictionary, curve)) return;
    shaper::normalize(curve);
    storeAndPush(curve, false);
}

std::unique_ptr<Effect> createEffect() {
    return std::make_unique<ShaperEffect>();
}

} // namespace quarnel::desktop
