// The processing side of the VST3 binary interface: the component with its busses, the audio processor,
// the per-block records (setup, process data, transport context), parameter-change queues and events.
// Struct layouts are checked below against the published interface on 64-bit Linux.
#pragma once

#include "vst3/sdk/base.h"

#include <cstddef>

namespace quarnel::vst3 {

// Filled by the component in getBusInfo(). The record crosses the binary boundary by address, so
// field order and widths are fixed; name alone takes 256 of the 276 bytes.
struct BusInfo {
    enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

// A host calls through the vtable, whose slots follow declaration order after those of
// IPluginBase. Adding, removing or reordering a virtual method shifts the later slots, and the
// host then calls the wrong function although everything still compiles.
class IComponent : public IPluginBase {
public:
    static constexpr Iid iid = Iid::fromWords(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

    virtual tresult getControllerClassId(TUID classId) = 0;          // [main thread]
    virtual tresult setIoMode(IoMode mode) = 0;                      // [main thread]
    // Bounds the index for getBusInfo() and activateBus(). Each pair of type and direction is
    // numbered separately: with 2 busses, indexes 0 and 1 exist.
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0; // [main thread]
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index,
                               BusInfo& bus) = 0;                                  // [main thread]
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0; // [main thread]
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index,
                                TBool state) = 0;  // [main thread]
    virtual tresult setActive(TBool state) = 0;    // [main thread]
    virtual tresult setState(IBStream* state) = 0; // [main thread]
    virtual tresult getState(IBStream* state) = 0; // [main thread]

protected:
    // Protected and non-virtual, so outside code cannot delete through an interface pointer and
    // has to use release(). A virtual destructor would also add vtable slots that the host does
    // not expect.
    ~IComponent() = default;
};

// Arrives through setupProcessing() before blocks run. maxSamplesPerBlock is the upper bound for
// ProcessData::numSamples, so buffers sized from it in advance spare the audio thread any
// allocation.
struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // One bit per channel, channel 0 lowest: a stereo bus with both channels silent has 3. A
    // processor that writes sound to an output channel must leave its bit clear.
    uint64 silenceFlags;
    // Both pointers occupy the same 8 bytes and nothing in this record tells which one applies;
    // the symbolicSampleSize of the block decides.
    union {
        float** channelBuffers32;
        double** channelBuffers64;
    };
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

// framesPerSecond cannot hold a fraction, so flags modify it: 29.97 is 30 with kPullDownRate (30 *
// 1000 / 1001), and kDropRate adds drop-frame counting.
struct FrameRate {
    enum FrameRateFlags : uint32 { kPullDownRate = 1 << 0, kDropRate = 1 << 1 };
    uint32 framesPerSecond;
    uint32 flags;
};

// A field with a matching Valid bit is meaningful only while that bit is set in state, so test it
// before reading. sampleRate and projectTimeSamples have no such bit. kCycleValid covers both
// cycle positions.
struct ProcessContext {
    // The gaps belong to the interface: bits 0, 4 to 7 and 16 have no name here. Renumbering would
    // break the match with the host.
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };

    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// The changes of one parameter within one block. Offsets count from the block start, and values
// between two points lie on a straight line: 0.2 at sample 0 and 0.7 at sample 100 give 0.45 at
// sample 50.
class IParamValueQueue : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

    virtual ParamID getParameterId() = 0;                                              // [audio thread]
    virtual int32 getPointCount() = 0;                                                 // [audio thread]
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0; // [audio thread]
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;  // [audio thread]

protected:
    ~IParamValueQueue() = default;
};

// Holds one queue per changed parameter. A processor reads input queues by index, and reports its
// own changes by calling addParameterData(), then addPoint() on the queue it returns after testing
// that for null.
class IParameterChanges : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

    virtual int32 getParameterCount() = 0;                                           // [audio thread]
    virtual IParamValueQueue* getParameterData(int32 index) = 0;                     // [audio thread]
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0; // [audio thread]

protected:
    ~IParameterChanges() = default;
};

// Starts with channel and pitch like NoteOffEvent, but the rest is ordered differently: noteId is
// at 16 here and 8 there, tuning at 4 here and 12 there.
struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

// Holds the address of the payload, not the bytes: copies of an Event point to the same memory.
// Keeping the data beyond the block means copying size bytes.
struct DataEvent {
    enum DataTypes : uint32 { kMidiSysEx = 0 };
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct PolyPressureEvent {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct NoteExpressionValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    NoteExpressionValue value;
};

struct NoteExpressionIntValueEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint64 value;
};

// The largest payload of Event, at 24 bytes: three 4-byte fields, 4 bytes of padding, then the
// pointer at 16.
struct NoteExpressionTextEvent {
    NoteExpressionTypeID typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

struct ChordEvent {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct ScaleEvent {
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct LegacyMIDICCOutEvent {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

// A tagged union: type tells which member may be read, so a writer must set both. sampleOffset
// counts from the block start, so 64 means the 65th sample of the block.
struct Event {
    enum EventFlags : uint16 { kIsLive = 1 << 0, kUserReserved1 = 1 << 14, kUserReserved2 = 1 << 15 };
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kNoteExpressionIntValueEvent = 8,
        // The highest uint16 value, far from the run 0 to 8, so a table indexed directly by type
        // would not work.
        kLegacyMIDICCOutEvent = 65535,
    };

    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        NoteExpressionIntValueEvent noteExpressionIntValue;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

class IEventList : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);

