#include "platform/fonts/font_loading.h"

#include "platform/fonts/sfnt.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quarnel::platform::fonts {
namespace {

// A file font's path must fit a buffer of this many bytes, its terminating zero included.
constexpr std::size_t kMaxPathBytes = 1024;

// The smallest sfnt worth handing over: its header alone is 12 bytes.
constexpr std::size_t kMinSfntBytes = 12;

} // namespace

int loadFace(NVGcontext* vg, const char* name, FontService& service, const FontFace& face) {
    if (vg == nullptr || name == nullptr) return -1;
    // The UI font's metrics are only asked for when the face is one that follows them.
    const std::string family = face.familyName();
    const SystemMatch match =
        systemMatch(family, family.starts_with("Avenir") ? service.uiLineMetrics() : std::nullopt);
    const std::vector<std::uint8_t> bytes = sfntData(face, match);

    if (bytes.size() > kMinSfntBytes && bytes.size() <= std::size_t(INT32_MAX)) {
        // The renderer frees the block with free(), also when it refuses the font.
        auto* block = static_cast<unsigned char*>(std::malloc(bytes.size()));
        if (block != nullptr) {
            std::memcpy(block, bytes.data(), bytes.size());
            const int id = nvgCreateFontMem(vg, name, block, int(bytes.size()), 1);
            if (id >= 0) return id;
        }
    }

    const std::string path = face.filePath();
    if (path.empty() || path.size() >= kMaxPathBytes) return -1;
    const int index = face.faceIndex();
    return nvgCreateFontAtIndex(vg, name, path.c_str(), index > 0 ? index : 0);
}

int loadFont(NVGcontext* vg, const char* name, FontService& service, const FontFace& face) {
    const int id = loadFace(vg, name, service, face);
    if (id < 0) return id;
    int fallback = nvgFindFont(vg, kSystemFallbackName);
    if (fallback < 0) {
        // A failed fallback is tried again by the next loadFont.
        if (auto system = service.uiFace(FontWeight::Regular))
            fallback = loadFace(vg, kSystemFallbackName, service, *system);
    }
    if (fallback >= 0 && fallback != id) nvgAddFallbackFontId(vg, id, fallback);
    return id;
}

} // namespace quarnel::platform::fonts
