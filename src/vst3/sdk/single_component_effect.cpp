/*
 * Supplies the default behaviour of an effect whose component, processor and controller are one
 * object. Identity, reference counting and the controller side are forwarded to EditControllerEx1,
 * so all interfaces share one lifetime. Busses live in four lists, one per media type and
 * direction; the host's bus calls find theirs through getBusList(). A plug-in adds its busses,
 * normally in initialize(), and terminate() drops them again. process() only reports
 * kNotImplemented, so a plug-in that makes sound overrides it.
 */
#include "vst3/sdk/single_component_effect.h"

namespace quarnel::vst3 {

SingleComponentEffect::SingleComponentEffect() = default;

SingleComponentEffect::~SingleComponentEffect() = default;

tresult SingleComponentEffect::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // The conversion inside offerInterface() picks the matching base subobject, whose address can
    // differ from this. A mismatch leaves obj null, and other ids, FUnknown included, go on to the
    // base.
    if (offerInterface<IComponent>(this, iid, obj)) return kResultOk;
    if (offerInterface<IAudioProcessor>(this, iid, obj)) return kResultOk;
    return EditControllerEx1::queryInterface(iid, obj);
}

// One override fills the addRef slot of all three bases, so a reference taken through IComponent
// or IAudioProcessor lands in the same count as one taken through the controller.
uint32 SingleComponentEffect::addRef() {
    return EditControllerEx1::addRef();
}

uint32 SingleComponentEffect::release() {
    return EditControllerEx1::release();
}

tresult SingleComponentEffect::initialize(FUnknown* context) {
    return EditControllerEx1::initialize(context);
}

// Bus pointers returned by the add functions dangle after this call, and a later initialize() has
// to add the busses again.
tresult SingleComponentEffect::terminate() {
    removeAudioBusses();
    removeEventBusses();
    return EditControllerEx1::terminate();
}

// The controller is this very object, so there is no separate controller class to name.
tresult SingleComponentEffect::getControllerClassId(TUID) {
    return kNotImplemented;
}

tresult SingleComponentEffect::setIoMode(IoMode) {
    return kNotImplemented;
}

int32 SingleComponentEffect::getBusCount(MediaType type, BusDirection dir) {
    const BusList* list = getBusList(type, dir);
    return list != nullptr ? list->size() : 0;
}

// bus is written only once a bus has been found; on kInvalidArgument the caller's record stays as
// it was.
tresult SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    const BusList* list = getBusList(type, dir);
    const Bus* found = list != nullptr ? list->at(index) : nullptr;
    if (found == nullptr) return kInvalidArgument;
    bus.mediaType = type;
    bus.direction = dir;
    found->getInfo(bus);
    return kResultTrue;
}

tresult SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&) {
    return kNotImplemented;
}

tresult SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    const BusList* list = getBusList(type, dir);
    Bus* found = list != nullptr ? list->at(index) : nullptr;
    if (found == nullptr) return kInvalidArgument;
    found->setActive(state != 0);
    return kResultTrue;
}

tresult SingleComponentEffect::setActive(TBool) {
    return kResultOk;
}

tresult SingleComponentEffect::setState(IBStream*) {
    return kNotImplemented;
}

tresult SingleComponentEffect::getState(IBStream*) {
    return kNotImplemented;
}

// Every check comes before the first change, so a refused request alters nothing. With 2 input
// busses, numIns 3 gives kResultFalse, while numIns 1 sets bus 0 and leaves bus 1 alone.
tresult SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns < 0 || numOuts < 0) return kInvalidArgument;
    if ((numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)) return kInvalidArgument;
    if (numIns > audioInputs.size() || numOuts > audioOutputs.size()) return kResultFalse;
    // The bound was checked against size() above. The cast relies on the audio lists holding only
    // AudioBus objects, which is what addAudioInput() and addAudioOutput() append.
    for (int32 i = 0; i < numIns; ++i)
        static_cast<AudioBus*>(audioInputs.at(i))->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        static_cast<AudioBus*>(audioOutputs.at(i))->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    const BusList* list = getBusList(kAudio, dir);
    const Bus* found = list != nullptr ? list->at(index) : nullptr;
    if (found == nullptr) return kResultFalse;
    arr = static_cast<const AudioBus*>(found)->getArrangement();
    return kResultTrue;
}

// setupProcessing() asks this virtual method too, so an override that accepts another sample size
// widens both answers.
tresult SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 SingleComponentEffect::getLatencySamples() {
    return 0;
}

// A refused setup leaves the previous processSetup in force.
tresult SingleComponentEffect::setupProcessing(ProcessSetup& setup) {
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult SingleComponentEffect::setProcessing(TBool) {
    return kNotImplemented;
}

tresult SingleComponentEffect::process(ProcessData&) {
    return kNotImplemented;
}

uint32 SingleComponentEffect::getTailSamples() {
    return kNoTail;
}

// The list takes ownership, and the returned pointer is valid until removeAudioBusses() or
// terminate(). The constructor wants flags before arrangement, unlike this parameter list.
AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arrangement,
                                               BusType busType, int32 flags) {
    return static_cast<AudioBus*>(
        audioInputs.append(std::make_unique<AudioBus>(name, busType, flags, arrangement)));
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arrangement,
                                                BusType busType, int32 flags) {
    return static_cast<AudioBus*>(
        audioOutputs.append(std::make_unique<AudioBus>(name, busType, flags, arrangement)));
}

EventBus* SingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType busType,
                                               int32 flags) {
    return static_cast<EventBus*>(
        eventInputs.append(std::make_unique<EventBus>(name, busType, flags, channels)));
}

EventBus* SingleComponentEffect::addEventOutput(const TChar* name, int32 channels, BusType busType,
                                                int32 flags) {
    return static_cast<EventBus*>(
        eventOutputs.append(std::make_unique<EventBus>(name, busType, flags, channels)));
}

void SingleComponentEffect::removeAudioBusses() noexcept {
    audioInputs.clear();
    audioOutputs.clear();
}

void SingleComponentEffect::removeEventBusses() noexcept {
    eventInputs.clear();
    eventOutputs.clear();
}

// Returns the address of a member, so the list itself lasts as long as this object, though its
// busses may not.
BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir) noexcept {
    if (type == kAudio) return dir == kInput ? &audioInputs : (dir == kOutput ? &audioOutputs : nullptr);
    if (type == kEvent) return dir == kInput ? &eventInputs : (dir == kOutput ? &eventOutputs : nullptr);
    return nullptr;
}

} // namespace quarnel::vst3
