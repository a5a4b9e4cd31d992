/*
 * Turns parameter descriptions into objects that can be set, printed and parsed, and stores them
 * for lookup by id or by position. Setting a value clamps it and reports whether it changed, while
 * text conversion works on the value passed in and leaves the stored one alone. The other
 * addParameter overloads end in the unique_ptr one, which appends the object and records its
 * position under its id. Returned pointers are borrowed from the container and die with removeAll.
 */
#include "vst3/sdk/parameters.h"

#include "vst3/sdk/utf.h"

#include <charconv>
#include <cmath>

namespace quarnel::vst3 {

namespace {

void setText(String128 target, const TChar* text) noexcept {
    copyUtf16(text, target, 128);
}

// Widens byte by byte, which is right for ASCII only; at most 127 characters are kept so the
// terminator fits.
void setAscii(String128 target, const char* text) noexcept {
    int i = 0;
    for (; text[i] != 0 && i < 127; ++i)
        target[i] = static_cast<char16>(text[i]);
    target[i] = 0;
}

} // namespace

Parameter::Parameter() = default;

// Inside the initializers `info` means the argument, so the start value does not depend on member
// order.
Parameter::Parameter(const ParameterInfo& info) : info(info), valueNormalized(info.defaultNormalizedValue) {}

Parameter::Parameter(const TChar* title, ParamID tag, const TChar* units, ParamValue defaultValueNormalized,
                     int32 stepCount, int32 flags, UnitID unitId, const TChar* shortTitle) {
    info.id = tag;
    setText(info.title, title);
    setText(info.shortTitle, shortTitle);
    setText(info.units, units);
    info.stepCount = stepCount;
    info.defaultNormalizedValue = defaultValueNormalized;
    info.unitId = unitId;
    info.flags = flags;
    valueNormalized = defaultValueNormalized;
}

Parameter::~Parameter() = default;

void Parameter::setPrecision(int32 digits) noexcept {
    precision = digits < 0 ? 0 : (digits > 16 ? 16 : digits);
}

bool Parameter::setNormalized(ParamValue value) noexcept {
    // NaN compares false with everything, so it would pass through the clamp below and be stored.
    if (std::isnan(value)) return false;
    const ParamValue clamped = value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
    // Compared after clamping: setting 1.3 on a value already at 1.0 reports no change.
    if (clamped == valueNormalized) return false;
    valueNormalized = clamped;
    return true;
}

void Parameter::toString(ParamValue value, String128 string) const {
    if (string == nullptr) return;
    if (info.stepCount == 1) {
        // Exactly 0.5 reads "Off".
        setAscii(string, value > 0.5 ? "On" : "Off");
        return;
    }
    // to_chars is independent of the process locale, which a host may have changed.
    char text[128];
    // to_chars writes no terminator, so one byte is held back for it. With precision 4, 0.5
    // becomes "0.5000"; a value too long for the buffer yields an empty string.
    const auto result =
        std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, precision);
    if (result.ec != std::errc{}) {
        string[0] = 0;
        return;
    }
    *result.ptr = 0;
    setAscii(string, text);
}

bool Parameter::fromString(const TChar* string, ParamValue& value) const {
    if (string == nullptr) return false;
    char text[128];
    if (utf16ToUtf8(string, text, sizeof text) < 0) return false;
    const char* begin = text;
    while (*begin == ' ')
        ++begin;
    // from_chars rejects a leading plus sign, so it is skipped here.
    if (*begin == '+') ++begin;
    const char* end = begin;
    while (*end != 0)
        ++end;
    double parsed = 0.0;
    const auto result = std::from_chars(begin, end, parsed, std::chars_format::fixed);
    // Parsing stops at the first character that does not fit, so "0.5 dB" gives 0.5. The finite
    // check is needed because from_chars also accepts "inf" and "nan".
    if (result.ec != std::errc{} || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

ParamValue Parameter::toPlain(ParamValue value) const {
    return value;
}

ParamValue Parameter::toNormalized(ParamValue plainValue) const {
    return plainValue;
}

Parameter* ParameterContainer::addParameter(std::unique_ptr<Parameter> parameter) {
    if (!parameter) return nullptr;
    Parameter* added = parameter.get();
    // The size before the push is the new element's index. A repeated id is redirected to the
    // newest parameter, while the older one stays in the list and is still counted and reachable
    // by index.
    byId_[added->getInfo().id] = list_.size();
    list_.push_back(std::move(parameter));
    return added;
}

Parameter* ParameterContainer::addParameter(Parameter* parameter) {
    return addParameter(std::unique_ptr<Parameter>(parameter));
}

Parameter* ParameterContainer::addParameter(const ParameterInfo& info) {
    return addParameter(std::make_unique<Parameter>(info));
}

Parameter* ParameterContainer::addParameter(const TChar* title, const TChar* units, int32 stepCount,
                                            ParamValue defaultValueNormalized, int32 flags, int32 tag,
                                            UnitID unitId, const TChar* shortTitle) {
    return addParameter(std::make_unique<Parameter>(title, static_cast<ParamID>(tag), units,
                                                    defaultValueNormalized, stepCount, flags, unitId,
                                                    shortTitle));
}

Parameter* ParameterContainer::getParameter(ParamID tag) const noexcept {
    const auto found = byId_.find(tag);
    return found == byId_.end() ? nullptr : list_[found->second].get();
}

Parameter* ParameterContainer::getParameterByIndex(int32 index) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= list_.size()) return nullptr;
    return list_[static_cast<std::size_t>(index)].get();
}

int32 ParameterContainer::getParameterCount() const noexcept {
    return static_cast<int32>(list_.size());
}

void ParameterContainer::removeAll() noexcept {
    // Both go together, since the map holds positions in the list.
    byId_.clear();
    list_.clear();
}

void ParameterContainer::init(int32 expectedCount) {
    if (expectedCount > 0) list_.reserve(static_cast<std::size_t>(expectedCount));
}

} // namespace quarnel::vst3
