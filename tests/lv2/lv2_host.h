/*
 * Lets a test play the host by holding the memory that the plug-in's ports point to. A test makes
 * one URID map and gives it to the sequences and instances, which keep a reference to it, so it
 * must outlive them. It then writes controls and input samples, appends events to the two atom
 * inputs, calls run() and reads the output buffers; run() empties the atom inputs afterwards.
 * State takes a separate path, through callbacks that copy properties into a store and hand them
 * back by key.
 */
#pragma once

// The host side of LV2 that the tests need: a URID map, an atom sequence buffer to fill with MIDI and
// time:Position events, a state store, and an instance wired to its ports, run through the descriptor's
// functions exactly as a host runs a plug-in.

#include "lv2/plugin.h"
#include "lv2/ports.h"

#include <cstdint>
#include <cstring>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarnel::lv2::testing {

// Gives each URI a number that stays the same for the life of the map. The C structures inside
// point back at this object, which is why it cannot be copied.
class UridMap {
public:
    UridMap() {
        map_.handle = this;
        // A lambda without captures converts to the plain C function pointer LV2 expects, so the
        // object has to come back through the handle.
        map_.map = [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
            auto* self = static_cast<UridMap*>(h);
            // The first URI gets 1 and the next one 2, because LV2 reserves 0 for "no id". A URI
            // seen before keeps its number, since emplace does not replace an existing entry.
            auto [it, added] = self->ids_.emplace(uri, static_cast<LV2_URID>(self->ids_.size() + 1));
            return it->second;
        };
        feature_ = {LV2_URID__map, &map_};
        features_[0] = &feature_;
        // LV2 feature lists end with a null pointer.
        features_[1] = nullptr;
    }
    UridMap(const UridMap&) = delete;
    UridMap& operator=(const UridMap&) = delete;

    // Goes through the same callback as the plug-in, so both sides get the same number for a URI.
    LV2_URID operator()(const char* uri) { return map_.map(this, uri); }
    LV2_URID_Map* map() { return &map_; }
    const LV2_Feature* const* features() const { return features_; }

private:
    std::map<std::string, LV2_URID> ids_;
    LV2_URID_Map map_{};
    LV2_Feature feature_{};
    const LV2_Feature* features_[2];
};

// What a time:Position object carries; a negative field is left out.
struct Position {
    // Negative means absent, so 0 is still sent: bar 0 and speed 0, a stopped transport, are real
    // values.
    double bpm = -1, bar = -1, barBeat = -1, beatsPerBar = -1, beatUnit = -1, speed = -1, frame = -1,
           beat = -1;
};

// One block's atom input, built with the forge as a host builds it.
class Sequence {
public:
    // The capacity is in bytes and is kept as 64-bit words, because atoms must start on 8-byte
    // boundaries. The default 65536 bytes becomes 8193 words.
    explicit Sequence(UridMap& map, std::size_t capacity = 1 << 16) : map_(map), buffer_(capacity / 8 + 1) {
        // The forge must know its type ids before clear() writes the sequence header with them.
        lv2_atom_forge_init(&forge_, map.map());
        clear();
    }

