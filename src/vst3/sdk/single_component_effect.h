// A single-component effect: component, audio processor and edit controller (with units) in one
// reference-counted object, the way hosts expect a simple effect. The defaults below are those of the
// published SDK; a plug-in overrides what it does differently.
#pragma once

#include "vst3/sdk/bus.h"
#include "vst3/sdk/edit_controller.h"
#include "vst3/sdk/processing.h"

namespace quarnel::vst3 {

class SingleComponentEffect : public EditControllerEx1, public IComponent, public IAudioProcessor {
public:
    SingleComponentEffect();           // [main thread] one reference, owned by the creator
    ~SingleComponentEffect() override; // [any thread] through the last release()

    // FUnknown: answers IComponent, IAudioProcessor, IPluginBase, IEditController, IEditController2,
    // IUnitInfo and FUnknown, all as one object.
    tresult queryInterface(const TUID iid, void** obj) override; // [any thread]
    uint32 addRef() override;                                    // [any thread]
    uint32 release() override;                                   // [any thread]

    // IPluginBase (for both the component and the controller side)
    tresult initialize(FUnknown* context) override; // [main thread]
    tresult terminate() override;                   // [main thread] also drops every bus

    // IComponent; setState/getState serve the controller's slots too.
    tresult getControllerClassId(TUID classId) override;                                      // [main thread]
    tresult setIoMode(IoMode mode) override;                                                  // [main thread]
    int32 getBusCount(MediaType type, BusDirection dir) override;                             // [main thread]
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override; // [main thread]
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;               // [main thread]
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override; // [main thread]
    tresult setActive(TBool state) override;                                                  // [main thread]
    tresult setState(IBStream* state) override;                                               // [main thread]
    tresult getState(IBStream* state) override;                                               // [main thread]

    // IAudioProcessor
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override; // [main thread]
    tresult getBusArrangement(BusDirection dir, int32 index,
                              SpeakerArrangement& arr) override;     // [main thread]
    tresult canProcessSampleSize(int32 symbolicSampleSize) override; // [main thread]
    uint32 getLatencySamples() override;                             // [main thread]
    tresult setupProcessing(ProcessSetup& setup) override;           // [main thread]
    tresult setProcessing(TBool state) override;                     // [any thread]
    tresult process(ProcessData& data) override;                     // [audio thread]
    uint32 getTailSamples() override;                                // [main thread]

    // Bus declaration, normally from initialize. Each returns the new bus (owned by this object).
    AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive); // [main thread]
    AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive); // [main thread]
    EventBus* addEventInput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive); // [main thread]
    EventBus* addEventOutput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive); // [main thread]
    void removeAudioBusses() noexcept;                               // [main thread]
    void removeEventBusses() noexcept;                               // [main thread]

    // [main thread] Null for a media type or direction that does not exist.
    BusList* getBusList(MediaType type, BusDirection dir) noexcept;

    const ProcessSetup& getProcessSetup() const noexcept { return processSetup; } // [main thread]

protected:
    // Until the host's setupProcessing: realtime, 32-bit, 44.1 kHz, 1024 frames.
    ProcessSetup processSetup{kRealtime, kSample32, 1024, 44100.0};
    BusList audioInputs{kAudio, kInput};
    BusList audioOutputs{kAudio, kOutput};
    BusList eventInputs{kEvent, kInput};
    BusList eventOutputs{kEvent, kOutput};
};

} // namespace quarnel::vst3
