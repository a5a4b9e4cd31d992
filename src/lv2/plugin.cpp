#include "lv2/plugin.h"

#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "lv2/uris.h"
#include "panels/records/panel_records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

namespace quarnel::lv2 {

namespace {

// Bytes an atom of this body size takes in a sequence or object, padded to 64 bits.
constexpr std::uint64_t padded(std::uint64_t size) noexcept {
    return (size + 7u) & ~std::uint64_t{7};
}

// MIDI messages the effect acts on: notes, and the clock's tick, start, continue, stop and song position.
bool wanted(std::uint8_t status, std::uint32_t size) noexcept {
    const std::uint8_t kind = status & 0xF0;
    if (kind == 0x80 || kind == 0x90) return size >= 3;
    if (status == 0xF2) return size >= 3;
    return status == 0xF8 || status == 0xFA || status == 0xFB || status == 0xFC;
}

// What an unconnected control input reads: no value at all, so it never sends one.
const float kUnconnected = std::numeric_limits<float>::quiet_NaN();

std::uint32_t bitsOf(float v) noexcept {
    return std::bit_cast<std::uint32_t>(v);
}

} // namespace

void Urids::map(LV2_URID_Map* m) {
    if (m == nullptr || m->map == nullptr) return;
    auto u = [m](const char* uri) { return m->map(m->handle, uri); };
    atomBlank = u(LV2_ATOM__Blank);
    atomObject = u(LV2_ATOM__Object);
    atomFloat = u(LV2_ATOM__Float);
    atomDouble = u(LV2_ATOM__Double);
    atomInt = u(LV2_ATOM__Int);
    atomLong = u(LV2_ATOM__Long);
    atomSequence = u(LV2_ATOM__Sequence);
    midiEvent = u(LV2_MIDI__MidiEvent);
    timePosition = u(LV2_TIME__Position);
    timeBar = u(LV2_TIME__bar);
    timeBarBeat = u(LV2_TIME__barBeat);
    timeBeat = u(LV2_TIME__beat);
    timeBeatUnit = u(LV2_TIME__beatUnit);
    timeBeatsPerBar = u(LV2_TIME__beatsPerBar);
    timeBeatsPerMinute = u(LV2_TIME__beatsPerMinute);
    timeFrame = u(LV2_TIME__frame);
    timeSpeed = u(LV2_TIME__speed);
    state = u(kStateUri);
    stateType = u(kStateTypeUri);
    stateChanged = u(LV2_STATE__StateChanged);
    maxBlockLength = u(LV2_BUF_SIZE__maxBlockLength);
    nominalBlockLength = u(LV2_BUF_SIZE__nominalBlockLength);
}

Plugin::Plugin(std::unique_ptr<desktop::Effect> effect, double sampleRate, const LV2_Feature* const* features)
    : effect_(effect ? std::move(effect) : desktop::createEffect()) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0) sampleRate_ = sampleRate;
    const LV2_Options_Option* options = nullptr;
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if ((*f)->URI == nullptr) continue;
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            urids_.map(static_cast<LV2_URID_Map*>((*f)->data));
        else if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
            options = static_cast<const LV2_Options_Option*>((*f)->data);
    }
    // The longest block the host announces bounds the slices; without one, slices of 4096 serve any block.
    if (options != nullptr && hasUrids()) {
        for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
            if (o->context != LV2_OPTIONS_INSTANCE || o->type != urids_.atomInt || o->value == nullptr ||
                o->size < sizeof(std::int32_t))
                continue;
            std::int32_t length = 0;
            std::memcpy(&length, o->value, sizeof length);
            if (o->key == urids_.maxBlockLength && length > 0) maxBlock_ = length;
        }
    }

    ports_ = portLayout(*effect_);
    connections_.assign(ports_.size(), nullptr);
    for (const PortInfo& port : ports_) {
        if (port.kind == PortKind::Latency) latencyPort_ = port.index;
        if (port.kind == PortKind::Notify) notifyPort_ = port.index;
        if (port.kind != PortKind::Parameter && port.kind != PortKind::Enabled) continue;
        ControlInput control;
        control.spec = port.kind == PortKind::Parameter ? port.spec : nullptr;
        control.id = control.spec != nullptr ? static_cast<std::int32_t>(control.spec->id) : kBypassEventId;
        control.port = port.index;
        control.stepped = control.spec != nullptr && isStepped(*control.spec);
        controls_.push_back(control);
        controlValues_.push_back(&kUnconnected);
        controlLast_.push_back(bitsOf(kUnconnected));
    }
    if (effect_->wantsMIDI()) effect_->setReceivesMIDI(true);
    effect_->prepare(sampleRate_, 2, maxBlock_);
}