    void clear() {
        // Rewinds the forge to the start of the same memory. The buffer's address does not change,
        // so a port connected to it stays valid.
        lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<uint8_t*>(buffer_.data()), buffer_.size() * 8);
        // Unit 0 means that event times are frames. The sequence is left open on purpose: each
        // later write also grows the size in its header, so the atom can be read at any point
        // between events.
        lv2_atom_forge_sequence_head(&forge_, &frame_, 0);
    }

    // The frame counts from the start of the block. Events stay in the order they were added;
    // nothing here sorts them.
    void midi(std::int64_t frame, std::initializer_list<std::uint8_t> bytes) {
        const std::vector<std::uint8_t> data(bytes);
        lv2_atom_forge_frame_time(&forge_, frame);
        // The atom's size counts the message alone, while the write below pads to 8 bytes. A
        // 3-byte note has size 3 and takes 24 bytes with its time stamp, header and padding.
        lv2_atom_forge_atom(&forge_, static_cast<uint32_t>(data.size()), map_(LV2_MIDI__MidiEvent));
        lv2_atom_forge_write(&forge_, data.data(), static_cast<uint32_t>(data.size()));
    }

    void position(std::int64_t frame, const Position& p) {
        lv2_atom_forge_frame_time(&forge_, frame);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge_, &object, 0, map_(LV2_TIME__Position));
        auto floatKey = [this](const char* key, double v) {
            if (v < 0) return;
            lv2_atom_forge_key(&forge_, map_(key));
            lv2_atom_forge_float(&forge_, static_cast<float>(v));
        };
        auto longKey = [this](const char* key, double v) {
            if (v < 0) return;
            lv2_atom_forge_key(&forge_, map_(key));
            lv2_atom_forge_long(&forge_, static_cast<int64_t>(v));
        };
        longKey(LV2_TIME__frame, p.frame);
        // The beat is written as a double, unlike the other fractional fields, so it keeps its
        // full precision.
        if (p.beat >= 0) {
            lv2_atom_forge_key(&forge_, map_(LV2_TIME__beat));
            lv2_atom_forge_double(&forge_, p.beat);
        }
        floatKey(LV2_TIME__speed, p.speed);
        longKey(LV2_TIME__bar, p.bar);
        floatKey(LV2_TIME__barBeat, p.barBeat);
        longKey(LV2_TIME__beatUnit, p.beatUnit);
        floatKey(LV2_TIME__beatsPerBar, p.beatsPerBar);
        floatKey(LV2_TIME__beatsPerMinute, p.bpm);
        // Closes the object so that the next event is not counted as part of it. The sequence
        // around it stays open.
        lv2_atom_forge_pop(&forge_, &object);
    }

    LV2_Atom_Sequence* atom() { return reinterpret_cast<LV2_Atom_Sequence*>(buffer_.data()); }

private:
    UridMap& map_;
    std::vector<std::uint64_t> buffer_;
    LV2_Atom_Forge forge_{};
    // The forge holds a pointer to this frame while the sequence is open, so it has to live as
    // long as the forge does.
    LV2_Atom_Forge_Frame frame_{};
};

// Properties a plug-in stored, by key.
struct StateStore {
    struct Entry {
        std::vector<std::uint8_t> bytes;
        std::uint32_t type = 0;
        std::uint32_t flags = 0;
    };
    std::map<std::uint32_t, Entry> entries;

    // The bytes are copied because the plug-in's pointer need only be valid during the call.
    // Storing a key again replaces its entry.
    static LV2_State_Status store(LV2_State_Handle h, uint32_t key, const void* value, size_t size,
                                  uint32_t type, uint32_t flags) {
        auto* self = static_cast<StateStore*>(h);
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        self->entries[key] = {std::vector<std::uint8_t>(bytes, bytes + size), type, flags};
        return LV2_STATE_SUCCESS;
    }
    // Null tells the plug-in that the property is absent. Otherwise the pointer leads into the
    // entry itself and holds only while that entry is unchanged.
    static const void* retrieve(LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                                uint32_t* flags) {
        auto* self = static_cast<StateStore*>(h);
        const auto it = self->entries.find(key);
        if (it == self->entries.end()) return nullptr;
        *size = it->second.bytes.size();
        *type = it->second.type;
        *flags = it->second.flags;
        return it->second.bytes.data();
    }
};

