// Arbitrary bytes through everything that reads a saved state: the payload decoder, the dictionary reader,
// the shaper effect's own entries, and the property-list readers themselves. Anything a reader accepts must
// also survive being written and read again.

#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "platform/plist/plist.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

namespace plist = quarnel::platform::plist;
namespace state = quarnel::desktop::state;

quarnel::desktop::ShaperEffect& effect() {
    // One effect for the whole run: building one renders every factory table.
    static auto* instance = new quarnel::desktop::ShaperEffect();
    return *instance;
}

void readInto(const plist::Dictionary& dictionary) {
    const state::Saved saved = state::read(effect(), &dictionary);
    for (const auto& [id, value] : saved.values) {
        effect().setValue(id, value);
    }
    if (saved.hasPreset) {
        effect().setCurrentPreset({saved.presetNumber, saved.presetName});
    }
    (void)state::bypassIn(&dictionary);
    effect().readExtraState(&dictionary, false);
}

void writeAgain(const plist::Value& value) {
    // A tree the readers accepted is within every limit, so both forms must write it and read it back.
    const plist::Bytes binary = plist::toBinary(value);
    if (binary.empty() || !plist::fromBinary(binary).has_value()) {
        __builtin_trap();
    }
    if (plist::toXml(value).empty()) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 8) {
        (void)state::payloadLength(data);
    }
    if (std::optional<plist::Dictionary> dictionary = state::decode(data, size)) {
        readInto(*dictionary);
        writeAgain(plist::Value(*dictionary));
    }
    if (std::optional<plist::Value> value = plist::parse(std::span<const std::uint8_t>(data, size))) {
        (void)state::read(effect(), &*value);
        if (const plist::Dictionary* dictionary = value->dictionary()) {
            readInto(*dictionary);
        }
        writeAgain(*value);
    }
    // The state as it now stands must always encode into a payload that decodes.
    const std::vector<std::uint8_t> payload = state::encode(effect(), false);
    if (!state::decode(payload.data(), payload.size()).has_value()) {
        __builtin_trap();
    }
    return 0;
}
