/*
 * Draws buttons and dropdown fields into a Drawing, whose vg() context records the calls, then
 * checks the recorded fills, strokes and texts for geometry, colour and wording. A test takes a
 * theme from the drawing's context, calls the drawing function with it and reads the record back.
 * Expected glyph positions and text widths come from drawing or measuring the same text directly,
 * so they follow the font instead of being fixed numbers. The record keeps the drawing order, and
 * the dropdown tests rely on it: stroke 0 is the outline and stroke 1 the arrow.
 */
#include "panels/drawing_support.h"
#include "panels/kit.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace quarnel::app::panels {
namespace {

using platform::RecordedCall;
using platform::sameColour;
using testing::Drawing;

NVGcolor white(float a) {
    return nvgRGBAf(1, 1, 1, a);
}

// The corner radius of a recorded rounded rectangle: its top edge starts `radius` in from the left.
float cornerRadius(const RecordedCall& fill) {
    float firstOnTop = std::numeric_limits<float>::max();
    // Points on the top edge are found with a small tolerance, and the leftmost of them is where
    // the corner arc ends. With square corners that point lies at minX itself, so the result is 0.
    // A fill without a path makes at(0) throw.
    for (const auto& p : fill.paths.at(0)) {
        if (std::fabs(p.y - fill.bounds.minY) < 1e-3f) firstOnTop = std::min(firstOnTop, p.x);
    }
    return firstOnTop - fill.bounds.minX;
}

TEST(KitButton, CornerRadiusAndOutlineInset) {
    struct Case {
        float h;
        float radius;
        float expected;
    };
    // A radius of -1 asks for the default, which grows with the height: 22 gives 6 and 40 gives
    // 11. Zero is a real request for square corners, not another way to ask for the default.
    const Case cases[] = {{30, -1, 8}, {22, -1, 6}, {40, -1, 11}, {30, 3, 3}, {30, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "h " << c.h << " radius " << c.radius);
        Drawing d;
        const KSTUITheme theme = kit::theme(d.vg());
        // Hover is used because a Normal button that is neither selected nor on has no fill, and
        // cornerRadius needs one to measure.
        kst_ui_button(d.vg(), &theme, 10, 20, 100, c.h, c.radius, nullptr, KSTUIState::Hover, 0, 0, 1);
        ASSERT_EQ(d.fills().size(), 1u);
        const RecordedCall& fill = *d.fills()[0];
        EXPECT_NEAR(cornerRadius(fill), c.expected, 1e-3);
        // Inset by half the 1.5 outline so the stroke stays inside the box.
        EXPECT_NEAR(fill.bounds.minX, 10.75, 1e-3);
        // With h 30 the box ends at 50 and the fill at 49.25.
        EXPECT_NEAR(fill.bounds.maxY, 20 + c.h - 0.75, 1e-3);
        ASSERT_EQ(d.strokes().size(), 1u);
        EXPECT_FLOAT_EQ(d.strokes()[0]->strokeWidth, 1.5f);
    }
}

TEST(KitButton, FillOutlineAndLabelFollowTheState) {
    struct Case {
        const char* name;
        KSTUIState state;
        int selected, on, enabled;
        bool filled;
        NVGcolor fill;
        float outlineAlpha;
        NVGcolor label;
    };
    const NVGcolor ink = nvgRGB(20, 20, 22);
    // Selected or on wins over the hover and pressed shades and turns the label to dark ink, since
    // white text would not show on the nearly white fill. Being disabled wins over both, whether
    // it comes from enabled 0 or from the Disabled state: no fill, and outline and label at 0.35.
    const Case cases[] = {
        {"normal", KSTUIState::Normal, 0, 0, 1, false, {}, 0.8f, white(1)},
        {"hover", KSTUIState::Hover, 0, 0, 1, true, white(0.12f), 0.8f, white(1)},
        {"pressed", KSTUIState::Active, 0, 0, 1, true, white(0.26f), 0.8f, white(1)},
        {"selected", KSTUIState::Normal, 1, 0, 1, true, white(1), 0.8f, ink},
        {"on and pressed", KSTUIState::Active, 0, 1, 1, true, white(0.85f), 0.8f, ink},
        {"disabled and on is not lit", KSTUIState::Hover, 0, 1, 0, false, {}, 0.35f, white(0.35f)},
        {"disabled state and selected", KSTUIState::Disabled, 1, 0, 1, false, {}, 0.35f, white(0.35f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d;
        const KSTUITheme theme = kit::theme(d.vg());
        kst_ui_button(d.vg(), &theme, 0, 0, 80, 30, -1, "Sync", c.state, c.selected, c.on, c.enabled);
        // The count is checked for unfilled states too, so a button that records an invisible,
        // fully transparent fill also fails.
        ASSERT_EQ(d.fills().size(), c.filled ? 1u : 0u);
        if (c.filled) {
            EXPECT_TRUE(sameColour(d.fills()[0]->colour(), c.fill));
        }
        ASSERT_EQ(d.strokes().size(), 1u);
        EXPECT_TRUE(sameColour(d.strokes()[0]->colour(), white(c.outlineAlpha)));
        const RecordedCall* label = d.findText("Sync");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(sameColour(label->colour(), c.label));
    }
}

// Where the glyphs of `text` land when drawn directly in "sans" at `size`, centred at (x, y).
platform::RecordedBounds referenceGlyphs(const char* text, float size, float x, float y, int align) {
    // The bounds are returned by value, so they outlive the local Drawing that recorded them. If
    // no text was recorded, at(0) throws instead of handing back bounds that mean nothing.
    Drawing d;
    nvgFontFace(d.vg(), "sans");
    nvgFontSize(d.vg(), size);
    nvgTextAlign(d.vg(), align);
    nvgText(d.vg(), x, y, text, nullptr);
    return d.texts().at(0)->bounds;
}

TEST(KitButton, LabelSizeFollowsTheHeightAndSitsCentred) {
    struct Case {
        float h;
        float size;
    };
    // The heights sit on both sides of each step: among whole heights 38 is the least that gets
    // size 17, 28 the least for 15 and 22 the least for 12, while 21 drops to 11.
    const Case cases[] = {{40, 17}, {38, 17}, {37, 15}, {28, 15}, {27, 12}, {22, 12}, {21, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "h " << c.h);
        Drawing d;
        const KSTUITheme theme = kit::theme(d.vg());
        kst_ui_button(d.vg(), &theme, 100, 50, 120, c.h, -1, "Mix", KSTUIState::Normal, 0, 0, 1);
        const RecordedCall* label = d.findText("Mix");
        ASSERT_NE(label, nullptr);
        // The centre is 100 + 120 / 2 = 160 across and, for h 40, 50 + 20 + 0.5 = 70.5 down. The
        // half unit belongs to the expected placement.
        const auto expected =
            referenceGlyphs("Mix", c.size, 160, 50 + c.h / 2 + 0.5f, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
        // Comparing all four edges checks size and position together: a wrong font size changes
        // the extent even when the centre is right.
        EXPECT_FLOAT_EQ(label->bounds.minX, expected.minX);
        EXPECT_FLOAT_EQ(label->bounds.minY, expected.minY);
        EXPECT_FLOAT_EQ(label->bounds.maxX, expected.maxX);
        EXPECT_FLOAT_EQ(label->bounds.maxY, expected.maxY);
    }
}

TEST(KitButton, DrawsNoTextWithoutALabelOrFont) {
    {
        Drawing d;
        const KSTUITheme theme = kit::theme(d.vg());
        kst_ui_button(d.vg(), &theme, 0, 0, 80, 30, -1, nullptr, KSTUIState::Normal, 0, 0, 1);
        kst_ui_button(d.vg(), &theme, 0, 0, 80, 30, -1, "", KSTUIState::Normal, 0, 0, 1);
        EXPECT_TRUE(d.texts().empty());
        // A Normal button has no fill, so the two calls leave one outline each. The later count of
        // 2 calls builds on this: the null calls must add nothing to it.
        EXPECT_EQ(d.strokes().size(), 2u);
        kst_ui_button(d.vg(), nullptr, 0, 0, 80, 30, -1, "x", KSTUIState::Normal, 0, 0, 1);
        kst_ui_button(nullptr, &theme, 0, 0, 80, 30, -1, "x", KSTUIState::Normal, 0, 0, 1);
        EXPECT_EQ(d.calls().size(), 2u) << "a null context or theme draws nothing";
    }
    {
        Drawing noFonts(800, 600, false);
        const KSTUITheme theme = kit::theme(noFonts.vg());
        // Selected is set so that there is a fill to count.
        kst_ui_button(noFonts.vg(), &theme, 0, 0, 80, 30, -1, "Sync", KSTUIState::Normal, 1, 0, 1);
        EXPECT_TRUE(noFonts.texts().empty());
        EXPECT_EQ(noFonts.fills().size(), 1u) << "the shape is still drawn";
    }
}

TEST(KitDropdown, ReturnsOnlyTheWidthItsContentNeeds) {
    Drawing probe;
    auto advance = [&](const char* text, float size) {
        // The text's advance is rounded up to a whole unit before the paddings are added, and the
        // expected widths must do the same.
        return std::ceil(theme::measure(probe.vg(), text, size, false, 0));
    };
    struct Case {
        const char* name;
        float h;
        const char* label;
        float w;
        float expected;
    };
    // The width is padding, text, gap, arrow and padding: 10 + text + 8 + 9 + 10 at height 30, and
    // 8 + text + 8 + 7 + 8 at height 24. Without text the gap still counts, which gives 37 and 31.
    // When the sum exceeds the room, the room itself is returned, and a negative room gives 0.
    const Case cases[] = {
        {"short label, roomy", 30, "1/4", 500, advance("1/4", 15) + 10 + 8 + 9 + 10},
        {"small field", 24, "1/4", 500, advance("1/4", 12) + 8 + 8 + 7 + 8},
        {"tall field", 40, "Duck", 500, advance("Duck", 17) + 10 + 8 + 9 + 10},
        {"no label", 30, nullptr, 500, 37},
        {"empty label", 24, "", 500, 31},
        {"too long for the room", 30, "Restart on Play and more", 80, 80},
        {"no room at all", 30, "x", -5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Drawing d;
        const KSTUITheme theme = kit::theme(d.vg());
        EXPECT_FLOAT_EQ(kst_ui_dropdown(d.vg(), &theme, 20, 30, c.w, c.h, c.label, KSTUIState::Normal, 0),
                        c.expected);
    }
    Drawing d;
    const KSTUITheme theme = kit::theme(d.vg());
    EXPECT_EQ(kst_ui_dropdown(nullptr, &theme, 0, 0, 100, 30, "x", KSTUIState::Normal, 0), 0);
    EXPECT_EQ(kst_ui_dropdown(d.vg(), nullptr, 0, 0, 100, 30, "x", KSTUIState::Normal, 0), 0);
    EXPECT_TRUE(d.calls().empty());
}

TEST(KitDropdown, LongLabelEndsInAnEllipsisBeforeTheArrowWhichStaysVisible) {
    Drawing d;
    const KSTUITheme theme = kit::theme(d.vg());
    const float x = 20;
    const float w =
        kst_ui_dropdown(d.vg(), &theme, x, 30, 90, 30, "Restart on Play and more", KSTUIState::Normal, 0);
    ASSERT_FLOAT_EQ(w, 90);
    EXPECT_EQ(d.findText("Restart on Play and more"), nullptr) << "never shown cut without a mark";
    ASSERT_EQ(d.texts().size(), 1u);
    const RecordedCall* label = d.texts()[0];
    const std::string ellipsis = "\xE2\x80\xA6";
    // Some text must stand before the mark. This also keeps the unsigned subtraction on the next
    // line from wrapping round.
    ASSERT_GT(label->text.size(), ellipsis.size());
    EXPECT_EQ(label->text.substr(label->text.size() - ellipsis.size()), ellipsis) << label->text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(label->text.rfind("Rest", 0), 0u) << label->text;
    // 20 + 90 - 9 - 10 - 4 = 87: the arrow, the right padding and 4 units of clearance, taken off
    // the field's right edge at 110.
    const float clipRight = x + 90 - 9 - 10 - 4;
    EXPECT_LE(label->bounds.maxX, clipRight) << "the whole elided label shows before the arrow";

    // The chevron: centred at x + width - padding - arrow/2, stroked in the label colour at 0.8.
    ASSERT_EQ(d.strokes().size(), 2u);
    const RecordedCall& arrow = *d.strokes()[1];
    const float cx = x + 90 - 10 - 4.5f;
    EXPECT_NEAR((arrow.bounds.minX + arrow.bounds.maxX) * 0.5f, cx, 0.01);
    EXPECT_LT(arrow.bounds.maxX, x + 90 - 10 + 1);
    // The field's middle is 30 + 30 / 2 = 45, so the tip lies at 45 + 0.28 * 9 = 47.52. The 0.3
    // moves the probe just inside the stroke.
    EXPECT_TRUE(arrow.covers(cx, 45 + 0.28f * 9 - 0.3f)) << "the chevron's tip points down";
    EXPECT_TRUE(sameColour(arrow.colour(), white(0.8f)));
}

TEST(KitDropdown, LabelsAreElidedOnlyWhereTheyDoNotFit) {
    struct Case {
        const char* label;
        const char* room; // the field is as wide as this text needs (plus a unit); null: 500 wide
        const char* shown;
    };
    // The second case gives the label just its own room and must leave it whole. The last two
    // offer only what the shortened text needs.
    const Case cases[] = {
        {"Host Sync", nullptr, "Host Sync"},
        {"Host Sync", "Host Sync", "Host Sync"},
        {"MIDI Clock", "MIDI C\xE2\x80\xA6", "MIDI C\xE2\x80\xA6"},
        // Never ends in a space or a broken character (the en dash is three bytes).
        {"C-2 \xE2\x80\x93 B-2", "C-2\xE2\x80\xA6", "C-2\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        Drawing d;
        const KSTUITheme theme = kit::theme(d.vg());
        const float w = c.room ? kit::dropdownWidth(d.vg(), theme, 30, c.room) + 1 : 500;
        kst_ui_dropdown(d.vg(), &theme, 0, 0, w, 30, c.label, KSTUIState::Normal, 0);
        ASSERT_EQ(d.texts().size(), 1u) << c.label;
        EXPECT_EQ(d.texts()[0]->text, c.shown) << c.label << " in " << w;
        // A field of a fixed width elides the same way.
        Drawing fixed;
        // dropdownField keeps the width it is given, while kst_ui_dropdown shrinks to its content.
        // "Host Sync" in 500 therefore has an outline reaching 500 here, yet the shown text must
        // be the same in both.
        kit::dropdownField(fixed.vg(), theme, 0, 0, w, 30, c.label, KSTUIState::Normal);
        ASSERT_EQ(fixed.texts().size(), 1u);
        EXPECT_EQ(fixed.texts()[0]->text, d.texts()[0]->text);
        EXPECT_NEAR(fixed.strokes()[0]->bounds.maxX, w, 0.01f) << "as wide as asked";
    }
}

TEST(KitDropdown, StatesShadeTheFieldAndDimTheLabel) {
    struct Case {
        KSTUIState state;
        float fillAlpha; // 0: no fill
        float outlineAlpha;
        float labelAlpha;
    };
    const Case cases[] = {{KSTUIState::Normal, 0, 0.8f, 1},
                          {KSTUIState::Hover, 0.12f, 0.8f, 1},
                          {KSTUIState::Active, 0.26f, 0.8f, 1},
                          {KSTUIState::Disabled, 0, 0.35f, 0.35f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        Drawing d;
        const KSTUITheme theme = kit::theme(d.vg());
        const float w = kst_ui_dropdown(d.vg(), &theme, 0, 0, 300, 30, "Duck", c.state, 0);
        ASSERT_EQ(d.fills().size(), c.fillAlpha > 0 ? 1u : 0u);
        if (c.fillAlpha > 0) {
            EXPECT_TRUE(sameColour(d.fills()[0]->colour(), white(c.fillAlpha)));
            EXPECT_NEAR(cornerRadius(*d.fills()[0]), 8, 1e-3);
            // Measured against the returned width, not the 300 offered, so the drawn field and the
            // reported width must agree.
            EXPECT_NEAR(d.fills()[0]->bounds.maxX, w - 0.75f, 1e-3);
        }
        ASSERT_EQ(d.strokes().size(), 2u);
        EXPECT_TRUE(sameColour(d.strokes()[0]->colour(), white(c.outlineAlpha)));
        // The arrow takes the label's alpha times 0.8, so a disabled field has it at 0.35 * 0.8 =
        // 0.28.
        EXPECT_TRUE(sameColour(d.strokes()[1]->colour(), white(c.labelAlpha * 0.8f)));
        const RecordedCall* label = d.findText("Duck");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(sameColour(label->colour(), white(c.labelAlpha)));
        // At height 30 the label has size 15, starts after the left padding of 10 and is centred
        // on 30 / 2 + 0.5 = 15.5.
        const auto expected = referenceGlyphs("Duck", 15, 10, 15.5f, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        EXPECT_FLOAT_EQ(label->bounds.minX, expected.minX);
        EXPECT_FLOAT_EQ(label->bounds.minY, expected.minY);
    }
}

} // namespace
} // namespace quarnel::app::panels