void Plugin::connect(std::uint32_t port, void* data) noexcept {
    if (port >= connections_.size()) return;
    connections_[port] = data;
    // The control inputs follow one another from the first parameter port.
    const std::uint32_t control = port - kFirstParameterPort;
    if (port >= kFirstParameterPort && control < controls_.size() && controls_[control].port == port)
        controlValues_[control] = data != nullptr ? static_cast<const float*>(data) : &kUnconnected;
}

void Plugin::activate() {
    effect_->prepare(sampleRate_, 2, maxBlock_);
    effect_->reset();
}

void Plugin::deactivate() {}

// ---- audio thread ----

void Plugin::collectControls() noexcept {
    // Relaxed: only which inputs to read again rides on it, and their values come through the ports. A
    // load first, so that the usual block pays no locked exchange.
    if (editedControls_.load(std::memory_order_relaxed) != 0) [[unlikely]]
        retakeEdited();
    // The pointers' count, the same as the controls': a shift, not a division by the record's size.
    const std::size_t count = controlValues_.size();
    const float* const* values = controlValues_.data();
    const std::uint32_t* last = controlLast_.data();
    // A port that did not move since the last block sends nothing, as a host sends no unchanged
    // automation. Most blocks move none, so four ports share one test: the bits that differ, or'ed.
    auto moved = [&](std::size_t j) noexcept { return bitsOf(*values[j]) ^ last[j]; };
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        // Only the or of the four differences is kept, so each is one exclusive or against memory; the
        // four that hold a moved port are looked at again one by one.
        if ((moved(i) | moved(i + 1) | moved(i + 2) | moved(i + 3)) != 0) [[unlikely]] {
            for (std::size_t j = i; j < i + 4; ++j)
                if (moved(j) != 0) takeControl(j);
        }
    }
    for (; i < count; ++i)
        if (moved(i) != 0) takeControl(i);
}

void Plugin::retakeEdited() noexcept {
    // Relaxed: see collectControls.
    const std::uint64_t edited = editedControls_.exchange(0, std::memory_order_relaxed);
    for (std::size_t i = 0; i < controlLast_.size() && i < 64; ++i)
        if ((edited >> i) & 1u) controlLast_[i] = bitsOf(kUnconnected);
}

void Plugin::takeControl(std::size_t i) noexcept {
    const float v = *controlValues_[i];
    // A NaN is no value at all; -0 after +0, or a NaN after a value, is no change either.
    if (!std::isfinite(v) || v == std::bit_cast<float>(controlLast_[i])) return;
    controlLast_[i] = bitsOf(v);
    const ControlInput& control = controls_[i];
    if (control.spec == nullptr)
        events_.insert({kBypassEventId, 0, v >= 0.5f ? 0.0 : 1.0, 0, 0, 0});
    else
        events_.insert({control.id, 0, control.stepped ? steppedValue(*control.spec, v) : v, 0, 0, 0});
}

void Plugin::collectMidi(std::int32_t offset, const std::uint8_t* bytes, std::uint32_t size) noexcept {
    if (size < 1 || !wanted(bytes[0], size)) return;
    const std::uint8_t data1 = size >= 2 ? (bytes[1] & 0x7F) : 0;
    const std::uint8_t data2 = size >= 3 ? (bytes[2] & 0x7F) : 0;
    events_.insert({kMidiEventId, offset, 0.0, bytes[0], data1, data2});
}

bool Plugin::readNumber(const LV2_Atom* atom, std::uint32_t room, double& out) const noexcept {
    if (atom->size > room) return false;
    const auto* body = reinterpret_cast<const std::uint8_t*>(atom + 1);
    if (atom->type == urids_.atomFloat && atom->size >= sizeof(float)) {
        float v;
        std::memcpy(&v, body, sizeof v);
        out = v;
    } else if (atom->type == urids_.atomDouble && atom->size >= sizeof(double)) {
        std::memcpy(&out, body, sizeof out);
    } else if (atom->type == urids_.atomInt && atom->size >= sizeof(std::int32_t)) {
        std::int32_t v;
        std::memcpy(&v, body, sizeof v);
        out = v;
    } else if (atom->type == urids_.atomLong && atom->size >= sizeof(std::int64_t)) {
        std::int64_t v;
        std::memcpy(&v, body, sizeof v);
        out = static_cast<double>(v);
    } else {
        return false;
    }
    return true;
}

