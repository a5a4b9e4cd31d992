/*
 * Turns the current palette into NanoVG colours and draws or measures text in the two editor
 * faces. The theme is rebuilt by value on every call, so a palette switch shows at the next call.
 * Text drawing reads the shared fold edges, shifts the string out of an active band, tells the
 * observer and then draws. The fold edges and the observer are plain globals, so these calls
 * belong on one thread.
 */
#include "panels/theme.h"

#include "panels/palette.h"

namespace quarnel::app::panels {
namespace {

NVGcolor paletteColour(const int32_t rgb[3]) {
    return nvgRGB(static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]),
                  static_cast<unsigned char>(rgb[2]));
}

theme::TextObserver gObserver = nullptr;
void* gObserverUser = nullptr;

} // namespace

namespace theme {

float gFoldTop = 0;
float gFoldBottom = 0;
float gFoldLeft = 0;
float gFoldRight = 0;
float gMeterColumnPt = 0;

void setTextObserver(TextObserver observer, void* user) {
    gObserver = observer;
    gObserverUser = user;
}

void noteText(const char* text) {
    if (gObserver != nullptr && text != nullptr) gObserver(gObserverUser, text);
}

void text(NVGcontext* vg, const char* text, float x, float y, float size, bool bold, NVGcolor colour,
          int align, float spacing) {
    if (vg == nullptr || text == nullptr || text[0] == '\0') return;
    nvgFontFace(vg, bold ? "sans-bold" : "sans");
    nvgFontSize(vg, size);
    nvgTextLetterSpacing(vg, spacing);
    nvgTextAlign(vg, align);
    nvgFillColor(vg, colour);

    float xf[6];
    nvgCurrentTransform(vg, xf);
    // The band lives in renderer space; the text is measured in the current space and mapped across.
    // A moved text touches the band's near edge from outside.
    if (gFoldBottom > gFoldTop && xf[3] > 0) {
        // Preset to the anchor point, because NanoVG leaves the bounds unwritten when the face is
        // not loaded.
        float b[4] = {x, y, x, y};
        nvgTextBounds(vg, x, y, text, nullptr, b);
        const float top = b[1] * xf[3] + xf[5];
        const float bottom = b[3] * xf[3] + xf[5];
        if (bottom > gFoldTop && top < gFoldBottom) {
            // The nearer side wins, and the overlap is divided by the scale to return to the
            // current space. With scale 2, offset 0, text from 40 to 60 and a band from 110 to
            // 150, the text spans 80 to 120; its middle 100 is less than 130, so y drops by (120 -
            // 110) / 2 = 5 and the bottom edge lands on 110.
            if ((top + bottom) * 0.5f < (gFoldTop + gFoldBottom) * 0.5f)
                y -= (bottom - gFoldTop) / xf[3];
            else
                y += (gFoldBottom - top) / xf[3];
        }
    }
    // Measured afresh and handled independently, so with both bands active a string can be moved
    // on both axes. The positive scale test also keeps the divisions below valid.
    if (gFoldRight > gFoldLeft && xf[0] > 0) {
        float b[4] = {x, y, x, y};
        nvgTextBounds(vg, x, y, text, nullptr, b);
        const float left = b[0] * xf[0] + xf[4];
        const float right = b[2] * xf[0] + xf[4];
        if (right > gFoldLeft && left < gFoldRight) {
            if ((left + right) * 0.5f < (gFoldLeft + gFoldRight) * 0.5f)
                x -= (right - gFoldLeft) / xf[0];
            else
                x += (gFoldRight - left) / xf[0];
        }
    }

    // Only a string that will produce glyphs is announced, so an observer never names the wrong run.
    if (gObserver != nullptr && nvgFindFont(vg, bold ? "sans-bold" : "sans") >= 0) noteText(text);
    nvgText(vg, x, y, text, nullptr);
    nvgTextLetterSpacing(vg, 0);
}

float measure(NVGcontext* vg, const char* text, float size, bool bold, float spacing) {
    if (vg == nullptr || text == nullptr || text[0] == '\0') return 0;
    const char* face = bold ? "sans-bold" : "sans";
    // Checked before any state is set, so a missing face leaves the context as it was.
    if (nvgFindFont(vg, face) < 0) return 0;
    nvgFontFace(vg, face);
    nvgFontSize(vg, size);
    nvgTextLetterSpacing(vg, spacing);
    const float advance = nvgTextBounds(vg, 0, 0, text, nullptr, nullptr);
    nvgTextLetterSpacing(vg, 0);
    return advance;
}

} // namespace theme

namespace kit {

KSTUITheme theme(NVGcontext* vg) {
    const quarneltheme::Palette& p = *quarneltheme::currentPalette();
    KSTUITheme t{};
    t.backdropTop = paletteColour(p.colours[0]);
    t.backdropBottom = paletteColour(p.colours[1]);
    t.surface = paletteColour(p.colours[2]);
    t.accent = paletteColour(p.colours[5]);
    t.foreground = nvgRGB(255, 255, 255);
    t.ink = nvgRGB(20, 20, 22);
    t.capFill = p.capColour[0] >= 0 ? paletteColour(p.capColour) : nvgRGBA(0, 0, 0, 0);
    t.capFillAlt = t.capFill;
    // An unset value colour follows the accent, whereas an unset cap colour becomes transparent.
    t.valueText = p.valueColour[0] >= 0 ? paletteColour(p.valueColour) : t.accent;
    t.fontRegular = vg != nullptr ? nvgFindFont(vg, "sans") : -1;
    t.fontLabel = t.fontRegular;
    const int bold = vg != nullptr ? nvgFindFont(vg, "sans-bold") : -1;
    // Bold falls back to the regular handle, which can itself be -1 when neither face is loaded.
    t.fontBold = bold >= 0 ? bold : t.fontRegular;
    return t;
}

} // namespace kit
} // namespace quarnel::app::panels

extern "C" void QNPanelBackgroundColors(float top[3], float bottom[3]) {
    const auto& p = *quarnel::app::panels::quarneltheme::currentPalette();
    for (int i = 0; i < 3; ++i) {
        if (top != nullptr) top[i] = static_cast<float>(p.colours[0][i]) / 255.0f;
        if (bottom != nullptr) bottom[i] = static_cast<float>(p.colours[1][i]) / 255.0f;
    }
}
