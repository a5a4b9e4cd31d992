/*
 * Answers a host's parameter and unit requests from lists held in memory, and forwards edits made
 * on the plug-in side to the host's component handler. Requests by parameter id go through
 * getParameterObject, and an unknown id gets a failure code or a neutral value. initialize and
 * setComponentHandler take hold of the host's objects; terminate lets go of them and empties the
 * parameter list. EditControllerEx1 puts the units on top, shares the base's reference count and
 * passes on the interface queries it does not answer itself.
 */
#include "vst3/sdk/edit_controller.h"

#include "vst3/sdk/utf.h"

#include <cmath>

namespace quarnel::vst3 {

Unit::Unit(const TChar* name, UnitID unitId, UnitID parentUnitId, ProgramListID programListId) {
    info_.id = unitId;
    info_.parentUnitId = parentUnitId;
    info_.programListId = programListId;
    setName(name);
}

Unit::~Unit() = default;

void Unit::setName(const TChar* name) noexcept {
    // Bounded by the 128 units of info_.name, so a longer name is cut instead of running into
    // programListId.
    copyUtf16(name, info_.name, 128);
}

EditController::EditController() = default;

EditController::~EditController() = default;

// Clears the result before any test, so a failed query leaves null and not an old pointer. A
// successful one hands the caller a reference to release.
tresult EditController::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    // FUnknown and IPluginBase go through IEditController, so every path gives the same identity.
    if (offerInterface<IEditController>(this, iid, obj)) return kResultOk;
    if (IPluginBase::iid.matches(iid) || FUnknown::iid.matches(iid)) {
        // FUnknown is a base of both IEditController and IEditController2, so a direct conversion
        // of this would be ambiguous; the named pointer settles which one is meant.
        IEditController* self = this;
        self->addRef();
        *obj = self;
        return kResultOk;
    }
    if (offerInterface<IEditController2>(this, iid, obj)) return kResultOk;
    return kNoInterface;
}

uint32 EditController::addRef() {
    return refCount_.add();
}

uint32 EditController::release() {
    // The count is kept in a local because refCount_ no longer exists once the object has deleted
    // itself.
    const uint32 left = refCount_.drop();
    if (left == 0) delete this;
    return left;
}

tresult EditController::initialize(FUnknown* context) {
    // The held context doubles as the mark of being initialized: a second call is refused until
    // terminate clears it.
    if (hostContext_) return kResultFalse;
    hostContext_ = IPtr<FUnknown>(context);
    return kResultOk;
}

// Lets go of the host's objects now instead of in the destructor. If host and controller held
// references to each other, neither count would otherwise reach zero.
tresult EditController::terminate() {
    parameters.removeAll();
    componentHandler_.reset();
    componentHandler2_.reset();
    hostContext_.reset();
    return kResultOk;
}

tresult EditController::setComponentState(IBStream*) {
    return kNotImplemented;
}
tresult EditController::setState(IBStream*) {
    return kNotImplemented;
}
tresult EditController::getState(IBStream*) {
    return kNotImplemented;
}

int32 EditController::getParameterCount() {
    return parameters.getParameterCount();
}

tresult EditController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    const Parameter* parameter = parameters.getParameterByIndex(paramIndex);
    if (parameter == nullptr) return kResultFalse;
    info = parameter->getInfo();
    return kResultTrue;
}

tresult EditController::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    if (string == nullptr) return kInvalidArgument;
    const Parameter* parameter = getParameterObject(id);
    if (parameter == nullptr) return kResultFalse;
    parameter->toString(valueNormalized, string);
    return kResultTrue;
}

tresult EditController::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    if (string == nullptr) return kInvalidArgument;
    const Parameter* parameter = getParameterObject(id);
    if (parameter == nullptr) return kResultFalse;
    // Text that the parameter cannot read gives kResultFalse, the same answer as an unknown id.
    return parameter->fromString(string, valueNormalized) ? kResultTrue : kResultFalse;
}

ParamValue EditController::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    const Parameter* parameter = getParameterObject(id);
    // This call has no result code to report an unknown id, so the value comes back unchanged;
    // plainParamToNormalized does the same, and getParamNormalized gives 0.0.
    return parameter != nullptr ? parameter->toPlain(valueNormalized) : valueNormalized;
}

ParamValue EditController::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    const Parameter* parameter = getParameterObject(id);
    return parameter != nullptr ? parameter->toNormalized(plainValue) : plainValue;
}

ParamValue EditController::getParamNormalized(ParamID id) {
    const Parameter* parameter = getParameterObject(id);
    return parameter != nullptr ? parameter->getNormalized() : 0.0;
}

tresult EditController::setParamNormalized(ParamID id, ParamValue value) {
    Parameter* parameter = getParameterObject(id);
    if (parameter == nullptr) return kResultFalse;
    // A NaN from the host would poison every later reading of the parameter.
    if (std::isnan(value)) return kInvalidArgument;
    parameter->setNormalized(value);
    return kResultTrue;
}

tresult EditController::setComponentHandler(IComponentHandler* handler) {
    // Setting the same handler again skips the release, addRef and query.
    if (componentHandler_.get() == handler) return kResultTrue;
    componentHandler_ = IPtr<IComponentHandler>(handler);
    // Queried anew with each change of handler, so both pointers come from the same host object.
    componentHandler2_ = queryInterfaceAs<IComponentHandler2>(handler);
    return kResultTrue;
}

