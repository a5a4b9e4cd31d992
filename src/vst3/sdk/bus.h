// Busses of a component: audio busses carry a speaker arrangement, event busses a channel count. A
// BusList holds the busses of one media type and direction in the order the host indexes them.
#pragma once

#include "vst3/sdk/processing.h"

#include <memory>
#include <string>
#include <vector>

namespace quarnel::vst3 {

class Bus {
public:
    // [main thread] The name is cut to 127 UTF-16 units; null is empty.
    Bus(const TChar* name, BusType busType, int32 flags);
    virtual ~Bus(); // [main thread]

    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    bool isActive() const noexcept { return active_; }               // [main thread]
    void setActive(bool state) noexcept { active_ = state; }         // [main thread]
    void setName(const TChar* name);                                 // [main thread]
    const std::u16string& getName() const noexcept { return name_; } // [main thread]
    BusType getBusType() const noexcept { return busType_; }         // [main thread]
    int32 getFlags() const noexcept { return flags_; }               // [main thread]

    // [main thread] Fills name, bus type and flags (and, in subclasses, the channel count); the media
    // type and direction are the caller's.
    virtual bool getInfo(BusInfo& info) const noexcept;

private:
    std::u16string name_;
    BusType busType_;
    int32 flags_;
    bool active_ = false;
};

class EventBus : public Bus {
public:
    // [main thread]
    EventBus(const TChar* name, BusType busType, int32 flags, int32 channelCount);

    int32 getChannelCount() const noexcept { return channelCount_; } // [main thread]
    bool getInfo(BusInfo& info) const noexcept override;             // [main thread]

private:
    int32 channelCount_;
};

class AudioBus : public Bus {
public:
    // [main thread]
    AudioBus(const TChar* name, BusType busType, int32 flags, SpeakerArrangement arrangement);

    SpeakerArrangement getArrangement() const noexcept { return arrangement_; } // [main thread]
    void setArrangement(SpeakerArrangement arrangement) noexcept {
        arrangement_ = arrangement;
    }                                                    // [main thread]
    bool getInfo(BusInfo& info) const noexcept override; // [main thread]

private:
    SpeakerArrangement arrangement_;
};

class BusList {
public:
    // [main thread]
    BusList(MediaType type, BusDirection direction) noexcept : type_(type), direction_(direction) {}

    MediaType getType() const noexcept { return type_; }                       // [main thread]
    BusDirection getDirection() const noexcept { return direction_; }          // [main thread]
    int32 size() const noexcept { return static_cast<int32>(busses_.size()); } // [main thread]
    // [main thread] Null for an index out of range.
    Bus* at(int32 index) const noexcept {
        return index >= 0 && index < size() ? busses_[static_cast<std::size_t>(index)].get() : nullptr;
    }
    // [main thread] Takes ownership; returns the bus.
    Bus* append(std::unique_ptr<Bus> bus);
    void clear() noexcept { busses_.clear(); } // [main thread]

private:
    MediaType type_;
    BusDirection direction_;
    std::vector<std::unique_ptr<Bus>> busses_;
};

} // namespace quarnel::vst3
