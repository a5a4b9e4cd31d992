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

// Parameters in this unit show note names (Note Low, Note High).
constexpr int kUnitMidiNote = 11;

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

// A leading number in decimal notation: sign, digits, an optional fraction and exponent. The decimal
// point is a '.' or, as a user in a comma-decimal country types it, a ','; the process locale never
// changes how the number reads. No hex, infinities or NaN.
bool readLeadingNumber(std::string_view text, double& number) noexcept {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    const std::size_t start = pos;
    std::size_t digits = 0;
    std::size_t comma = std::string_view::npos;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos, ++digits;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        if (text[pos] == ',') comma = pos;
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
    // from_chars reads only a '.'; the number itself is at most the typed text's 511 bytes.
    char spelled[kTypedTextBytes];
    const std::size_t length = pos - start;
    if (length > sizeof spelled) return false;
    text.copy(spelled, length, start);
    if (comma != std::string_view::npos) spelled[comma - start] = '.';
    double magnitude = 0.0;
    const auto result = std::from_chars(spelled, spelled + length, magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        magnitude = tinyExponent ? 0.0 : HUGE_VAL;
    } else if (result.ec != std::errc{}) {
        return false;
    }
    number = negative ? -magnitude : magnitude;
    return true;
}

// A note name as the effect shows it: a letter C to B in either case, an optional sharp ('#' or U+266F)
// or flat ('b' or U+266D), then the octave, -2 to 8 for the MIDI range (C3 is note 60). The whole text must
// be the name. A note beyond the range is read as such and clamped with the value.
bool readNoteName(std::string_view text, int& note) noexcept {
    static constexpr int kPitch[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (text.empty()) return false;
    const char letter = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 'a' + 'A' : text[0]);
    if (letter < 'A' || letter > 'G') return false;
    int pitch = kPitch[letter - 'A'];
    text.remove_prefix(1);
    if (text.starts_with('#') || text.starts_with("\xE2\x99\xAF")) {
        ++pitch;
        text.remove_prefix(text[0] == '#' ? 1 : 3);
    } else if (text.starts_with('b') || text.starts_with('B') || text.starts_with("\xE2\x99\xAD")) {
        --pitch;
        text.remove_prefix(text[0] == '\xE2' ? 3 : 1);
    }
    bool negative = false;
    if (text.starts_with('-')) {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 3) return false;
    int octave = 0;
    for (const char c : text) {
        if (!isDigit(c)) return false;
        octave = octave * 10 + (c - '0');
    }
    note = 12 * ((negative ? -octave : octave) + 2) + pitch;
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
    int note = 0;
    if (spec_->unit == kUnitMidiNote && readNoteName(typed, note)) {
        normalized = spec_->toNormalized(static_cast<float>(note));
        return true;
    }
    double number = 0.0;
    if (!readLeadingNumber(typed, number)) return false;
    normalized = spec_->toNormalized(narrow(number));
    return true;
}

BypassParameter::BypassParameter(vst3::ParamID id, vst3::UnitID unit)
    : vst3::Parameter(u"Bypass", id, nullptr, 0.0, 1,
                      vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsBypass, unit, nullptr) {}

BypassParameter::~BypassParameter() = default;

void BypassParameter::toString(vst3::ParamValue normalized, vst3::String128 text) const {
    if (text == nullptr) return;
    vst3::utf8ToUtf16(bypassIsOn(normalized) ? "On" : "Off", text, 128);
}

bool BypassParameter::fromString(const vst3::TChar* text, vst3::ParamValue& normalized) const {
    char buffer[kTypedTextBytes];
    std::string_view typed;
    if (text == nullptr || vst3::utf16ToUtf8(text, buffer, kTypedTextBytes) < 0) return false;
    typed = buffer;
    while (!typed.empty() && typed.front() == ' ')
        typed.remove_prefix(1);
    while (!typed.empty() && typed.back() == ' ')
        typed.remove_suffix(1);
    if (equalsIgnoringAsciiCase(typed, "On")) {
        normalized = 1.0;
        return true;
    }
    if (equalsIgnoringAsciiCase(typed, "Off")) {
        normalized = 0.0;
        return true;
    }
    double number = 0.0;
    if (!readLeadingNumber(typed, number) || !std::isfinite(number)) return false;
    normalized = number < 0.0 ? 0.0 : (number > 1.0 ? 1.0 : number);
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

AutomationTarget AutomationTarget::of(const desktop::ParamSpec& spec, bool affectsLatency) noexcept {
    AutomationTarget target;
    target.spec = &spec;
    target.affectsLatency = affectsLatency;
    // A range the right way round, which the effect's clamp then leaves alone.
    target.linear = spec.linear();
    if (target.linear) {
        target.low = spec.min;
        target.span = static_cast<double>(spec.max) - static_cast<double>(spec.min);
        target.high = spec.max;
    }
    return target;
}

} // namespace quarnel::plugins
