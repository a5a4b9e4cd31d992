#include "panels/kit.h"

#include <algorithm>
#include <cmath>

namespace {

using quarnel::app::panels::theme::noteText;

constexpr float kOutline = 1.5f;

NVGcolor withAlpha(NVGcolor c, float alpha) {
    c.a = alpha;
    return c;
}

NVGcolor scaledAlpha(NVGcolor c, float factor) {
    c.a *= factor;
    return c;
}

float standardRadius(float h) {
    return std::floor(0.27f * h + 0.5f);
}

// The rounded shape both widgets share: inset by half the outline so the stroke stays inside the box.
void shape(NVGcontext* vg, float x, float y, float w, float h, float radius) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, x + kOutline * 0.5f, y + kOutline * 0.5f, w - kOutline, h - kOutline, radius);
}

int labelFont(const KSTUITheme& theme) {
    return theme.fontLabel >= 0 ? theme.fontLabel : theme.fontRegular;
}

} // namespace

extern "C" void kst_ui_button(NVGcontext* vg, const KSTUITheme* theme, float x, float y, float w, float h,
                              float radius, const char* label, KSTUIState state, int32_t selected, int32_t on,
                              int32_t enabled) {
    if (vg == nullptr || theme == nullptr) return;
    const KSTUIState effective = enabled == 0 ? KSTUIState::Disabled : state;
    const bool disabled = effective == KSTUIState::Disabled;
    const bool lit = (selected != 0 || on != 0) && !disabled;
    const NVGcolor fg = theme->foreground;

    nvgSave(vg);
    shape(vg, x, y, w, h, radius < 0 ? standardRadius(h) : radius);
    if (lit) {
        nvgFillColor(vg, effective == KSTUIState::Active ? scaledAlpha(fg, 0.85f) : fg);
        nvgFill(vg);
    } else if (effective == KSTUIState::Hover || effective == KSTUIState::Active) {
        nvgFillColor(vg, withAlpha(fg, effective == KSTUIState::Hover ? 0.12f : 0.26f));
        nvgFill(vg);
    }
    nvgStrokeWidth(vg, kOutline);
    nvgStrokeColor(vg, scaledAlpha(fg, disabled ? 0.35f : 0.8f));
    nvgStroke(vg);

    const int font = labelFont(*theme);
    if (label != nullptr && label[0] != '\0' && font >= 0) {
        const float size = h >= 38 ? 17.0f : h >= 28 ? 15.0f : h >= 22 ? 12.0f : 11.0f;
        nvgFontFaceId(vg, font);
        nvgFontSize(vg, size);
        nvgTextLetterSpacing(vg, 0);
        nvgTextAlign(vg, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
        nvgFillColor(vg, lit ? theme->ink : disabled ? scaledAlpha(fg, 0.35f) : fg);
        noteText(label);
        nvgText(vg, x + w * 0.5f, y + h * 0.5f + 0.5f, label, nullptr);
    }
    nvgRestore(vg);
}

extern "C" float kst_ui_dropdown(NVGcontext* vg, const KSTUITheme* theme, float x, float y, float w, float h,
                                 const char* label, KSTUIState state, int32_t) {
    if (vg == nullptr || theme == nullptr) return 0;
    const float size = h >= 38 ? 17.0f : h >= 28 ? 15.0f : 12.0f;
    const float padding = h >= 28 ? 10.0f : 8.0f;
    const float arrow = h >= 28 ? 9.0f : 7.0f;
    const bool disabled = state == KSTUIState::Disabled;
    const NVGcolor fg = theme->foreground;
    const int font = labelFont(*theme);
    const bool hasLabel = label != nullptr && label[0] != '\0' && font >= 0;

    nvgSave(vg);
    float advance = 0;
    if (hasLabel) {
        nvgFontFaceId(vg, font);
        nvgFontSize(vg, size);
        nvgTextLetterSpacing(vg, 0);
        advance = std::ceil(nvgTextBounds(vg, 0, 0, label, nullptr, nullptr));
    }
    float width = std::min(advance + padding + 8 + arrow + padding, w);
    if (!(width > 0)) width = 0; // a negative or NaN room draws a zero-width field

    shape(vg, x, y, width, h, standardRadius(h));
    if (state == KSTUIState::Hover || state == KSTUIState::Active) {
        nvgFillColor(vg, withAlpha(fg, state == KSTUIState::Hover ? 0.12f : 0.26f));
        nvgFill(vg);
    }
    nvgStrokeWidth(vg, kOutline);
    nvgStrokeColor(vg, scaledAlpha(fg, disabled ? 0.35f : 0.8f));
    nvgStroke(vg);

    const NVGcolor labelColour = disabled ? scaledAlpha(fg, 0.35f) : fg;
    if (hasLabel) {
        // A label too long for the field is cut off before the arrow, which stays visible.
        nvgSave(vg);
        nvgIntersectScissor(vg, x, y, std::max(width - arrow - padding - 4, 0.0f), h);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        nvgFillColor(vg, labelColour);
        noteText(label);
        nvgText(vg, x + padding, y + h * 0.5f + 0.5f, label, nullptr);
        nvgRestore(vg);
    }

    const float cx = x + width - padding - arrow * 0.5f;
    const float cy = y + h * 0.5f;
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - arrow * 0.5f, cy - 0.22f * arrow);
    nvgLineTo(vg, cx, cy + 0.28f * arrow);
    nvgLineTo(vg, cx + arrow * 0.5f, cy - 0.22f * arrow);
    nvgStrokeWidth(vg, 1.5f);
    nvgLineCap(vg, NVG_ROUND);
    nvgLineJoin(vg, NVG_ROUND);
    nvgStrokeColor(vg, scaledAlpha(labelColour, 0.8f));
    nvgStroke(vg);
    nvgRestore(vg);
    return width;
}