bool Plugin::readPosition(const std::uint8_t* body, std::uint32_t size, PositionUpdate& out) const noexcept {
    // An object body: its id and type, then properties of key, context and value atom, each padded.
    if (size < sizeof(LV2_Atom_Object_Body)) return false;
    LV2_Atom_Object_Body head;
    std::memcpy(&head, body, sizeof head);
    if (head.otype != urids_.timePosition) return false;
    out = PositionUpdate{};
    std::uint64_t at = sizeof head;
    while (at + sizeof(LV2_Atom_Property_Body) <= size) {
        const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(body + at);
        const std::uint64_t valueEnd = at + sizeof(LV2_Atom_Property_Body) + property->value.size;
        if (valueEnd > size) break;
        double v = 0.0;
        const auto room = static_cast<std::uint32_t>(size - at - sizeof(LV2_Atom_Property_Body));
        if (readNumber(&property->value, room, v)) {
            using F = PositionUpdate;
            const LV2_URID key = property->key;
            if (key == urids_.timeBeatsPerMinute) {
                out.beatsPerMinute = v;
                out.fields |= F::kBeatsPerMinute;
            } else if (key == urids_.timeBar) {
                out.bar = v;
                out.fields |= F::kBar;
            } else if (key == urids_.timeBarBeat) {
                out.barBeat = v;
                out.fields |= F::kBarBeat;
            } else if (key == urids_.timeBeat) {
                out.beat = v;
                out.fields |= F::kBeat;
            } else if (key == urids_.timeBeatsPerBar) {
                out.beatsPerBar = v;
                out.fields |= F::kBeatsPerBar;
            } else if (key == urids_.timeBeatUnit) {
                out.beatUnit = v;
                out.fields |= F::kBeatUnit;
            } else if (key == urids_.timeSpeed) {
                out.speed = v;
                out.fields |= F::kSpeed;
            } else if (key == urids_.timeFrame) {
                out.frame = v;
                out.fields |= F::kFrame;
            }
        }
        at += sizeof(LV2_Atom_Property_Body) + padded(property->value.size);
    }
    return true;
}

void Plugin::collectEvents(std::uint32_t frames) noexcept {
    // Positions first, so a tempo change goes before a note at the same frame. Either port may carry
    // either kind, for hosts that put everything into one sequence. Most blocks bring empty sequences,
    // which are told apart here without the walk's setup.
    auto holdsEvents = [](const void* port) noexcept {
        const auto* sequence = static_cast<const LV2_Atom_Sequence*>(port);
        return sequence != nullptr && sequence->atom.size > sizeof(LV2_Atom_Sequence_Body);
    };
    if (holdsEvents(connections_[kTransportPort]))
        collectSequence(static_cast<const LV2_Atom_Sequence*>(connections_[kTransportPort]), frames);
    if (holdsEvents(connections_[kEventsPort]))
        collectSequence(static_cast<const LV2_Atom_Sequence*>(connections_[kEventsPort]), frames);
}

void Plugin::collectSequence(const LV2_Atom_Sequence* sequence, std::uint32_t frames) noexcept {
    if (sequence == nullptr || !hasUrids()) return;
    const std::uint32_t size = sequence->atom.size;
    if (size < sizeof(LV2_Atom_Sequence_Body)) return;
    const auto* body = reinterpret_cast<const std::uint8_t*>(&sequence->body);
    std::uint64_t at = sizeof(LV2_Atom_Sequence_Body);
    // Events carry their frame in the block; a damaged size ends the walk rather than reading past it.
    while (at + sizeof(LV2_Atom_Event) <= size && !events_.full()) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + at);
        const std::uint64_t end = at + sizeof(LV2_Atom_Event) + event->body.size;
        if (end > size) break;
        const std::int64_t frame = event->time.frames;
        const auto offset =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(frame, -1, static_cast<std::int64_t>(frames)));
        const auto* payload = reinterpret_cast<const std::uint8_t*>(&event->body + 1);
        const LV2_URID type = event->body.type;
        if (type == urids_.midiEvent) {
            collectMidi(offset, payload, event->body.size);
        } else if (type == urids_.atomObject || type == urids_.atomBlank) {
            PositionUpdate update;
            if (readPosition(payload, event->body.size, update)) {
                if (offset <= 0) {
                    // At the block's start: part of the reading every block begins with.
                    transport_.apply(update, sampleRate_);
                } else if (updateCount_ < kMaxPositionUpdates) {
                    updates_[static_cast<std::size_t>(updateCount_)] = update;
                    events_.insert({kTransportEventId, offset, static_cast<double>(updateCount_), 0, 0, 0});
                    ++updateCount_;
                }
            }
        }
        at += sizeof(LV2_Atom_Event) + padded(event->body.size);
    }
}

