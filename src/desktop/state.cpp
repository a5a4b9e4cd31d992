#include "desktop/state.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace quarnel::desktop::state {
namespace {

namespace plist = platform::plist;

constexpr std::uint8_t kMagic[4] = {'Q', 'N', 'S', '1'};
constexpr std::size_t kHeaderSize = 8;

bool endsWithReset(const std::string& key) {
    constexpr std::string_view kSuffix = "Reset";
    return key.size() >= kSuffix.size() &&
           key.compare(key.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// A stored number becomes a parameter value only if a 32-bit float holds it exactly. Infinities and NaN
// are damage, not values: they would pin a parameter to an end of its range or poison it.
std::optional<float> losslessFloat(const plist::Value& value) {
    if (const std::optional<std::int64_t> integer = value.integer()) {
        const auto f = static_cast<float>(*integer);
        const auto back = static_cast<double>(f);
        // 2^63 and beyond have no int64 to compare with, and no int64 rounds there exactly
        if (back >= 9223372036854775808.0 || back < -9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(back) == *integer ? std::optional<float>(f) : std::nullopt;
    }
    if (const plist::Real* real = value.real()) {
        const double d = real->value;
        if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
            return std::nullopt;
        }
        const auto f = static_cast<float>(d);
        return static_cast<double>(f) == d ? std::optional<float>(f) : std::nullopt;
    }
    return std::nullopt;
}

// A number read as a 64-bit integer the way the platform's number conversion does: integers as they are,
// reals truncated toward zero and held to the 64-bit range (NaN reads 0).
std::int64_t asInt64(const plist::Value& value) {
    if (const std::optional<std::int64_t> integer = value.integer()) {
        return *integer;
    }
    const double d = value.real() != nullptr ? value.real()->value : 0.0;
    if (std::isnan(d)) {
        return 0;
    }
    if (d >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (d < -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(d);
}

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

} // namespace

void write(const Effect& effect, plist::Dictionary* dictionary) {
    if (dictionary == nullptr) {
        return;
    }
    plist::Dictionary parameters;
    for (const ParamSpec& spec : effect.params) {
        if (spec.saved) {
            parameters.setFloat(std::to_string(spec.id), effect.value(spec.id));
        }
    }
    dictionary->set(kParametersKey, plist::Value(std::move(parameters)));
    const PresetInfo preset = effect.currentPreset();
    dictionary->setInteger(kPresetNumberKey, preset.number);
    dictionary->setString(kPresetNameKey, preset.name);
    effect.writeExtraState(dictionary);
}

Saved read(const Effect& effect, const plist::Dictionary* dictionary) {
    Saved saved;
    if (dictionary == nullptr) {
        return saved;
    }
    if (const plist::Dictionary* parameters = dictionary->dictionary(kParametersKey)) {
        saved.found = true;
        for (const ParamSpec& spec : effect.params) {
            if (!spec.saved) {
                // Parameters that are not saved return to their defaults whenever a state is loaded,
                // except momentary actions.
                if (!endsWithReset(spec.key)) {
                    saved.values.emplace_back(spec.id, spec.def);
                }
                continue;
            }
            const plist::Value* entry = parameters->find(std::to_string(spec.id));
            if (entry == nullptr) {
                continue;
            }
            if (const std::optional<float> value = losslessFloat(*entry)) {
                saved.values.emplace_back(spec.id, *value);
            }
        }
    }
    const plist::Value* number = dictionary->find(kPresetNumberKey);
    if (number != nullptr && number->isNumber()) {
        saved.found = true;
        saved.hasPreset = true;
        // Cut to the low 32 bits, as a 32-bit read of the platform's number would.
        saved.presetNumber = static_cast<std::int32_t>(static_cast<std::uint32_t>(asInt64(*number)));
        if (const std::string* name = dictionary->string(kPresetNameKey)) {
            saved.presetName = name->size() <= kMaxPresetNameBytes ? *name : std::string();
        }
        if (saved.presetNumber >= 0 && static_cast<std::size_t>(saved.presetNumber) < effect.presets.size()) {
            // A factory preset is known by its number; its name follows the effect, not the file.
            saved.presetName = effect.presets[static_cast<std::size_t>(saved.presetNumber)].name;
        }
    }
    return saved;
}

Saved read(const Effect& effect, const plist::Value* value) {
    return read(effect, value != nullptr ? value->dictionary() : nullptr);
}

bool bypassIn(const plist::Dictionary* dictionary) {
    return dictionary != nullptr && dictionary->boolean(kBypassKey).value_or(false);
}

std::vector<std::uint8_t> encode(const Effect& effect, bool bypass) {
    plist::Dictionary dictionary;
    write(effect, &dictionary);
    dictionary.setBoolean(kBypassKey, bypass);
    const plist::Bytes data = plist::toBinary(plist::Value(std::move(dictionary)));

    std::vector<std::uint8_t> payload(std::begin(kMagic), std::end(kMagic));
    // A state too large to announce is written as an empty one, which decode rejects.
    const std::uint32_t length = data.size() <= std::numeric_limits<std::uint32_t>::max()
                                     ? static_cast<std::uint32_t>(data.size())
                                     : 0u;
    for (int shift = 24; shift >= 0; shift -= 8) {
        payload.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    if (length != 0) {
        payload.insert(payload.end(), data.begin(), data.end());
    }
    return payload;
}

std::uint32_t payloadLength(const std::uint8_t* header) {
    if (header == nullptr || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        return 0;
    }
    return bigEndian32(header + 4);
}

std::optional<plist::Dictionary> decode(const std::uint8_t* bytes, std::size_t size) {
    if (bytes == nullptr || size <= kHeaderSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
        return std::nullopt;
    }
    const std::uint32_t length = bigEndian32(bytes + 4);
    if (length == 0 || length > size - kHeaderSize) {
        return std::nullopt;
    }
    std::optional<plist::Value> root =
        plist::parse(std::span<const std::uint8_t>(bytes + kHeaderSize, length));
    if (!root || root->dictionary() == nullptr) {
        return std::nullopt;
    }
    return std::move(*root->dictionary());
}

} // namespace quarnel::desktop::state