    virtual int32 getEventCount() = 0;                   // [audio thread]
    virtual tresult getEvent(int32 index, Event& e) = 0; // [audio thread]
    virtual tresult addEvent(Event& e) = 0;              // [audio thread]

protected:
    ~IEventList() = default;
};

// All that process() gets for one block. The pointers are the host's and hold only for that call.
// The parameter, event and context pointers may be null, so test them before use.
struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // Can be 0 when the host only delivers parameter changes, so read inputParameterChanges before
    // returning early for an empty block.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// The host settles bus arrangements and sample size first, calls setupProcessing() while the
// component is inactive, then IComponent::setActive(), setProcessing() and process() for each
// block.
class IAudioProcessor : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0; // [main thread]
    virtual tresult getBusArrangement(BusDirection dir, int32 index,
                                      SpeakerArrangement& arr) = 0;     // [main thread]
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0; // [main thread]
    virtual uint32 getLatencySamples() = 0;                             // [main thread]
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;           // [main thread]
    // May come on the audio thread, so an override must not block or allocate.
    virtual tresult setProcessing(TBool state) = 0;                     // [any thread]
    virtual tresult process(ProcessData& data) = 0;                     // [audio thread]
    virtual uint32 getTailSamples() = 0;                                // [main thread]

protected:
    ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

    // These bits do not line up with ProcessContext::StatesAndFlags: kNeedTempo is bit 6 (64),
    // while kTempoValid is bit 10 (1024). Keep the two masks apart.
    enum Flags : uint32 {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };

    // Returns Flags joined with OR: tempo and transport state give 64 + 1024 = 1088. A request is
    // no promise, so the Valid bits still need testing.
    virtual uint32 getProcessContextRequirements() = 0; // [main thread]

protected:
    ~IProcessContextRequirements() = default;
};

// The checks from here on stop the build when a field changes width or place. The 256 bytes from
// name to busType are 128 two-byte characters.
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, mediaType) == 0);
static_assert(offsetof(BusInfo, direction) == 4);
static_assert(offsetof(BusInfo, channelCount) == 8);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);

static_assert(sizeof(RoutingInfo) == 12);
static_assert(offsetof(RoutingInfo, busIndex) == 4);
static_assert(offsetof(RoutingInfo, channel) == 8);

static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);

static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(offsetof(AudioBusBuffers, channelBuffers64) == 16);

static_assert(sizeof(Chord) == 4);
static_assert(offsetof(Chord, rootNote) == 1);
static_assert(offsetof(Chord, chordMask) == 2);
static_assert(sizeof(FrameRate) == 8);
static_assert(offsetof(FrameRate, flags) == 4);

// samplesToNextClock ends at 108, and 8-byte alignment rounds the size up to 112. The same rule
// leaves 4 bytes unused after state.
static_assert(sizeof(ProcessContext) == 112);
static_assert(offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, cycleEndMusic) == 64);
static_assert(offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

static_assert(sizeof(NoteOnEvent) == 20);
static_assert(offsetof(NoteOnEvent, pitch) == 2);
static_assert(offsetof(NoteOnEvent, tuning) == 4);
static_assert(offsetof(NoteOnEvent, velocity) == 8);
static_assert(offsetof(NoteOnEvent, length) == 12);
static_assert(offsetof(NoteOnEvent, noteId) == 16);

static_assert(sizeof(NoteOffEvent) == 16);
static_assert(offsetof(NoteOffEvent, pitch) == 2);
static_assert(offsetof(NoteOffEvent, velocity) == 4);
static_assert(offsetof(NoteOffEvent, noteId) == 8);
static_assert(offsetof(NoteOffEvent, tuning) == 12);

static_assert(sizeof(DataEvent) == 16);
static_assert(offsetof(DataEvent, type) == 4);
static_assert(offsetof(DataEvent, bytes) == 8);
static_assert(sizeof(PolyPressureEvent) == 12);
static_assert(offsetof(PolyPressureEvent, pressure) == 4);
static_assert(offsetof(PolyPressureEvent, noteId) == 8);
static_assert(sizeof(NoteExpressionValueEvent) == 16);
static_assert(offsetof(NoteExpressionValueEvent, noteId) == 4);
static_assert(offsetof(NoteExpressionValueEvent, value) == 8);
static_assert(sizeof(NoteExpressionIntValueEvent) == 16);
static_assert(offsetof(NoteExpressionIntValueEvent, value) == 8);
static_assert(sizeof(NoteExpressionTextEvent) == 24);
static_assert(offsetof(NoteExpressionTextEvent, textLen) == 8);
static_assert(offsetof(NoteExpressionTextEvent, text) == 16);
static_assert(sizeof(ChordEvent) == 16);
static_assert(offsetof(ChordEvent, textLen) == 6);
static_assert(offsetof(ChordEvent, text) == 8);
static_assert(sizeof(ScaleEvent) == 16);
static_assert(offsetof(ScaleEvent, textLen) == 4);
static_assert(offsetof(ScaleEvent, text) == 8);
static_assert(sizeof(LegacyMIDICCOutEvent) == 4);
static_assert(offsetof(LegacyMIDICCOutEvent, value2) == 3);

// The fields before the union end at 20, but the pointers inside it need 8-byte alignment, so it
// starts at 24; its 24-byte largest member makes 48.
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, sampleOffset) == 4);
static_assert(offsetof(Event, ppqPosition) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, noteOn) == 24);
static_assert(offsetof(Event, noteOff) == 24);

// Five 4-byte fields end at 20, padding leads to 24, and seven 8-byte pointers follow: 24 + 56 =
// 80.
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessData, numSamples) == 8);
static_assert(offsetof(ProcessData, numInputs) == 12);
static_assert(offsetof(ProcessData, numOutputs) == 16);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);

} // namespace quarnel::vst3
