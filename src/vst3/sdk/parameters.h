// Host parameters on the controller side: a Parameter carries its ParameterInfo and its normalized value
// and converts between value and text; a ParameterContainer owns them in registration order and finds
// them by id. The controller answers the host's parameter requests through these objects.
#pragma once

#include "vst3/sdk/controller.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace quarnel::vst3 {

class Parameter {
public:
    // [main thread]
    Parameter();
    // [main thread] The value starts at the info's default.
    explicit Parameter(const ParameterInfo& info);
    // [main thread] Titles and units are cut to 127 UTF-16 units; a null text is empty.
    Parameter(const TChar* title, ParamID tag, const TChar* units = nullptr,
              ParamValue defaultValueNormalized = 0.0, int32 stepCount = 0,
              int32 flags = ParameterInfo::kCanAutomate, UnitID unitId = kRootUnitId,
              const TChar* shortTitle = nullptr);
    virtual ~Parameter(); // [main thread]

    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    const ParameterInfo& getInfo() const noexcept { return info; } // [main thread]
    ParameterInfo& getInfo() noexcept { return info; }             // [main thread]
    void setUnitID(UnitID id) noexcept { info.unitId = id; }       // [main thread]
    UnitID getUnitID() const noexcept { return info.unitId; }      // [main thread]
    int32 getPrecision() const noexcept { return precision; }      // [main thread]
    void setPrecision(int32 digits) noexcept;                      // [main thread] kept within 0..16

    // [main thread]
    ParamValue getNormalized() const noexcept { return valueNormalized; }
    // [main thread] Clamps into [0, 1]; a NaN is ignored. True when the stored value changed.
    virtual bool setNormalized(ParamValue value) noexcept;

    // [main thread] The value's text: "On"/"Off" for a single step, otherwise the normalized value with
    // `precision` decimals (always a '.' whatever the process locale).
    virtual void toString(ParamValue valueNormalized, String128 string) const;
    // [main thread] Reads a leading decimal number as the normalized value; false (value untouched) when
    // there is none or the text is null.
    virtual bool fromString(const TChar* string, ParamValue& valueNormalized) const;
    // [main thread] Identity by default: a plain parameter's plain value is its normalized value.
    virtual ParamValue toPlain(ParamValue valueNormalized) const;
    virtual ParamValue toNormalized(ParamValue plainValue) const; // [main thread]

protected:
    ParameterInfo info{};
    ParamValue valueNormalized = 0.0;
    int32 precision = 4;
};

class ParameterContainer {
public:
    // [main thread] Takes ownership; null is ignored (returns null). With equal ids the newest one is found.
    Parameter* addParameter(std::unique_ptr<Parameter> parameter);
    // [main thread] Takes ownership of a heap parameter, as the host-side SDK helpers do.
    Parameter* addParameter(Parameter* parameter);
    // [main thread]
    Parameter* addParameter(const ParameterInfo& info);
    // [main thread]
    Parameter* addParameter(const TChar* title, const TChar* units, int32 stepCount,
                            ParamValue defaultValueNormalized, int32 flags, int32 tag,
                            UnitID unitId = kRootUnitId, const TChar* shortTitle = nullptr);

    Parameter* getParameter(ParamID tag) const noexcept;        // [main thread] null when unknown
    Parameter* getParameterByIndex(int32 index) const noexcept; // [main thread] null when out of range
    int32 getParameterCount() const noexcept;                   // [main thread]
    void removeAll() noexcept;                                  // [main thread]
    void init(int32 expectedCount);                             // [main thread] reserves room

private:
    std::vector<std::unique_ptr<Parameter>> list_;
    std::unordered_map<ParamID, std::size_t> byId_;
};

} // namespace quarnel::vst3