void Plugin::publishTransport() noexcept {
    // The whole reading only for the editor's beat slot; the effect's timing takes four of its values.
    if (publisher_.slotWanted(*effect_)) publisher_.writeSlot(*effect_, transport_.reading());
    const TransportState::Timing timed = transport_.timing();
    effect_->hostTiming(timed.valid, timed.quarterNotes, timed.tempo, timed.playing);
}

[[gnu::always_inline]] inline void Plugin::apply(const desktop::BlockEvent& event) noexcept {
    if (event.id == kBypassEventId) [[unlikely]] {
        effect_->setBypass(event.value >= 0.5);
    } else if (event.id == kMidiEventId) {
        // One clock reading serves the block's messages: they are applied within microseconds of it.
        effect_->midi(event.status, event.data1, event.data2, publisher_.hostSeconds());
    } else if (event.id == kTransportEventId) {
        const auto index = static_cast<std::size_t>(event.value);
        if (index >= updates_.size()) return;
        // The reading so far runs on to this frame at the old tempo, then takes what the host sent.
        transport_.advance(event.sampleOffset - transportFrame_, sampleRate_);
        transportFrame_ = event.sampleOffset;
        transport_.apply(updates_[index], sampleRate_);
        publishTransport();
    } else if (const desktop::ParamSpec* spec = effect_->param(static_cast<unsigned>(event.id))) {
        // The effect reports its latency through the port every block, so the answer is not needed here.
        effect_->setValueOnAudioThread(*spec, static_cast<float>(event.value));
    }
}

void Plugin::run(std::uint32_t frames) noexcept {
    events_.clear();
    publisher_.beginBlock();
    updateCount_ = 0;
    transportFrame_ = 0;
    collectControls();
    collectEvents(frames);
    // Without any position from the host the effect runs on its own, as without a process context.
    if (transport_.known()) publishTransport();

    const auto* inL = static_cast<const float*>(connections_[kAudioInLeft]);
    const auto* inR = static_cast<const float*>(connections_[kAudioInRight]);
    auto* outL = static_cast<float*>(connections_[kAudioOutLeft]);
    auto* outR = static_cast<float*>(connections_[kAudioOutRight]);
    const bool audio = inL != nullptr && inR != nullptr && outL != nullptr && outR != nullptr;
    const auto length = static_cast<std::int32_t>(std::min<std::uint32_t>(frames, 1u << 30));

    events_.run(
        // Forced inline, as apply is: the usual block's events then apply within run.
        length, maxBlock_, [this](const desktop::BlockEvent& e) __attribute__((always_inline)) { apply(e); },
        [&](std::int32_t position, std::int32_t slice) {
            if (!audio) return;
            const float* in[2] = {inL + position, inR + position};
            float* out[2] = {outL + position, outR + position};
            effect_->process(in, out, 2, slice);
        });
    if (transport_.known()) transport_.advance(length - transportFrame_, sampleRate_);

    if (auto* latency = static_cast<float*>(connections_[latencyPort_]))
        *latency = static_cast<float>(std::max(0, effect_->latencySamples()));
    notify();
}

// Inline into run, its one caller: most blocks leave at its first test.
[[gnu::always_inline]] inline void Plugin::notify() noexcept {
    auto* sequence = static_cast<LV2_Atom_Sequence*>(connections_[notifyPort_]);
    if (sequence == nullptr || !hasUrids()) return;
    // The host hands the buffer's room in the atom's size; the sequence written over it says what it holds.
    const std::uint32_t room = sequence->atom.size;
    sequence->atom.type = urids_.atomSequence;
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
    // Relaxed: a count, read to compare; nothing else is handed over with it.
    const std::uint32_t edits = stateEdits_.load(std::memory_order_relaxed);
    constexpr std::uint32_t kEventBytes = sizeof(LV2_Atom_Event) + sizeof(LV2_Atom_Object_Body);
    if (edits == notifiedEdits_ || room < sizeof(LV2_Atom_Sequence_Body) + kEventBytes) return;
    auto* event = reinterpret_cast<LV2_Atom_Event*>(sequence + 1);
    event->time.frames = 0;
    event->body.size = sizeof(LV2_Atom_Object_Body);
    event->body.type = urids_.atomObject;
    auto* object = reinterpret_cast<LV2_Atom_Object_Body*>(&event->body + 1);
    object->id = 0;
    object->otype = urids_.stateChanged;
    sequence->atom.size += kEventBytes;
    notifiedEdits_ = edits;
}

