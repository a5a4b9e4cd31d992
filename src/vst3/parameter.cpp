#include "vst3/parameter.h"

#include "vst3/sdk/utf.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace quarnel::plugins {

namespace {

// Typed text is read through a buffer of this size; anything longer is taken as empty.
constexpr int kTypedTextBytes = 512;

// Doubles beyond the float range would be undefined when narrowed; they become the largest float.
float narrow(double value) noexcept {
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// A leading number in C-locale decimal notation: sign, digits, an optional fraction and exponent.
// No hex, infinities or NaN, and the process locale never changes the decimal point.
bool readLeadingNumber(std::string_view text, double& number) noexcept {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    const std::size_t start = pos;
    std::size_t digits = 0;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos, ++digits;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos, ++digits;
    }
    if (digits == 0) return false;
    bool tinyExponent = false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t exponent = pos + 1;
        bool exponentNegative = false;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            exponentNegative = text[exponent++] == '-';
        }
        if (exponent < text.size() && isDigit(text[exponent])) {
            while (exponent < text.size() && isDigit(text[exponent]))
                ++exponent;
            pos = exponent;
            tinyExponent = exponentNegative;
        }
    }
    double magnitude = 0.0;
    const auto result = std::from_chars(text.data() + start, text.data() + pos, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        magnitude = tinyExponent ? 0.0 : HUGE_VAL;
    } else if (result.ec != std::errc{}) {
        return false;
    }
    number = negative ? -magnitude : magnitude;
    return true;
}

} // namespace

QNParameter::QNParameter(const desktop::ParamSpec* spec, const desktop::Effect* effect)
    : spec_(spec), effect_(effect) {
    precision = 2;
    if (spec_ != nullptr) {
        info.id = spec_->id;
        info.defaultNormalizedValue = spec_->toNormalized(spec_->def);
        valueNormalized = info.defaultNormalizedValue;
    }
}

QNParameter::~QNParameter() = default;

void QNParameter::toString(vst3::ParamValue normalized, vst3::String128 text) const {
    if (text == nullptr) return;
    text[0] = 0;
    if (spec_ == nullptr || effect_ == nullptr) return;
    try {
        const std::string formatted = effect_->valueString(*spec_, spec_->toPlain(normalized));
        vst3::utf8ToUtf16(formatted, text, 128);
    } catch (...) {
        // Formatting may allocate; a failure leaves the empty text rather than reaching the host.
        text[0] = 0;
    }
}

bool QNParameter::fromString(const vst3::TChar* text, vst3::ParamValue& normalized) const {
    if (spec_ == nullptr) return false;
    char buffer[kTypedTextBytes];
    std::string_view typed;
    if (vst3::utf16ToUtf8(text, buffer, kTypedTextBytes) >= 0) typed = buffer;
    while (!typed.empty() && typed.front() == ' ')
        typed.remove_prefix(1);
    while (!typed.empty() && typed.back() == ' ')
        typed.remove_suffix(1);

    for (std::size_t i = 0; i < spec_->items.size(); ++i) {
        if (equalsIgnoringAsciiCase(typed, spec_->items[i])) {
            normalized = spec_->toNormalized(spec_->min + static_cast<float>(i));
            return true;
        }
    }
    if (equalsIgnoringAsciiCase(typed, "On")) {
        normalized = 1.0;
        return true;
    }
    if (equalsIgnoringAsciiCase(typed, "Off")) {
        normalized = 0.0;
        return true;
    }
    double number = 0.0;
    if (!readLeadingNumber(typed, number)) return false;
    normalized = spec_->toNormalized(narrow(number));
    return true;
}

vst3::ParamValue QNParameter::toPlain(vst3::ParamValue normalized) const {
    if (spec_ == nullptr) return normalized;
    return static_cast<vst3::ParamValue>(spec_->toPlain(normalized));
}

vst3::ParamValue QNParameter::toNormalized(vst3::ParamValue plain) const {
    if (spec_ == nullptr) return plain;
    return spec_->toNormalized(narrow(plain));
}

} // namespace quarnel::plugins
