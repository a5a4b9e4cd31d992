#pragma once

// The host's side of the VST3 binary interface: the objects a DAW hands to a plug-in (state streams,
// parameter-change queues, event lists). The render tool, the bundle tests and the benchmark all drive
// the plug-in through these, exactly as a host would. Each is owned by the host code that made it:
// addRef/release only count, they never delete, so objects may live on the stack or as members.

#include "vst3/sdk/interfaces.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace quarnel::tools {

// Reference counting that never deletes, with queryInterface answering FUnknown and one interface.
template <class Interface>
class HostObject : public Interface {
public:
    // [any thread]
    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override {
        if (obj == nullptr) return vst3::kInvalidArgument;
        if (vst3::FUnknown::iid.matches(iid) || Interface::iid.matches(iid)) {
            *obj = static_cast<Interface*>(this);
            addRef();
            return vst3::kResultOk;
        }
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    // Relaxed: the count is informational only; nothing is freed when it drops.
    // [any thread]
    vst3::uint32 addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Relaxed: see addRef.
    // [any thread]
    vst3::uint32 release() override { return refs_.fetch_sub(1, std::memory_order_relaxed) - 1; }

    // [any thread] the count held by the plug-in beyond the host's own reference
    vst3::uint32 references() const { return refs_.load(std::memory_order_relaxed); } // relaxed: see addRef

protected:
    HostObject() = default; // [main thread]
    ~HostObject() = default;

private:
    std::atomic<vst3::uint32> refs_{0};
};

// A seekable stream over a byte vector, for getState/setState. Reads and writes may be cut into chunks
// of at most maxChunk bytes, and reads may be made to fail, to play hosts with awkward streams.
class MemoryStream final : public HostObject<vst3::IBStream> {
public:
    MemoryStream() = default;                                                            // [main thread]
    explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {} // [main thread]

    vst3::tresult read(void* buffer, vst3::int32 numBytes,
                       vst3::int32* numBytesRead) override; // [main thread]
    vst3::tresult write(void* buffer, vst3::int32 numBytes,
                        vst3::int32* numBytesWritten) override;                          // [main thread]
    vst3::tresult seek(vst3::int64 pos, vst3::int32 mode, vst3::int64* result) override; // [main thread]
    vst3::tresult tell(vst3::int64* pos) override;                                       // [main thread]

    const std::vector<std::uint8_t>& bytes() const { return bytes_; } // [main thread]
    void rewind() { position_ = 0; }                                  // [main thread]
    vst3::int32 maxChunk = 0x7FFFFFFF;
    bool failReads = false;
    bool failWrites = false;

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t position_ = 0;
};

// One parameter's points for one block, in a fixed-capacity array so that handing it to process()
// allocates nothing.
class ParamQueue final : public HostObject<vst3::IParamValueQueue> {
public:
    static constexpr int kCapacity = 1024;

    vst3::ParamID getParameterId() override { return id_; } // [audio thread]
    vst3::int32 getPointCount() override { return count_; } // [audio thread]
    vst3::tresult getPoint(vst3::int32 index, vst3::int32& sampleOffset,
                           vst3::ParamValue& value) override; // [audio thread]
    vst3::tresult addPoint(vst3::int32 sampleOffset, vst3::ParamValue value,
                           vst3::int32& index) override; // [audio thread]

    void reset(vst3::ParamID id) {
        id_ = id;
        count_ = 0;
    }

private:
    struct Point {
        vst3::int32 offset;
        vst3::ParamValue value;
    };
    vst3::ParamID id_ = 0;
    vst3::int32 count_ = 0;
    Point points_[kCapacity]{};
};

// The block's parameter changes: one queue per parameter, in the order they were first added.
class ParameterChangeList final : public HostObject<vst3::IParameterChanges> {
public:
    static constexpr int kCapacity = 64;

    vst3::int32 getParameterCount() override { return count_; }           // [audio thread]
    vst3::IParamValueQueue* getParameterData(vst3::int32 index) override; // [audio thread]
    vst3::IParamValueQueue* addParameterData(const vst3::ParamID& id,
                                             vst3::int32& index) override; // [audio thread]

