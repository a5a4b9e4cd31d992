/*
 * Implements the host's half of a VST3 conversation in plain memory: a byte stream for state,
 * fixed-capacity lists for one block's parameter changes and events, recorders for edit gestures
 * and restart requests, and a run loop fired by hand. Host code fills the lists through add,
 * addNoteOn and addNoteOff, and the plug-in reads them back by index. The interface methods answer
 * a full list with kResultFalse or a null queue.
 */
#include "common/host_objects.h"

#include <algorithm>
#include <cstring>

namespace quarnel::tools {

using namespace vst3;

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead != nullptr) *numBytesRead = 0;
    if (failReads) return kResultFalse;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    // left is negative once a seek has gone past the end; the clamp below turns that into a
    // successful read of 0 bytes. With 10 bytes stored, position 8 and a request for 4, count is
    // 2.
    const std::int64_t left = static_cast<std::int64_t>(bytes_.size()) - position_;
    const std::int64_t count = std::max<std::int64_t>(0, std::min<std::int64_t>({numBytes, left, maxChunk}));
    if (count > 0) std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(count));
    position_ += count;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(count);
    return kResultOk;
}

// A write cut short by maxChunk still returns kResultOk, so the caller must loop on
// numBytesWritten: 10 bytes with maxChunk 4 take calls of 4, 4 and 2.
tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    if (numBytesWritten != nullptr) *numBytesWritten = 0;
    if (failWrites) return kResultFalse;
    if (buffer == nullptr || numBytes < 0) return kInvalidArgument;
    const int32 count = std::min(numBytes, maxChunk);
    const auto end = static_cast<std::size_t>(position_) + static_cast<std::size_t>(count);
    // Grows only, so overwriting in the middle keeps the tail, and a gap left by seeking past the
    // end is filled with zeros.
    if (bytes_.size() < end) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ += count;
    if (numBytesWritten != nullptr) *numBytesWritten = count;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == kIBSeekCur)
        base = position_;
    else if (mode == kIBSeekEnd)
        base = static_cast<int64>(bytes_.size());
    else if (mode != kIBSeekSet)
        return kInvalidArgument;
    // From the end, pos -4 over 10 bytes gives 6. A target before the start fails and leaves the
    // position alone; one past the end is allowed.
    const int64 target = base + pos;
    if (target < 0) return kResultFalse;
    position_ = target;
    if (result != nullptr) *result = position_;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (pos == nullptr) return kInvalidArgument;
    *pos = position_;
    return kResultOk;
}

tresult ParamQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= count_) return kInvalidArgument;
    sampleOffset = points_[index].offset;
    value = points_[index].value;
    return kResultOk;
}

tresult ParamQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // Points keep the order of the calls and are not sorted by offset; index is set only on
    // success.
    if (count_ >= kCapacity) return kResultFalse;
    points_[count_] = {sampleOffset, value};
    index = count_++;
    return kResultOk;
}

IParamValueQueue* ParameterChangeList::getParameterData(int32 index) {
    return index >= 0 && index < count_ ? &queues_[index] : nullptr;
}

IParamValueQueue* ParameterChangeList::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < count_; ++i) {
        if (queues_[i].getParameterId() == id) {
            index = i;
            return &queues_[i];
        }
    }
    if (count_ >= kCapacity) return nullptr;
    // clear() on the list only zeroes its count, so a reused slot still holds its earlier points
    // until this reset.
    queues_[count_].reset(id);
    index = count_;
    return &queues_[count_++];
}

bool ParameterChangeList::add(ParamID id, int32 sampleOffset, ParamValue normalized) {
    int32 index = 0;
    IParamValueQueue* queue = addParameterData(id, index);
    return queue != nullptr && queue->addPoint(sampleOffset, normalized, index) == kResultOk;
}