// An instance made through the descriptor (over a given effect, or the shaper effect), its control ports
// at their defaults, stereo buffers of `block` frames, both atom inputs and the notification output
// connected.
class Instance {
public:
    Instance(UridMap& map, std::unique_ptr<desktop::Effect> effect = nullptr, double rate = 48000.0,
             std::size_t block = 4096, bool withMap = true)
        : map_(map), events(map), transport(map), in(2, std::vector<float>(block, 0.0f)),
          out(2, std::vector<float>(block, 0.0f)) {
        // Without the map the feature list is null, as from a host that offers nothing.
        const LV2_Feature* const* features = withMap ? map.features() : nullptr;
        handle = effect ? instantiateOver(std::move(effect), rate, features)
                        : descriptor()->instantiate(descriptor(), rate, "", features);
        // A refused instantiation leaves handle null and no port connected. The destructor allows
        // for that, but the other methods that use the instance need a real handle.
        if (handle == nullptr) return;
        const auto& ports = plugin().ports();
        // Sized once before any port is connected, since the plug-in keeps the addresses of single
        // elements.
        controls.assign(ports.size(), 0.0f);
        for (const PortInfo& p : ports) {
            if (p.kind == PortKind::Parameter) controls[p.index] = p.spec->def;
            if (p.kind == PortKind::Enabled) controls[p.index] = 1.0f;
            if (p.kind == PortKind::Parameter || p.kind == PortKind::Enabled || p.kind == PortKind::Latency)
                descriptor()->connect_port(handle, p.index, &controls[p.index]);
        }
        descriptor()->connect_port(handle, kAudioInLeft, in[0].data());
        descriptor()->connect_port(handle, kAudioInRight, in[1].data());
        descriptor()->connect_port(handle, kAudioOutLeft, out[0].data());
        descriptor()->connect_port(handle, kAudioOutRight, out[1].data());
        descriptor()->connect_port(handle, kEventsPort, events.atom());
        descriptor()->connect_port(handle, kTransportPort, transport.atom());
        for (const PortInfo& p : ports)
            if (p.kind == PortKind::Notify) descriptor()->connect_port(handle, p.index, notifications.data());
        descriptor()->activate(handle);
    }
    ~Instance() {
        if (handle == nullptr) return;
        descriptor()->deactivate(handle);
        descriptor()->cleanup(handle);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Relies on the handle being the Plugin object itself, which lets tests look past the LV2
    // interface.
    Plugin& plugin() { return *static_cast<Plugin*>(handle); }
    desktop::Effect& effect() { return plugin().effect(); }

    // The control port of a parameter key ("depth", "trigger", ...), or "enabled".
    float& control(const std::string& symbol) {
        for (const PortInfo& p : plugin().ports())
            if (p.symbol == symbol) return controls[p.index];
        // An unknown symbol gets one shared spare float, so a write to it reaches no port.
        static float none = 0.0f;
        return none;
    }

    // Runs one block over the atom inputs built so far, then empties them for the next block.
    void run(std::uint32_t frames) {
        // As hosts hand an output sequence: its room in the atom's size.
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(notifications.data());
        sequence->atom.type = 0;
        // The room after the atom header: 64 words are 512 bytes, less 8 gives 504. It is set
        // before every block because the plug-in replaces the header with that of the sequence it
        // writes.
        sequence->atom.size = static_cast<std::uint32_t>(notifications.size() * 8 - sizeof(LV2_Atom));
        descriptor()->run(handle, frames);
        events.clear();
        transport.clear();
    }

    const LV2_State_Interface* stateInterface() const {
        return static_cast<const LV2_State_Interface*>(descriptor()->extension_data(LV2_STATE__interface));
    }
    LV2_State_Status save(StateStore& store) {
        return stateInterface()->save(handle, StateStore::store, &store, LV2_STATE_IS_POD, nullptr);
    }
    LV2_State_Status restore(StateStore& store) {
        return stateInterface()->restore(handle, StateStore::retrieve, &store, 0, nullptr);
    }

    // The state:StateChanged objects the last block wrote on the notification output; -1 when what it wrote
    // is not a sequence of whole events.
    int stateChangedNotes() {
        const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(notifications.data());
        // The type was 0 before the run, so a plug-in that wrote no sequence is caught here. The
        // size must cover at least the sequence's own body header and stay within the buffer, or
        // the walk below would leave it.
        if (sequence->atom.type != map_(LV2_ATOM__Sequence) ||
            sequence->atom.size < sizeof(LV2_Atom_Sequence_Body) ||
            sequence->atom.size > notifications.size() * 8 - sizeof(LV2_Atom))
            return -1;
        int notes = 0;
        LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            // The type is checked first, because only an object atom has the otype read after it.
            if (event->body.type == map_(LV2_ATOM__Object) &&
                object->body.otype == map_(LV2_STATE__StateChanged))
                ++notes;
        }
        return notes;
    }

    UridMap& map_;
    LV2_Handle handle = nullptr;
    Sequence events;    // MIDI
    Sequence transport; // time:Position
    std::vector<float> controls;
    std::vector<std::vector<float>> in, out;
    std::vector<std::uint64_t> notifications = std::vector<std::uint64_t>(64);
};

} // namespace quarnel::lv2::testing