    // Appends a point to the id's queue, making the queue if needed; false when full.
    bool add(vst3::ParamID id, vst3::int32 sampleOffset, vst3::ParamValue normalized); // [audio thread]
    void clear() { count_ = 0; }                                                       // [audio thread]

private:
    vst3::int32 count_ = 0;
    ParamQueue queues_[kCapacity];
};

// The block's incoming events, fixed capacity.
class EventList final : public HostObject<vst3::IEventList> {
public:
    static constexpr int kCapacity = 2048;

    EventList() { events_.reserve(kCapacity); } // [main thread]

    // [audio thread]
    vst3::int32 getEventCount() override { return static_cast<vst3::int32>(events_.size()); }
    vst3::tresult getEvent(vst3::int32 index, vst3::Event& e) override; // [audio thread]
    vst3::tresult addEvent(vst3::Event& e) override;                    // [audio thread]

    void addNoteOn(vst3::int32 sampleOffset, vst3::int16 channel, vst3::int16 pitch,
                   float velocity);                                                    // [audio thread]
    void addNoteOff(vst3::int32 sampleOffset, vst3::int16 channel, vst3::int16 pitch); // [audio thread]
    void clear() { events_.clear(); }                                                  // [audio thread]

private:
    std::vector<vst3::Event> events_;
};

// Records what the plug-in tells the host: restart requests and edit gestures, in order.
class ComponentHandler final : public HostObject<vst3::IComponentHandler> {
public:
    struct Edit {
        char kind; // 'b' begin, 'p' perform, 'e' end
        vst3::ParamID id;
        vst3::ParamValue value;
    };

    vst3::tresult beginEdit(vst3::ParamID id) override;                                     // [main thread]
    vst3::tresult performEdit(vst3::ParamID id, vst3::ParamValue valueNormalized) override; // [main thread]
    vst3::tresult endEdit(vst3::ParamID id) override;                                       // [main thread]
    vst3::tresult restartComponent(vst3::int32 flags) override;                             // [main thread]

    std::vector<vst3::int32> restarts;
    std::vector<Edit> edits;
};

// A run loop whose timers fire only when the test or tool says so, as a host's idle loop would.
class ManualRunLoop final : public HostObject<vst3::Linux::IRunLoop> {
public:
    struct Timer {
        vst3::Linux::ITimerHandler* handler;
        vst3::uint64 milliseconds;
    };

    vst3::tresult registerEventHandler(vst3::Linux::IEventHandler* handler, int fd) override; // [main thread]
    vst3::tresult unregisterEventHandler(vst3::Linux::IEventHandler* handler) override;       // [main thread]
    vst3::tresult registerTimer(vst3::Linux::ITimerHandler* handler,
                                vst3::uint64 milliseconds) override;             // [main thread]
    vst3::tresult unregisterTimer(vst3::Linux::ITimerHandler* handler) override; // [main thread]

    // Calls every registered timer once.
    void fireTimers();                                           // [main thread]
    const std::vector<Timer>& timers() const { return timers_; } // [main thread]

private:
    std::vector<Timer> timers_;
    std::vector<vst3::Linux::IEventHandler*> handlers_;
};

// The host context handed to initialize(): names the host and, when given one, offers a run loop
// through queryInterface as Linux hosts do.
class HostApplication final : public vst3::IHostApplication {
public:
    explicit HostApplication(vst3::Linux::IRunLoop* runLoop = nullptr) : runLoop_(runLoop) {} // [main thread]

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;           // [any thread]
    vst3::uint32 addRef() override { return 1; }                                       // [any thread]
    vst3::uint32 release() override { return 1; }                                      // [any thread]
    vst3::tresult getName(vst3::String128 name) override;                              // [main thread]
    vst3::tresult createInstance(vst3::TUID cid, vst3::TUID iid, void** obj) override; // [main thread]

private:
    vst3::Linux::IRunLoop* runLoop_;
};

} // namespace quarnel::tools