tresult EventList::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= getEventCount()) return kInvalidArgument;
    e = events_[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult EventList::addEvent(Event& e) {
    // The constructor reserved kCapacity entries, so under this limit push_back does not
    // reallocate on the audio thread.
    if (events_.size() >= kCapacity) return kResultFalse;
    events_.push_back(e);
    return kResultOk;
}

void EventList::addNoteOn(int32 sampleOffset, int16 channel, int16 pitch, float velocity) {
    Event e{};
    e.sampleOffset = sampleOffset;
    e.type = Event::kNoteOnEvent;
    // The -1 is the note id, meaning none is assigned; it comes last here but fourth in noteOff.
    e.noteOn = {channel, pitch, 0.0f, velocity, 0, -1};
    addEvent(e);
}

void EventList::addNoteOff(int32 sampleOffset, int16 channel, int16 pitch) {
    Event e{};
    e.sampleOffset = sampleOffset;
    e.type = Event::kNoteOffEvent;
    e.noteOff = {channel, pitch, 0.0f, -1, 0.0f};
    addEvent(e);
}

tresult ComponentHandler::beginEdit(ParamID id) {
    edits.push_back({'b', id, 0.0});
    return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    edits.push_back({'p', id, valueNormalized});
    return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id) {
    edits.push_back({'e', id, 0.0});
    return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
    restarts.push_back(flags);
    return kResultOk;
}

tresult ManualRunLoop::registerEventHandler(Linux::IEventHandler* handler, int) {
    if (handler == nullptr) return kInvalidArgument;
    // Only the pointer is stored, without addRef, so the handler must outlive its registration.
    handlers_.push_back(handler);
    return kResultOk;
}

tresult ManualRunLoop::unregisterEventHandler(Linux::IEventHandler* handler) {
    const auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    if (it == handlers_.end()) return kInvalidArgument;
    handlers_.erase(it);
    return kResultOk;
}

tresult ManualRunLoop::registerTimer(Linux::ITimerHandler* handler, uint64 milliseconds) {
    if (handler == nullptr || milliseconds == 0) return kInvalidArgument;
    timers_.push_back({handler, milliseconds});
    return kResultOk;
}

tresult ManualRunLoop::unregisterTimer(Linux::ITimerHandler* handler) {
    // Removes the first match only, so a handler registered twice needs two calls.
    const auto it =
        std::find_if(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handler == handler; });
    if (it == timers_.end()) return kInvalidArgument;
    timers_.erase(it);
    return kResultOk;
}

// Calls follow registration order and ignore the stored intervals; a timer registered by a handler
// waits for the next call.
void ManualRunLoop::fireTimers() {
    // A copy, because a handler may unregister itself while it runs.
    const std::vector<Timer> due = timers_;
    for (const Timer& timer : due)
        timer.handler->onTimer();
}

tresult HostApplication::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (FUnknown::iid.matches(iid) || IHostApplication::iid.matches(iid)) {
        *obj = static_cast<IHostApplication*>(this);
        return kResultOk;
    }
    // The run loop is a separate object with its own count, so it gets an addRef, while this
    // object's count is a constant 1. Without a run loop the request ends in kNoInterface.
    if (runLoop_ != nullptr && Linux::IRunLoop::iid.matches(iid)) {
        runLoop_->addRef();
        *obj = runLoop_;
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult HostApplication::getName(String128 name) {
    if (name == nullptr) return kInvalidArgument;
    const char* text = "Undula Render";
    // i outlives the loop to place the terminator; stopping at 127 leaves room for it in the 128
    // units of String128.
    int i = 0;
    for (; text[i] != '\0' && i < 127; ++i)
        name[i] = static_cast<char16>(text[i]);
    name[i] = 0;
    return kResultOk;
}

tresult HostApplication::createInstance(TUID, TUID, void** obj) {
    // This host offers no objects of its own (no messages, no attribute lists).
    if (obj != nullptr) *obj = nullptr;
    return kNotImplemented;
}

} // namespace quarnel::tools
