/*
 * Maps parameter values between their plain range and the host's 0-1 range, keeps the live values
 * and gives the optional hooks neutral defaults. While the effect is built, addParam fills the
 * spec list, the id index and the value slot together; later lookups go from id to index to spec
 * without a lock. setValue clamps, stores, then hands the value to dspSet, and its result tells
 * the caller whether to ask for the latency again. The current preset contains a string, so it is
 * copied in and out under a mutex.
 */
#include "desktop/effect.h"

#include "desktop/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace quarnel::desktop {
namespace {

constexpr int kUnitBoolean = 2;

// Lists of a single entry behave as continuous ranges.
std::size_t listEntries(const ParamSpec& spec) noexcept {
    // Zero sends callers past their list branch, so the division by entries minus one never meets
    // a zero.
    return spec.items.size() >= 2 ? spec.items.size() : 0;
}

bool endsWithReset(const std::string& key) noexcept {
    static constexpr char kSuffix[] = "Reset";
    constexpr std::size_t n = sizeof(kSuffix) - 1;
    // The length test comes first because key.size() - n would wrap around for a shorter key.
    return key.size() >= n && key.compare(key.size() - n, n, kSuffix) == 0;
}

} // namespace

double ParamSpec::toNormalized(float plain) const noexcept {
    // An empty or reversed range stops here: std::clamp needs ordered bounds, and the divisions
    // below need hi - lo above zero.
    if (!(min < max)) return 0.0;
    // NaN has no place in the range; the lowest value is as good a reading as any.
    const double v = std::isnan(plain) ? min : std::clamp<double>(plain, min, max);
    const double lo = min;
    const double hi = max;
    if (const std::size_t n = listEntries(*this)) {
        // Entry 2 of four gives 2/3, which toPlain takes back to floor(2.67) = 2. The clamp
        // matters when max lies beyond the last entry.
        return std::clamp(std::round(v - lo) / static_cast<double>(n - 1), 0.0, 1.0);
    }
    if (unit == kUnitBoolean) return std::clamp(std::round(v - lo), 0.0, 1.0);
    // Equal ratios take equal travel: in 20 to 20000, a value of 200 gives log 10 / log 1000 =
    // 1/3. A minimum of zero or less has no such ratio and falls through to the straight line.
    if (logScale && lo > 0.0) return std::clamp(std::log(v / lo) / std::log(hi / lo), 0.0, 1.0);
    return (v - lo) / (hi - lo);
}

float ParamSpec::toPlain(double normalized) const noexcept {
    const double n = std::isnan(normalized) ? 0.0 : std::clamp(normalized, 0.0, 1.0);
    const double lo = min;
    const double hi = max;
    if (const std::size_t count = listEntries(*this)) {
        // Each entry owns an equal share of the travel: with four, 0.5 gives entry 2, while 1.0
        // gives 4 and is capped to 3.
        const double entry =
            std::min(std::floor(n * static_cast<double>(count)), static_cast<double>(count - 1));
        return static_cast<float>(lo + entry);
    }
    if (unit == kUnitBoolean) return static_cast<float>(lo + std::min(std::floor(n * 2.0), 1.0));
    double plain = 0.0;
    if (logScale && lo > 0.0) {
        plain = lo * std::pow(hi / lo, n);
    } else {
        plain = lo + (hi - lo) * n;
    }
    // A range given the wrong way round still yields a value inside it. Written out as std::clamp is
    // defined: GCC 12 kept its reference arguments in memory, a store and reload on the audio path.
    const double low = std::min(lo, hi);
    const double high = std::max(lo, hi);
    return static_cast<float>(plain < low ? low : (high < plain ? high : plain));
}

bool ParamSpec::linear() const noexcept {
    // Mirrors the branches of toPlain, so a new curve or special case there has to be excluded
    // here too.
    return listEntries(*this) == 0 && unit != kUnitBoolean && !(logScale && min > 0.0f) && min < max;
}

Effect::Effect() {
    // The index has no initialiser in the class, and a negative entry is what marks an id as
    // unregistered.
    index_.fill(-1);
    // Relaxed: nothing else has seen the effect yet.
    for (auto& v : values_)
        v.store(0.0f, std::memory_order_relaxed);
}

Effect::~Effect() = default;

void Effect::addParam(ParamSpec spec) {
    if (spec.id >= kMaxParams) return;
    // Both are copied out now because spec is moved from before the value slot is set.
    const unsigned id = spec.id;
    const float def = spec.def;
    if (index_[id] >= 0) {
        // Registering an id twice replaces its spec rather than leaving two entries for one value.
        params[static_cast<std::size_t>(index_[id])] = std::move(spec);
    } else {
        index_[id] = static_cast<std::int32_t>(params.size());
        params.push_back(std::move(spec));
    }
    // Relaxed: each value is an independent word; no other data is published with it.
    values_[id].store(def, std::memory_order_relaxed);
}

float Effect::value(unsigned id) const noexcept {
    if (id >= kMaxParams) return 0.0f;
    // Relaxed: the last writer wins and no other memory depends on this word.
    return values_[id].load(std::memory_order_relaxed);
}

bool Effect::setValue(unsigned id, float plain) noexcept {
    const ParamSpec* spec = param(id);
    return spec != nullptr && setValue(*spec, plain);
}

