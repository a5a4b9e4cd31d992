#pragma once

// The face the effect shows a VST3 host: one single-component effect that owns an Effect and turns every
// host call into calls on it. Parameter changes and MIDI notes are merged into one list per block and
// applied sample-accurately between slices; the host transport is published for the editor's beat grid
// and handed to the effect; the state travels as the effect's saved-state payload. No sound processing
// of its own happens here.

#include "desktop/block_events.h"
#include "desktop/effect.h"
#include "desktop/host_transport.h"
#include "vst3/parameter.h"
#include "vst3/sdk/single_component_effect.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace quarnel::plugins {

class VST3ViewHost;

class QNVST3Effect final : public vst3::SingleComponentEffect, public vst3::IProcessContextRequirements {
public:
    // One entry of the block's merged list of parameter changes and MIDI messages: id is a parameter id,
    // kBypassId for bypass or kMidiEventId for a MIDI message; value is the normalized parameter value.
    using Event = desktop::BlockEvent;

    static constexpr vst3::ParamID kBypassId = 1000;
    static constexpr std::int32_t kMidiEventId = -1;
    static constexpr int kMaxEvents = desktop::BlockEvents::kCapacity;
    static constexpr std::uint32_t kLatencyPollMilliseconds = 250;

    // [main thread] the factory's creation function: a new component with one reference, or null
    static vst3::FUnknown* createInstance(void* context);

    // [main thread] the SDK base, then the effect; maxBlock 4096, latency 0, no timer
    QNVST3Effect();
    // [main thread] over a given effect (tests observe the adapter through one of their own); null
    // falls back to the shaper effect
    explicit QNVST3Effect(std::unique_ptr<desktop::Effect> effect);
    ~QNVST3Effect() override;

    // FUnknown: everything the base answers, plus IProcessContextRequirements.
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override; // [any thread]
    vst3::uint32 addRef() override;                                          // [any thread]
    vst3::uint32 release() override;                                         // [any thread]

    vst3::tresult initialize(vst3::FUnknown* context) override;                          // [main thread]
    vst3::tresult terminate() override;                                                  // [main thread]
    vst3::tresult setComponentState(vst3::IBStream* state) override;                     // [main thread]
    vst3::tresult setParamNormalized(vst3::ParamID id, vst3::ParamValue value) override; // [main thread]
    vst3::IPlugView* createView(vst3::FIDString name) override;                          // [main thread]
    vst3::tresult setActive(vst3::TBool state) override;                                 // [main thread]
    vst3::tresult setState(vst3::IBStream* state) override;                              // [main thread]
    vst3::tresult getState(vst3::IBStream* state) override;                              // [main thread]
    vst3::tresult setBusArrangements(vst3::SpeakerArrangement* inputs, vst3::int32 numIns,
                                     vst3::SpeakerArrangement* outputs,
                                     vst3::int32 numOuts) override;              // [main thread]
    vst3::tresult canProcessSampleSize(vst3::int32 symbolicSampleSize) override; // [main thread]
    vst3::uint32 getLatencySamples() override;                                   // [main thread]
    vst3::tresult setupProcessing(vst3::ProcessSetup& setup) override;           // [main thread]
    vst3::tresult setProcessing(vst3::TBool state) override;                     // [any thread]
    vst3::tresult process(vst3::ProcessData& data) override;                     // [audio thread]
    vst3::uint32 getTailSamples() override;                                      // [main thread]
    vst3::uint32 getProcessContextRequirements() override;                       // [main thread]

    // [any thread] the owned effect
    desktop::Effect& effect() noexcept { return *effect_; }
    // [any thread]
    std::int32_t maxBlock() const noexcept { return maxBlock_; }
    // [main thread] whether the 250 ms latency poll runs on a host run loop
    bool latencyTimerRunning() const noexcept { return static_cast<bool>(runLoop_); }
    // [main thread] the latency in samples last reported to the host
    std::int32_t reportedLatency() const noexcept;

private:
    // The latency poll as a host run-loop timer; lives inside the component.
    class LatencyTimer final : public vst3::Linux::ITimerHandler {
    public:
        explicit LatencyTimer(QNVST3Effect& owner) : owner_(owner) {}
        vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
        vst3::uint32 addRef() override { return 1; }  // owned by the component, never by the host
        vst3::uint32 release() override { return 1; } // see addRef
        void onTimer() override { owner_.pollLatency(); }

    private:
        QNVST3Effect& owner_;
    };

    void collectParameterChanges(vst3::IParameterChanges& changes) noexcept;
    void collectMidi(vst3::IEventList& events, vst3::int32 count) noexcept;
    // One event as it is read: applied at once when it belongs at the block's first frame (or before),
    // else put in the block's list; false once the list is full.
    bool take(const Event& event) noexcept;
    // One event of the block, as the slice loop applies it; inline into it.
    void apply(const Event& event) noexcept;
    // One parameter change of the block, as apply makes it.
    void applyParameter(std::uint32_t id, double normalized) noexcept;
    // The block's reading of the host transport: the beat slot written when wanted, the effect's timing
    // returned for the block's first slice.
    desktop::BlockTiming readTransport(const vst3::ProcessContext& context) noexcept;
    void startLatencyTimer();
    void stopLatencyTimer();
    // Main thread: takes latencyDirty and reports a changed latency to the host.
    void pollLatency();
    // Main thread, for hosts without a run loop: the poll happens on their calls instead.
    void pollLatencyWithoutTimer();
    void reportLatencyIfChanged(vst3::int32 extraFlags);

    std::unique_ptr<desktop::Effect> effect_;
    // One entry per parameter of the effect, in the order of effect_->params; fixed with it.
    std::vector<AutomationTarget> targets_;
    desktop::BlockEvents events_;
    // The block's host clock and the host beat slot (audio thread only).
    desktop::HostTransportPublisher transport_;
    std::int32_t maxBlock_ = 4096;
    std::atomic<std::int32_t> latency_{0};
    std::atomic<bool> latencyDirty_{false};
    LatencyTimer latencyTimer_{*this};
    vst3::IPtr<vst3::Linux::IRunLoop> runLoop_;
    // Every editor's view host, told when the component terminates.
    std::vector<std::weak_ptr<VST3ViewHost>> viewHosts_;
    // Clears the owner of every view host still referenced.
    void releaseViewHosts() noexcept;
};

} // namespace quarnel::plugins
