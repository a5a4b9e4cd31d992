#include "platform/fonts/editor_fonts.h"

#include "platform/fonts/font_loading.h"
#include "platform/fonts/fontconfig_service.h"

namespace quarnel::platform::fonts {

const char* const kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuSansBoldPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

namespace {

constexpr const char* kPreferredFamily = "Avenir Next";

int loadEditorFont(NVGcontext* vg, const char* name, FontService& service, FontWeight weight,
                   const char* lastResortPath) {
    if (const int existing = nvgFindFont(vg, name); existing >= 0) return existing;
    if (auto face = service.findFace(kPreferredFamily, weight)) {
        if (const int id = loadFont(vg, name, service, *face); id >= 0) return id;
    }
    if (auto face = service.uiFace(weight)) {
        if (const int id = loadFont(vg, name, service, *face); id >= 0) return id;
    }
    const int id = nvgCreateFont(vg, name, lastResortPath);
    if (id >= 0) {
        const int fallback = nvgFindFont(vg, kSystemFallbackName);
        if (fallback >= 0 && fallback != id) nvgAddFallbackFontId(vg, id, fallback);
    }
    return id;
}

} // namespace

bool loadEditorFonts(NVGcontext* vg, FontService& service) {
    if (vg == nullptr) return false;
    const int regular = loadEditorFont(vg, "sans", service, FontWeight::Regular, kDejaVuSansPath);
    const int bold = loadEditorFont(vg, "sans-bold", service, FontWeight::Semibold, kDejaVuSansBoldPath);
    return regular >= 0 && bold >= 0;
}

bool loadEditorFonts(NVGcontext* vg) {
    if (vg == nullptr) return false;
    const auto service = makeSystemFontService();
    return loadEditorFonts(vg, *service);
}

} // namespace quarnel::platform::fonts
