#pragma once

// An effect's whole saved state: parameter values, current preset and the effect's own extra entries in
// a property-list dictionary, and the payload that carries it in the host's project: "QNS1", a big-endian
// 32-bit length, then the dictionary as a binary property list (with "QuarnelBypass" added).
//
// Reading never changes the effect: it yields a neutral record that the caller applies. Damaged or foreign
// input contributes nothing; no function here throws on bad input.

#include "desktop/effect.h"
#include "platform/plist/plist.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnel::desktop::state {

inline constexpr const char* kParametersKey = "QuarnelParameters";
inline constexpr const char* kPresetNumberKey = "QuarnelPresetNumber";
inline constexpr const char* kPresetNameKey = "QuarnelPresetName";
inline constexpr const char* kBypassKey = "QuarnelBypass";

// Longest preset name, in UTF-8 bytes, that a state may carry; longer ones read as "".
inline constexpr std::size_t kMaxPresetNameBytes = 511;

// What a state dictionary holds, for the caller to apply.
struct Saved {
    bool found = false; // a parameter dictionary or a preset number was present
    ParamValues values; // in the effect's parameter order
    bool hasPreset = false;
    std::int32_t presetNumber = 0;
    std::string presetName;
};

// [main thread] adds the parameter, preset-number and preset-name entries, then the effect's own entries;
// nothing for a null dictionary
void write(const Effect& effect, platform::plist::Dictionary* dictionary);

// [main thread] reads a dictionary (null allowed) against the effect's parameters and factory presets
Saved read(const Effect& effect, const platform::plist::Dictionary* dictionary);
// [main thread] the same for any property list: anything but a dictionary gives the empty record
Saved read(const Effect& effect, const platform::plist::Value* value);

// [main thread] true only for a present boolean "QuarnelBypass" that is true
bool bypassIn(const platform::plist::Dictionary* dictionary);

// [main thread] the payload for the host's project
std::vector<std::uint8_t> encode(const Effect& effect, bool bypass);

// [any thread] the length announced by an 8-byte payload header; 0 when its magic is not "QNS1" or the
// header is null
std::uint32_t payloadLength(const std::uint8_t* header);

// [main thread] the payload's dictionary, or nothing for a null, short, foreign or damaged payload; bytes
// past the announced length are ignored
std::optional<platform::plist::Dictionary> decode(const std::uint8_t* bytes, std::size_t size);

} // namespace quarnel::desktop::state