void Plugin::stateEdited() noexcept {
    // Relaxed: see notify.
    stateEdits_.fetch_add(1, std::memory_order_relaxed);
}

void Plugin::portEdited(std::uint32_t port) noexcept {
    // The control inputs follow one another from the first parameter port, as in connect.
    const std::uint32_t control = port - kFirstParameterPort;
    if (port < kFirstParameterPort || control >= controls_.size() || control >= 64) return;
    // Relaxed: see collectControls.
    editedControls_.fetch_or(std::uint64_t{1} << control, std::memory_order_relaxed);
}

// ---- state ----

LV2_State_Status Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle) noexcept {
    if (store == nullptr) return LV2_STATE_ERR_UNKNOWN;
    if (!hasUrids()) return LV2_STATE_ERR_NO_FEATURE;
    try {
        const std::vector<std::uint8_t> bytes = desktop::state::encode(*effect_, effect_->bypass());
        return store(handle, urids_.state, bytes.data(), bytes.size(), urids_.stateType,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status Plugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) noexcept {
    if (retrieve == nullptr) return LV2_STATE_ERR_UNKNOWN;
    if (!hasUrids()) return LV2_STATE_ERR_NO_FEATURE;
    try {
        // Everything up to the decoded dictionary may fail; the effect is not touched before that.
        std::size_t size = 0;
        std::uint32_t type = 0, flags = 0;
        const void* value = retrieve(handle, urids_.state, &size, &type, &flags);
        if (value == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
        if (type != urids_.stateType) return LV2_STATE_ERR_BAD_TYPE;
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        if (size < 8) return LV2_STATE_ERR_UNKNOWN;
        const std::uint32_t length = desktop::state::payloadLength(bytes);
        if (length < 1 || length > kMaxStateBytes || length > size - 8) return LV2_STATE_ERR_UNKNOWN;
        auto dictionary = desktop::state::decode(bytes, 8 + static_cast<std::size_t>(length));
        if (!dictionary) return LV2_STATE_ERR_UNKNOWN;

        const desktop::state::Saved saved = desktop::state::read(*effect_, &*dictionary);
        const bool bypass = desktop::state::bypassIn(&*dictionary);
        effect_->readExtraState(&*dictionary, false);
        effect_->setBypass(bypass);
        for (const auto& [id, plain] : saved.values)
            effect_->setValue(id, plain);
        if (saved.hasPreset) effect_->setCurrentPreset({saved.presetNumber, saved.presetName});

        // The restored values count as what the ports last said: a host that restores its ports to the
        // same values changes nothing, one whose ports differ has them applied on the next block.
        for (std::size_t i = 0; i < controls_.size(); ++i) {
            const desktop::ParamSpec* spec = controls_[i].spec;
            controlLast_[i] = bitsOf(spec != nullptr ? effect_->value(spec->id) : (bypass ? 0.0f : 1.0f));
        }
        return LV2_STATE_SUCCESS;
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

// ---- descriptor ----

namespace {

Plugin* self(LV2_Handle handle) noexcept {
    return static_cast<Plugin*>(handle);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    return instantiateOver(nullptr, rate, features);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    self(handle)->connect(port, data);
}

void activate(LV2_Handle handle) {
    try {
        self(handle)->activate();
    } catch (...) {
    }
}

void run(LV2_Handle handle, uint32_t frames) {
    self(handle)->run(frames);
}

void deactivate(LV2_Handle handle) {
    self(handle)->deactivate();
}

void cleanup(LV2_Handle handle) {
    delete self(handle);
}

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                           uint32_t, const LV2_Feature* const*) {
    return self(handle)->save(store, state);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                              uint32_t, const LV2_Feature* const*) {
    return self(handle)->restore(retrieve, state);
}

const LV2_State_Interface kStateInterface = {saveState, restoreState};

const void* extensionData(const char* uri) {
    if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &kStateInterface;
    return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

} // namespace

const LV2_Descriptor* descriptor() noexcept {
    return &kDescriptor;
}

LV2_Handle instantiateOver(std::unique_ptr<desktop::Effect> effect, double sampleRate,
                           const LV2_Feature* const* features) noexcept {
    try {
        return new Plugin(std::move(effect), sampleRate, features);
    } catch (...) {
        return nullptr;
    }
}

} // namespace quarnel::lv2
