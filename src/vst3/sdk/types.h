// Basic types of the VST3 binary interface on Linux: integer widths, result codes, strings and the
// 16-byte interface and class ids. Everything here must match the published interface byte for byte,
// because hosts built against it call straight into our objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarnel::vst3 {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;

using tresult = int32;
using TBool = uint8;
using char8 = char;
// char16_t has the size and signedness of the interface's UTF-16 unit and lets u"..." literals pass.
using char16 = char16_t;
using TChar = char16;
using String128 = char16[128];
using CString = const char8*;
using FIDString = const char8*;

using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using UnitID = int32;
using ProgramListID = int32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using TQuarterNotes = double;
using TSamples = int64;
using ColorSpec = uint32;
using KnobMode = int32;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;

// Result codes as Linux hosts expect them (not the COM values used on Windows).
enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// A TUID is passed as a pointer to 16 bytes; the array type keeps the declared signatures honest.
using TUID = char[16];

// An interface or class id. Ids are written as four 32-bit words; on Linux each word is stored most
// significant byte first, so the 16 bytes read in the same order as the hex text.
struct Iid {
    char bytes[16] = {};

    // [any thread]
    static constexpr Iid fromWords(uint32 w0, uint32 w1, uint32 w2, uint32 w3) noexcept {
        Iid id;
        const uint32 words[4] = {w0, w1, w2, w3};
        for (int w = 0; w < 4; ++w) {
            for (int b = 0; b < 4; ++b) {
                id.bytes[w * 4 + b] = static_cast<char>(static_cast<uint8>(words[w] >> (24 - 8 * b)));
            }
        }
        return id;
    }

    // [any thread] Compares all 16 bytes; a null pointer never matches.
    bool matches(const char* tuid) const noexcept {
        return tuid != nullptr && std::memcmp(tuid, bytes, sizeof bytes) == 0;
    }

    // [any thread]
    const char* data() const noexcept { return bytes; }

    // [any thread]
    void copyTo(char* tuid) const noexcept {
        if (tuid != nullptr) std::memcpy(tuid, bytes, sizeof bytes);
    }

    constexpr bool operator==(const Iid&) const = default; // [any thread]
};
static_assert(sizeof(Iid) == 16);

namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = SpeakerArrangement{1} << 19;
inline constexpr SpeakerArrangement kStereo = 0x3;

// [any thread] One channel per speaker bit.
constexpr int32 getChannelCount(SpeakerArrangement arrangement) noexcept {
    int32 count = 0;
    for (; arrangement != 0; arrangement &= arrangement - 1)
        ++count;
    return count;
}
} // namespace SpeakerArr

inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
inline constexpr uint32 kNoTail = 0;

enum MediaTypes : MediaType { kAudio = 0, kEvent = 1 };
enum BusDirections : BusDirection { kInput = 0, kOutput = 1 };
enum BusTypes : BusType { kMain = 0, kAux = 1 };
enum IoModes : IoMode { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

// Flags for IComponentHandler::restartComponent.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11,
};

} // namespace quarnel::vst3
