// The edit-controller side of the VST3 binary interface: parameter info, the controller, units, and the
// host's component handler through which edits and restarts reach the host.
#pragma once

#include "vst3/sdk/base.h"

#include <cstddef>

namespace quarnel::vst3 {

// A declaration is enough, since createView only passes a pointer.
class IPlugView;

// The host reads this memory directly, so order and types are fixed. The id and three 256-byte
// texts end at 4 + 768 = 772; stepCount fills the gap to 776, which puts the double on an 8-byte
// boundary without padding.
struct ParameterInfo {
    // Bits combined into flags: a bypass that can be automated is 1 + 65536 = 65537. Bits 5 to 14
    // have no name here.
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // 0 means continuous; n means n + 1 states, so a switch has 1 and a list of three entries has
    // 2.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// The path from plug-in to host. A user's gesture is one beginEdit, any number of performEdit
// calls and one endEdit for the same id, which lets the host record it as one change.
class IComponentHandler : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

    virtual tresult beginEdit(ParamID id) = 0;                               // [main thread]
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0; // [main thread]
    virtual tresult endEdit(ParamID id) = 0;                                 // [main thread]
    // A set of bits that tells the host what has changed and must be read again.
    virtual tresult restartComponent(int32 flags) = 0;                       // [main thread]

protected:
    ~IComponentHandler() = default;
};

// Derives from FUnknown and not from IComponentHandler, so it has to be queried from the handler,
// and a host may not offer it. EditController then answers the calls that need it with
// kNotImplemented.
class IComponentHandler2 : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);

    virtual tresult setDirty(TBool state) = 0;             // [main thread]
    virtual tresult requestOpenEditor(FIDString name) = 0; // [main thread]
    virtual tresult startGroupEdit() = 0;                  // [main thread]
    virtual tresult finishGroupEdit() = 0;                 // [main thread]

protected:
    ~IComponentHandler2() = default;
};

class IEditController : public IPluginBase {
public:
    static constexpr Iid iid = Iid::fromWords(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

    // Receives the state saved by the processing component, so that the controller can show the
    // same values; setState and getState carry the controller's own data.
    virtual tresult setComponentState(IBStream* state) = 0;                      // [main thread]
    virtual tresult setState(IBStream* state) = 0;                               // [main thread]
    virtual tresult getState(IBStream* state) = 0;                               // [main thread]
    virtual int32 getParameterCount() = 0;                                       // [main thread]
    // Takes a position from 0 to getParameterCount() - 1, whereas the other parameter calls take
    // the id found in info.id. The two numbers need not be equal.
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0; // [main thread]
    // The array parameter is only a pointer here, so its size is not checked: an implementation
    // must keep to 128 units, the terminating zero included.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          String128 string) = 0; // [main thread]
    virtual tresult getParamValueByString(ParamID id, TChar* string,
                                          ParamValue& valueNormalized) = 0;                // [main thread]
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0; // [main thread]
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;      // [main thread]
    virtual ParamValue getParamNormalized(ParamID id) = 0;                                 // [main thread]
    // The path from host to controller, for showing a value the host already knows. Answering it
    // with performEdit would send the host its own change back.
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;                  // [main thread]
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;                   // [main thread]
    // Null means there is no view; otherwise the caller receives a reference that it must release.
    virtual IPlugView* createView(FIDString name) = 0;                                     // [main thread]

protected:
    ~IEditController() = default;
};

// In spite of its name this does not extend IEditController. A class that offers both has two
// vtable pointers, and a host moves between them by queryInterface.
class IEditController2 : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);

    enum KnobModes : KnobMode { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

    virtual tresult setKnobMode(KnobMode mode) = 0;    // [main thread]
    // With onlyCheck set, the call only asks whether there is something to open; the same goes for
    // openAboutBox.
    virtual tresult openHelp(TBool onlyCheck) = 0;     // [main thread]
    virtual tresult openAboutBox(TBool onlyCheck) = 0; // [main thread]

protected:
    ~IEditController2() = default;
};

struct UnitInfo {
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo {
    ProgramListID id;
    String128 name;
    int32 programCount;
};

class IUnitInfo : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

    virtual int32 getUnitCount() = 0;                                               // [main thread]
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;               // [main thread]
    virtual int32 getProgramListCount() = 0;                                        // [main thread]
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0; // [main thread]
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex,
                                   String128 name) = 0; // [main thread]
    // The attribute is named in 8-bit characters, but its value is returned in UTF-16.
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;                       // [main thread]
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0; // [main thread]
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0; // [main thread]
    virtual UnitID getSelectedUnit() = 0;                    // [main thread]
    virtual tresult selectUnit(UnitID unitId) = 0;           // [main thread]
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0; // [main thread]
    // Unit ids and program list ids share this one integer parameter, so the type does not tell
    // which kind was passed.
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                                       IBStream* data) = 0; // [main thread]

protected:
    ~IUnitInfo() = default;
};

static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, id) == 0);
static_assert(offsetof(ParameterInfo, title) == 4);
static_assert(offsetof(ParameterInfo, shortTitle) == 260);
static_assert(offsetof(ParameterInfo, units) == 516);
static_assert(offsetof(ParameterInfo, stepCount) == 772);
static_assert(offsetof(ParameterInfo, defaultNormalizedValue) == 776);
static_assert(offsetof(ParameterInfo, unitId) == 784);
static_assert(offsetof(ParameterInfo, flags) == 788);

// 4 + 4 + 256 + 4 bytes: each field is at most 4-aligned, so no padding arises.
static_assert(sizeof(UnitInfo) == 268);
static_assert(offsetof(UnitInfo, parentUnitId) == 4);
static_assert(offsetof(UnitInfo, name) == 8);
static_assert(offsetof(UnitInfo, programListId) == 264);

static_assert(sizeof(ProgramListInfo) == 264);
static_assert(offsetof(ProgramListInfo, name) == 4);
static_assert(offsetof(ProgramListInfo, programCount) == 260);

} // namespace quarnel::vst3
