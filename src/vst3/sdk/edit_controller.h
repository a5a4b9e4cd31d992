// The edit controller base: host context, component handler, parameter container and, in the Ex1
// variant, units. Host requests about parameters are answered through the container; edits are passed
// on to the host's component handler.
#pragma once

#include "vst3/sdk/controller.h"
#include "vst3/sdk/parameters.h"
#include "vst3/sdk/ref.h"
#include "vst3/sdk/view.h"

#include <memory>
#include <vector>

namespace quarnel::vst3 {

class Unit {
public:
    // [main thread] The name is cut to 127 UTF-16 units; null is empty.
    Unit(const TChar* name, UnitID unitId, UnitID parentUnitId = kRootUnitId,
         ProgramListID programListId = kNoProgramListId);
    explicit Unit(const UnitInfo& info) noexcept : info_(info) {} // [main thread]
    virtual ~Unit();                                              // [main thread]

    const UnitInfo& getInfo() const noexcept { return info_; }                      // [main thread]
    UnitID getID() const noexcept { return info_.id; }                              // [main thread]
    const TChar* getName() const noexcept { return info_.name; }                    // [main thread]
    void setName(const TChar* name) noexcept;                                       // [main thread]
    ProgramListID getProgramListID() const noexcept { return info_.programListId; } // [main thread]

private:
    UnitInfo info_{};
};

class EditController : public IEditController, public IEditController2 {
public:
    EditController();          // [main thread] one reference, owned by the creator
    virtual ~EditController(); // [any thread] through the last release()

    EditController(const EditController&) = delete;
    EditController& operator=(const EditController&) = delete;

    // FUnknown
    tresult queryInterface(const TUID iid, void** obj) override; // [any thread]
    uint32 addRef() override;                                    // [any thread]
    uint32 release() override;                                   // [any thread]

    // IPluginBase: keeps the host context (kResultFalse when already initialized); terminate drops the
    // parameters, the component handler and the host context.
    tresult initialize(FUnknown* context) override; // [main thread]
    tresult terminate() override;                   // [main thread]

    // IEditController
    tresult setComponentState(IBStream* state) override;                      // [main thread]
    tresult setState(IBStream* state) override;                               // [main thread]
    tresult getState(IBStream* state) override;                               // [main thread]
    int32 getParameterCount() override;                                       // [main thread]
    tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) override; // [main thread]
    tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                  String128 string) override; // [main thread]
    tresult getParamValueByString(ParamID id, TChar* string,
                                  ParamValue& valueNormalized) override;                // [main thread]
    ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override; // [main thread]
    ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;      // [main thread]
    ParamValue getParamNormalized(ParamID id) override;                                 // [main thread]
    tresult setParamNormalized(ParamID id, ParamValue value) override;                  // [main thread]
    tresult setComponentHandler(IComponentHandler* handler) override;                   // [main thread]
    IPlugView* createView(FIDString name) override;                                     // [main thread]

    // IEditController2
    tresult setKnobMode(KnobMode mode) override;    // [main thread]
    tresult openHelp(TBool onlyCheck) override;     // [main thread]
    tresult openAboutBox(TBool onlyCheck) override; // [main thread]

    // Edits to the host: forwarded to the component handler; kResultFalse without one.
    virtual tresult beginEdit(ParamID id);                               // [main thread]
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized); // [main thread]
    virtual tresult endEdit(ParamID id);                                 // [main thread]
    tresult startGroupEdit();                                            // [main thread]
    tresult finishGroupEdit();                                           // [main thread]
    tresult setDirty(bool state);                                        // [main thread]
    tresult requestOpenEditor(FIDString name = kViewTypeEditor);         // [main thread]

    virtual Parameter* getParameterObject(ParamID id); // [main thread]
    IComponentHandler* getComponentHandler() const noexcept {
        return componentHandler_.get();
    }                                                                        // [main thread]
    FUnknown* getHostContext() const noexcept { return hostContext_.get(); } // [main thread]
    KnobMode getHostKnobMode() const noexcept { return knobMode_; }          // [main thread]
    uint32 referenceCount() const noexcept { return refCount_.current(); }   // [any thread] for tests

protected:
    ParameterContainer parameters;

private:
    RefCount refCount_;
    IPtr<FUnknown> hostContext_;
    IPtr<IComponentHandler> componentHandler_;
    IPtr<IComponentHandler2> componentHandler2_;
    KnobMode knobMode_ = IEditController2::kCircularMode;
};

class EditControllerEx1 : public EditController, public IUnitInfo {
public:
    EditControllerEx1();           // [main thread]
    ~EditControllerEx1() override; // [any thread] through the last release()

    tresult queryInterface(const TUID iid, void** obj) override; // [any thread]
    uint32 addRef() override;                                    // [any thread]
    uint32 release() override;                                   // [any thread]
    tresult terminate() override;                                // [main thread] also drops the units

    // [main thread] Takes ownership; null is ignored. Units are listed in the order they were added.
    bool addUnit(std::unique_ptr<Unit> unit);
    bool addUnit(Unit* unit);       // [main thread]
    void removeAllUnits() noexcept; // [main thread]

    // IUnitInfo. There are no program lists: every program query answers kResultFalse.
    int32 getUnitCount() override;                                               // [main thread]
    tresult getUnitInfo(int32 unitIndex, UnitInfo& info) override;               // [main thread]
    int32 getProgramListCount() override;                                        // [main thread]
    tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) override; // [main thread]
    tresult getProgramName(ProgramListID listId, int32 programIndex,
                           String128 name) override; // [main thread]
    tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                           String128 attributeValue) override;                       // [main thread]
    tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) override; // [main thread]
    tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                String128 name) override; // [main thread]
    UnitID getSelectedUnit() override;                    // [main thread]
    tresult selectUnit(UnitID unitId) override;           // [main thread]
    tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                         UnitID& unitId) override; // [main thread]
    tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex,
                               IBStream* data) override; // [main thread]

protected:
    std::vector<std::unique_ptr<Unit>> units;
    UnitID selectedUnit = kRootUnitId;
};

} // namespace quarnel::vst3
