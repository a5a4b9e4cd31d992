#pragma once

// The face the effect shows an LV2 host: one instance owns an Effect and turns every host call into calls
// on it. Control ports are read at the start of each block, MIDI and time:Position events come from the
// atom inputs at their frames, and all of them are merged into one list and applied sample-accurately
// between slices; the transport is published into beat slot 0 and handed to the effect; the state travels
// as the effect's saved-state payload. No sound processing of its own happens here.
//
// The instance handle is the Plugin object, so a UI that receives it through instance-access reaches the
// running effect with effect().

#include "desktop/block_events.h"
#include "desktop/effect.h"
#include "desktop/shaper_panel_link.h"
#include "lv2/ports.h"
#include "lv2/transport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <memory>
#include <vector>

namespace quarnel::lv2 {

// Every URID the instance needs, mapped once at instantiation.
struct Urids {
    LV2_URID atomBlank = 0, atomObject = 0, atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0,
             atomSequence = 0;
    LV2_URID midiEvent = 0;
    LV2_URID timePosition = 0, timeBar = 0, timeBarBeat = 0, timeBeat = 0, timeBeatUnit = 0,
             timeBeatsPerBar = 0, timeBeatsPerMinute = 0, timeFrame = 0, timeSpeed = 0;
    LV2_URID state = 0, stateType = 0, stateChanged = 0;
    LV2_URID maxBlockLength = 0, nominalBlockLength = 0;

    // [main thread]
    void map(LV2_URID_Map* map);
};

class Plugin {
public:
    static constexpr std::int32_t kBypassEventId = 1000;
    static constexpr std::int32_t kMidiEventId = -1;
    static constexpr std::int32_t kTransportEventId = -2;
    static constexpr int kMaxPositionUpdates = 32;
    static constexpr std::uint32_t kMaxStateBytes = 8u * 1024u * 1024u;

    // [main thread] over the given effect (null: the shaper effect); features may be null
    Plugin(std::unique_ptr<desktop::Effect> effect, double sampleRate, const LV2_Feature* const* features);

    // [audio thread] stores where a port's data lives; unknown ports are ignored
    void connect(std::uint32_t port, void* data) noexcept;
    // [main thread] prepares the effect for the rate and the longest slice, then resets it
    void activate();
    // [main thread]
    void deactivate();
    // [audio thread] one block: controls, MIDI and positions merged and applied between slices
    void run(std::uint32_t frames) noexcept;
    // [main thread] may run concurrently with run, as the state extension allows
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) noexcept;
    // [main thread] never concurrently with run
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) noexcept;

    // [any thread]
    desktop::Effect& effect() noexcept { return *effect_; }
    // [any thread]
    const std::vector<PortInfo>& ports() const noexcept { return ports_; }
    // [any thread] the longest slice handed to the effect
    std::int32_t maxBlock() const noexcept { return maxBlock_; }
    // [any thread] whether the host mapped URIDs (without them no MIDI, transport or state)
    bool hasUrids() const noexcept { return urids_.atomObject != 0; }
    // [main thread] installs the editor's panel in the effect model of the binary that made this instance:
    // a UI in a binary of its own links a copy of the model whose table this effect never reads
    using PanelInstaller = void (*)(const desktop::ShaperPanelEntryPoints&);
    PanelInstaller panelInstaller() const noexcept { return panelInstaller_; }
    // [main thread] an edit changed the saved state besides the ports (the editor's custom curve or view
    // options): the next block says state:StateChanged on the notification output, so the host knows its
    // project needs saving
    void stateEdited() noexcept;
    // [main thread] the editor set a parameter port's value on the effect itself, as a host may run no
    // blocks while it edits: the next block takes the port's value again, whatever it is, so that the
    // port (the host's automation, a write it refused) decides the sound once blocks run
    void portEdited(std::uint32_t port) noexcept;

private:
    void collectControls() noexcept;
    // [audio thread] forgets the values last taken of the control inputs the editor set
    void retakeEdited() noexcept;
    // [audio thread] a control input whose bits differ from the value last taken
    void takeControl(std::size_t index) noexcept;
    void collectEvents(std::uint32_t frames) noexcept;
    void collectSequence(const LV2_Atom_Sequence* sequence, std::uint32_t frames) noexcept;
    void collectMidi(std::int32_t offset, const std::uint8_t* bytes, std::uint32_t size) noexcept;
    bool readPosition(const std::uint8_t* body, std::uint32_t size, PositionUpdate& out) const noexcept;
    bool readNumber(const LV2_Atom* atom, std::uint32_t room, double& out) const noexcept;
    // One event of the block, as the slice loop applies it; inline into it.
    void apply(const desktop::BlockEvent& event) noexcept;
    void publishTransport() noexcept;
    // The notification output: an empty sequence, or state:StateChanged once after stateEdited.
    void notify() noexcept;

    std::unique_ptr<desktop::Effect> effect_;
    std::vector<PortInfo> ports_;
    double sampleRate_ = 44100.0;
    std::int32_t maxBlock_ = 4096;
    Urids urids_;

    // One control input (a parameter or the enable switch): what a change of it becomes.
    struct ControlInput {
        std::int32_t id = 0;                      // parameter id, or kBypassEventId
        const desktop::ParamSpec* spec = nullptr; // null for the enable switch
        std::uint32_t port = 0;                   // index in the port list
        bool stepped = false;                     // steppedValue may change what the port says
    };

    // Port connections, by port index.
    std::vector<void*> connections_;
    // The control inputs in port order, the first at port kFirstParameterPort.
    std::vector<ControlInput> controls_;
    // What every block reads of them, in two arrays of their own: the port each reads (a NaN of ours
    // while the host connects none) and the bits of the value last taken (NaN until the first). Equal
    // bits are the common case and cost a load and a compare; only differing ones take the float tests.
    std::vector<const float*> controlValues_;
    std::vector<std::uint32_t> controlLast_;

    desktop::BlockEvents events_;
    TransportState transport_;
    // The block's host clock and the host beat slot.
    desktop::HostTransportPublisher publisher_;
    std::int64_t transportFrame_ = 0; // the frame of the block the transport reading belongs to
    std::array<PositionUpdate, kMaxPositionUpdates> updates_{};
    int updateCount_ = 0;
    PanelInstaller panelInstaller_ = &desktop::installShaperPanel; // set where the constructor runs
    // Edits counted by the main thread and the count last told on the audio thread; no data rides on them.
    std::atomic<std::uint32_t> stateEdits_{0};
    // The control inputs (by their index among them, the first 64) the editor set on the effect.
    std::atomic<std::uint64_t> editedControls_{0};
    std::uint32_t notifiedEdits_ = 0;
    std::uint32_t latencyPort_ = 0, notifyPort_ = 0;
};

// [any thread] the plug-in's descriptor, the one lv2_descriptor(0) returns
const LV2_Descriptor* descriptor() noexcept;

// [main thread] an instance over a given effect, driven through descriptor()'s functions (tests observe
// the adapter through an effect of their own); null when it cannot be built
LV2_Handle instantiateOver(std::unique_ptr<desktop::Effect> effect, double sampleRate,
                           const LV2_Feature* const* features) noexcept;

} // namespace quarnel::lv2