bool Effect::setValue(const ParamSpec& spec, float plain) noexcept {
    const unsigned id = spec.id;
    if (id >= kMaxParams) return false;
    float clamped = plain;
    if (std::isnan(clamped)) clamped = spec.def; // a NaN would poison every consumer downstream
    // NaN fails both comparisons, so without the replacement above it would be stored unclamped.
    if (clamped < spec.min) clamped = spec.min;
    if (clamped > spec.max) clamped = spec.max;
    // Relaxed: the last writer wins and no other memory depends on this word.
    values_[id].store(clamped, std::memory_order_relaxed);
    // View settings are stored for the editor only, so they skip dspSet and never report a latency
    // change.
    if (spec.view) return false;
    dspSet(id, clamped);
    return affectsLatency(id);
}

std::vector<std::string> Effect::groups() const {
    std::vector<std::string> out;
    auto collect = [&](bool views) {
        for (const ParamSpec& spec : params) {
            if (spec.view != views || spec.group.empty()) continue;
            if (std::find(out.begin(), out.end(), spec.group) == out.end()) out.push_back(spec.group);
        }
    };
    // Both passes share one list, so a group used by ordinary and view parameters keeps its place
    // among the ordinary ones.
    collect(false);
    collect(true);
    return out;
}

PresetInfo Effect::currentPreset() const {
    std::lock_guard<std::mutex> lock(presetMutex_);
    return preset_;
}

void Effect::setCurrentPreset(PresetInfo preset) {
    std::lock_guard<std::mutex> lock(presetMutex_);
    preset_ = std::move(preset);
}

std::vector<std::string> Effect::splitList(const char* text) {
    std::vector<std::string> out;
    if (text == nullptr || *text == '\0') return out;
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            // The terminator closes a piece just as a comma does, so "a,,b" gives "a", "", "b" and
            // a trailing comma adds an empty last piece.
            out.emplace_back(start, static_cast<std::size_t>(p - start));
            if (*p == '\0') break;
            start = p + 1;
        }
    }
    return out;
}

const char* Effect::unitLabel(int unit) noexcept {
    switch (unit) {
    case 3:
        return "%";
    case 4:
        return "s";
    case 8:
        return "Hz";
    case 13:
        return "dB";
    case 24:
        return "ms";
    default:
        return "";
    }
}

std::string Effect::valueString(const ParamSpec& spec, float plain) const {
    if (!spec.items.empty()) {
        // NaN must go before the cast to an index. With min 1 and three items, 2.4 rounds to
        // offset 1 and shows the second; a single-item list shows its one text for every value.
        const double raw = std::isnan(plain) ? 0.0 : std::round(static_cast<double>(plain) - spec.min);
        const double last = static_cast<double>(spec.items.size() - 1);
        return spec.items[static_cast<std::size_t>(std::clamp(raw, 0.0, last))];
    }
    if (spec.unit == kUnitBoolean) return plain >= 0.5f ? "On" : "Off";
    return fixedText(plain, 1);
}

ParamValues Effect::presetValues(int index) const {
    ParamValues out;
    if (index < 0 || static_cast<std::size_t>(index) >= presets.size()) return out;
    const PresetSpec& preset = presets[static_cast<std::size_t>(index)];
    // Walking the parameters rather than the preset's pairs gives unnamed ones their default, so
    // nothing lingers from the previous preset, and drops ids that are not registered.
    for (const ParamSpec& spec : params) {
        if (spec.view || endsWithReset(spec.key)) continue;
        float v = spec.def;
        for (const auto& [id, value] : preset.values) {
            if (id == spec.id) v = value; // the last mention wins
        }
        out.emplace_back(spec.id, v);
    }
    return out;
}

void Effect::hostTiming(bool, double, double, bool) noexcept {}
void Effect::processWithTiming(const BlockTiming* timing, const float* const* in, float* const* out,
                               int channels, int frames) noexcept {
    // Timing goes first so that process already works with it; with null, hostTiming is not called
    // at all.
    if (timing != nullptr) hostTiming(timing->valid, timing->quarterNotes, timing->tempo, timing->playing);
    process(in, out, channels, frames);
}
void Effect::setReceivesMIDI(bool) {}
bool Effect::wantsMIDI() const {
    return false;
}
void Effect::midi(std::uint8_t, std::uint8_t, std::uint8_t, double) noexcept {}
void Effect::willDraw(QNPanelCallbacks&, QNPanelMeter&) {}
bool Effect::panelValue(unsigned, float&) const {
    return false;
}
bool Effect::panelAction(unsigned, int, ParamValues&) {
    return false;
}
void Effect::writeExtraState(platform::plist::Dictionary*) const {}
void Effect::readExtraState(const platform::plist::Dictionary*, bool) {}
void Effect::takeEdits(ParamValues&) {}
bool Effect::takeStateEdited() {
    return false;
}
bool Effect::contextMenu(float, float, std::vector<MenuItem>&) {
    return false;
}
bool Effect::usesTap() const {
    return false;
}
std::size_t Effect::copyTap(int, float*, float*, std::size_t) {
    return 0;
}
InputRules Effect::inputRules() const {
    return InputRules{};
}
// Frames continue for half a second after the last audio, even when nothing is animating.
bool Effect::keepDrawing(bool animating, double secondsSinceAudio, bool) const {
    return animating || secondsSinceAudio < 0.5;
}
void Effect::dspSetOnAudioThread(unsigned id, float plain) noexcept {
    dspSet(id, plain);
}
// An effect whose latency depends on a parameter must override this, or setValue returns false for
// it.
bool Effect::affectsLatency(unsigned) const {
    return false;
}

} // namespace quarnel::desktop
