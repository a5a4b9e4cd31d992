#include "panels/kit.h"

#include <algorithm>
#include <cmath>
#include <string>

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

namespace {

// Metrics of a drop-down field by its height.
struct DropdownMetrics {
    float size;
    float padding;
    float arrow;

    explicit DropdownMetrics(float h)
        : size(h >= 38   ? 17.0f
               : h >= 28 ? 15.0f
                         : 12.0f),
          padding(h >= 28 ? 10.0f : 8.0f), arrow(h >= 28 ? 9.0f : 7.0f) {}
    // Everything of the field's width but the label.
    float frame() const { return padding + 8 + arrow + padding; }
};

// The label's advance in the field's font, rounded up; 0 without a label or a font.
float labelAdvance(NVGcontext* vg, const KSTUITheme& theme, const DropdownMetrics& m, const char* label) {
    const int font = labelFont(theme);
    if (label == nullptr || label[0] == '\0' || font < 0) return 0;
    nvgFontFaceId(vg, font);
    nvgFontSize(vg, m.size);
    nvgTextLetterSpacing(vg, 0);
    return std::ceil(nvgTextBounds(vg, 0, 0, label, nullptr, nullptr));
}

// The label as it fits `room`: whole when it does, else as many whole characters as fit followed by an
// ellipsis, so a cut label is always marked as cut. The field's font must be set.
std::string fitted(NVGcontext* vg, const char* label, float room) {
    // Advances measured under another scale differ by a fraction of a unit (the renderer quantises the
    // font size it rasterises), so a field sized to its widest entry must not elide that entry.
    room += 1.0f;
    std::string text(label);
    if (std::ceil(nvgTextBounds(vg, 0, 0, text.c_str(), nullptr, nullptr)) <= room) return text;
    static const char* const kEllipsis = "\xE2\x80\xA6";
    size_t end = text.size();
    while (end > 0) {
        // Back to the start of the previous character (UTF-8 continuation bytes are 10xxxxxx).
        do {
            --end;
        } while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        size_t keep = end;
        while (keep > 0 && text[keep - 1] == ' ')
            --keep;
        const std::string candidate = text.substr(0, keep) + kEllipsis;
        if (std::ceil(nvgTextBounds(vg, 0, 0, candidate.c_str(), nullptr, nullptr)) <= room) return candidate;
    }
    return kEllipsis;
}

// A drop-down field exactly `width` wide; the label is elided where it does not fit before the arrow.
void drawDropdown(NVGcontext* vg, const KSTUITheme& theme, float x, float y, float width, float h,
                  const char* label, KSTUIState state) {
    const DropdownMetrics m(h);
    const float padding = m.padding;
    const float arrow = m.arrow;
    const bool disabled = state == KSTUIState::Disabled;
    const NVGcolor fg = theme.foreground;
    const int font = labelFont(theme);
    const bool hasLabel = label != nullptr && label[0] != '\0' && font >= 0;

    nvgSave(vg);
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
        // A label too long for the field ends in an ellipsis before the arrow, which stays visible; the
        // scissor only guards the arrow against a font whose advances understate its glyphs.
        nvgFontFaceId(vg, font);
        nvgFontSize(vg, m.size);
        nvgTextLetterSpacing(vg, 0);
        const std::string shown = fitted(vg, label, std::max(width - m.frame(), 0.0f));
        nvgSave(vg);
        nvgIntersectScissor(vg, x, y, std::max(width - arrow - padding - 4, 0.0f), h);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        nvgFillColor(vg, labelColour);
        noteText(shown.c_str());
        nvgText(vg, x + padding, y + h * 0.5f + 0.5f, shown.c_str(), nullptr);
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
}

} // namespace

extern "C" float kst_ui_dropdown(NVGcontext* vg, const KSTUITheme* theme, float x, float y, float w, float h,
                                 const char* label, KSTUIState state, int32_t) {
    if (vg == nullptr || theme == nullptr) return 0;
    nvgSave(vg);
    float width =
        std::min(labelAdvance(vg, *theme, DropdownMetrics(h), label) + DropdownMetrics(h).frame(), w);
    nvgRestore(vg);
    if (!(width > 0)) width = 0; // a negative or NaN room draws a zero-width field
    drawDropdown(vg, *theme, x, y, width, h, label, state);
    return width;
}

namespace quarnel::app::panels::kit {

float dropdownWidth(NVGcontext* vg, const KSTUITheme& theme, float h, const char* label) {
    if (vg == nullptr) return 0;
    nvgSave(vg);
    const float width = labelAdvance(vg, theme, DropdownMetrics(h), label) + DropdownMetrics(h).frame();
    nvgRestore(vg);
    return width;
}

void dropdownField(NVGcontext* vg, const KSTUITheme& theme, float x, float y, float width, float h,
                   const char* label, KSTUIState state) {
    if (vg == nullptr || !(width > 0)) return;
    drawDropdown(vg, theme, x, y, width, h, label, state);
}

} // namespace quarnel::app::panels::kit
