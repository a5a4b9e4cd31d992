/*
 * Fills the two font names by working down a list of sources until one registers. Each name tries
 * the preferred family, then the service's UI face, then a fixed file, and an exception from the
 * service only skips ahead to that file. Building the system service can fail as well, in which
 * case an empty service stands in and the same path ends at the files.
 */
#include "platform/fonts/editor_fonts.h"

#include "platform/fonts/font_loading.h"
#include "platform/fonts/fontconfig_service.h"

namespace quarnel::platform::fonts {

const char* const kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuSansBoldPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

namespace {

constexpr const char* kPreferredFamily = "Avenir Next";

// What is left when not even the font service can be made: the files of the last fallback.
class NoFonts final : public FontService {
public:
    std::unique_ptr<FontFace> findFace(std::string_view, FontWeight) override { return nullptr; }
    std::unique_ptr<FontFace> uiFace(FontWeight) override { return nullptr; }
    std::optional<LineMetrics> uiLineMetrics() override { return std::nullopt; }
};

int loadEditorFont(NVGcontext* vg, const char* name, FontService& service, FontWeight weight,
                   const char* lastResortPath) {
    if (const int existing = nvgFindFont(vg, name); existing >= 0) return existing;
    // Reading a system face allocates its whole file; running out of memory there still leaves the file.
    try {
        if (auto face = service.findFace(kPreferredFamily, weight)) {
            if (const int id = loadFont(vg, name, service, *face); id >= 0) return id;
        }
        // Reached both when the preferred family is absent and when its face was found but could
        // not be registered.
        if (auto face = service.uiFace(weight)) {
            if (const int id = loadFont(vg, name, service, *face); id >= 0) return id;
        }
    } catch (...) {
    }
    const int id = nvgCreateFont(vg, name, lastResortPath);
    if (id >= 0) {
        // The fallback face is linked only if the context already has it, for example from loading
        // "sans" through the service; it is not built here.
        const int fallback = nvgFindFont(vg, kSystemFallbackName);
        if (fallback >= 0 && fallback != id) nvgAddFallbackFontId(vg, id, fallback);
    }
    return id;
}

} // namespace

bool loadEditorFonts(NVGcontext* vg, FontService& service) noexcept {
    if (vg == nullptr) return false;
    const int regular = loadEditorFont(vg, "sans", service, FontWeight::Regular, kDejaVuSansPath);
    const int bold = loadEditorFont(vg, "sans-bold", service, FontWeight::Semibold, kDejaVuSansBoldPath);
    // Both loads have run by now, so a missing regular face does not keep the bold one from being
    // registered.
    return regular >= 0 && bold >= 0;
}

bool loadEditorFonts(NVGcontext* vg) noexcept {
    if (vg == nullptr) return false;
    try {
        const auto service = makeSystemFontService();
        return loadEditorFonts(vg, *service);
    } catch (...) {
        NoFonts none;
        return loadEditorFonts(vg, none);
    }
}

} // namespace quarnel::platform::fonts
