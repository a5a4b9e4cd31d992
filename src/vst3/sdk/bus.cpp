/*
 * Keeps each bus's name within the host's 128-unit field and answers getInfo in two steps: the
 * subclass writes its channel count, then Bus::getInfo fills in the shared fields.
 */
#include "vst3/sdk/bus.h"

#include "vst3/sdk/utf.h"

namespace quarnel::vst3 {

Bus::Bus(const TChar* name, BusType busType, int32 flags) : busType_(busType), flags_(flags) {
    setName(name);
}

Bus::~Bus() = default;

void Bus::setName(const TChar* name) {
    char16 cut[128];
    copyUtf16(name, cut, 128);
    name_ = cut;
}

bool Bus::getInfo(BusInfo& info) const noexcept {
    copyUtf16(name_.c_str(), info.name, 128);
    info.busType = busType_;
    info.flags = static_cast<uint32>(flags_);
    return true;
}

EventBus::EventBus(const TChar* name, BusType busType, int32 flags, int32 channelCount)
    : Bus(name, busType, flags), channelCount_(channelCount) {}

bool EventBus::getInfo(BusInfo& info) const noexcept {
    info.channelCount = channelCount_;
    return Bus::getInfo(info);
}

AudioBus::AudioBus(const TChar* name, BusType busType, int32 flags, SpeakerArrangement arrangement)
    : Bus(name, busType, flags), arrangement_(arrangement) {}

bool AudioBus::getInfo(BusInfo& info) const noexcept {
    // Worked out from the arrangement on each call, so setArrangement cannot leave a stale count.
    info.channelCount = SpeakerArr::getChannelCount(arrangement_);
    return Bus::getInfo(info);
}

Bus* BusList::append(std::unique_ptr<Bus> bus) {
    if (!bus) return nullptr;
    busses_.push_back(std::move(bus));
    // The bus lives on the heap, so this pointer survives later growth of the vector, until
    // clear().
    return busses_.back().get();
}

} // namespace quarnel::vst3