IPlugView* EditController::createView(FIDString) {
    return nullptr;
}

tresult EditController::setKnobMode(KnobMode mode) {
    // Accepts 0 to 2; a refused mode leaves knobMode_ as it was.
    if (mode < kCircularMode || mode > kLinearMode) return kResultFalse;
    knobMode_ = mode;
    return kResultTrue;
}

tresult EditController::openHelp(TBool) {
    return kResultFalse;
}
tresult EditController::openAboutBox(TBool) {
    return kResultFalse;
}

// Without a handler, the three edit calls give kResultFalse and reach no host, so they may be made
// before one is set.
tresult EditController::beginEdit(ParamID id) {
    return componentHandler_ ? componentHandler_->beginEdit(id) : kResultFalse;
}

tresult EditController::performEdit(ParamID id, ParamValue valueNormalized) {
    return componentHandler_ ? componentHandler_->performEdit(id, valueNormalized) : kResultFalse;
}

tresult EditController::endEdit(ParamID id) {
    return componentHandler_ ? componentHandler_->endEdit(id) : kResultFalse;
}

// The group, dirty and open-editor calls need the optional second interface. Their kNotImplemented
// tells a caller that the host lacks it, or that no handler is set.
tresult EditController::startGroupEdit() {
    return componentHandler2_ ? componentHandler2_->startGroupEdit() : kNotImplemented;
}

tresult EditController::finishGroupEdit() {
    return componentHandler2_ ? componentHandler2_->finishGroupEdit() : kNotImplemented;
}

tresult EditController::setDirty(bool state) {
    return componentHandler2_ ? componentHandler2_->setDirty(state ? 1 : 0) : kNotImplemented;
}

tresult EditController::requestOpenEditor(FIDString name) {
    return componentHandler2_ ? componentHandler2_->requestOpenEditor(name) : kNotImplemented;
}

Parameter* EditController::getParameterObject(ParamID id) {
    return parameters.getParameter(id);
}

EditControllerEx1::EditControllerEx1() = default;

EditControllerEx1::~EditControllerEx1() = default;

// Tests only for IUnitInfo and leaves the rest to the base, so a query for FUnknown still gives
// the IEditController pointer and the object keeps one identity.
tresult EditControllerEx1::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (offerInterface<IUnitInfo>(this, iid, obj)) return kResultOk;
    return EditController::queryInterface(iid, obj);
}

// IUnitInfo brings in its own pure addRef and release. Overriding them here serves both bases with
// one count; without the overrides the class would be abstract.
uint32 EditControllerEx1::addRef() {
    return EditController::addRef();
}

uint32 EditControllerEx1::release() {
    return EditController::release();
}

tresult EditControllerEx1::terminate() {
    removeAllUnits();
    return EditController::terminate();
}

bool EditControllerEx1::addUnit(std::unique_ptr<Unit> unit) {
    if (!unit) return false;
    // The order of adding is the order of the host's unitIndex: the first unit added is index 0.
    units.push_back(std::move(unit));
    return true;
}

bool EditControllerEx1::addUnit(Unit* unit) {
    // Takes ownership at once, so the caller must not delete the unit, and it is freed even if the
    // list fails to grow.
    return addUnit(std::unique_ptr<Unit>(unit));
}

void EditControllerEx1::removeAllUnits() noexcept {
    units.clear();
}

int32 EditControllerEx1::getUnitCount() {
    return static_cast<int32>(units.size());
}

tresult EditControllerEx1::getUnitInfo(int32 unitIndex, UnitInfo& info) {
    // With two units, 0 and 1 are valid; -1 and 2 give kResultFalse and leave info untouched.
    if (unitIndex < 0 || static_cast<std::size_t>(unitIndex) >= units.size()) return kResultFalse;
    info = units[static_cast<std::size_t>(unitIndex)]->getInfo();
    return kResultTrue;
}

// Reports no program lists, and the program calls below agree by answering kResultFalse without
// writing to their outputs.
int32 EditControllerEx1::getProgramListCount() {
    return 0;
}

tresult EditControllerEx1::getProgramListInfo(int32, ProgramListInfo&) {
    return kResultFalse;
}

tresult EditControllerEx1::getProgramName(ProgramListID, int32, String128) {
    return kResultFalse;
}

tresult EditControllerEx1::getProgramInfo(ProgramListID, int32, CString, String128) {
    return kResultFalse;
}

tresult EditControllerEx1::hasProgramPitchNames(ProgramListID, int32) {
    return kResultFalse;
}

tresult EditControllerEx1::getProgramPitchName(ProgramListID, int32, int16, String128) {
    return kResultFalse;
}

UnitID EditControllerEx1::getSelectedUnit() {
    return selectedUnit;
}

tresult EditControllerEx1::selectUnit(UnitID unitId) {
    selectedUnit = unitId;
    return kResultTrue;
}

tresult EditControllerEx1::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID&) {
    return kResultFalse;
}

tresult EditControllerEx1::setUnitProgramData(int32, int32, IBStream*) {
    return kResultFalse;
}

} // namespace quarnel::vst3
