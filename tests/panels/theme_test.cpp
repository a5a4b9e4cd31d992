/*
 * Swaps the process-wide palette and checks the colours and font handles of the theme built from
 * it, then draws text through a recording Drawing and inspects the runs it kept. The fold tests
 * draw the same string with and without a band set in the theme's fold globals and compare the
 * shift, so the font's own offsets cancel out. Palette and fold edges are both global state, so
 * they have to be set before the call that reads them.
 */
#include "panels/drawing_support.h"
#include "panels/palette.h"
#include "panels/theme.h"

#include <cmath>
#include <gtest/gtest.h>

namespace quarnel::app::panels {
namespace {

using platform::sameColour;
using testing::Drawing;

// Restores the process-wide palette, which other panels of the test binary share.
struct PaletteGuard {
    // Keeps the pointer, not a copy of the palette. currentPalette() returns a reference to the
    // global itself, which is why the tests can assign to it.
    const quarneltheme::Palette* saved = quarneltheme::currentPalette();
    ~PaletteGuard() { quarneltheme::currentPalette() = saved; }
};

// The expected colours are written out as numbers, not read from the palette, so that an edit to a
// palette shows up as a failure.
struct PaletteCase {
    const char* name;
    const quarneltheme::Palette* palette;
    NVGcolor top, bottom, surface, accent;
};

TEST(Theme, IsBuiltFromTheCurrentPalette) {
    const PaletteCase cases[] = {
        {"default", &quarneltheme::palette, nvgRGB(24, 33, 56), nvgRGB(8, 12, 22), nvgRGB(4, 7, 14),
         nvgRGB(212, 178, 118)},
        {"shaper", &shapertheme::palette, nvgRGB(40, 29, 62), nvgRGB(13, 9, 23), nvgRGB(7, 5, 13),
         nvgRGB(192, 168, 232)},
    };
    PaletteGuard guard;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quarneltheme::currentPalette() = c.palette;
        // Colours need no drawing context, and the palette is read at this call, so it must
        // already be switched.
        const KSTUITheme t = kit::theme(nullptr);
        EXPECT_TRUE(sameColour(t.backdropTop, c.top));
        EXPECT_TRUE(sameColour(t.backdropBottom, c.bottom));
        EXPECT_TRUE(sameColour(t.surface, c.surface));
        EXPECT_TRUE(sameColour(t.accent, c.accent));
        EXPECT_TRUE(sameColour(t.foreground, nvgRGB(255, 255, 255)));
        EXPECT_TRUE(sameColour(t.ink, nvgRGB(20, 20, 22)));
        EXPECT_TRUE(sameColour(t.capFill, nvgRGBA(0, 0, 0, 0))) << "no cap colour in either palette";
        EXPECT_TRUE(sameColour(t.capFillAlt, t.capFill));
        EXPECT_TRUE(sameColour(t.valueText, c.accent)) << "no value colour: the accent stands in";

        // Results lie between 0 and 1 (a red of 24 becomes 24 / 255, about 0.094), so -1 exposes a
        // channel that was never written.
        float top[3] = {-1, -1, -1};
        float bottom[3] = {-1, -1, -1};
        QNPanelBackgroundColors(top, bottom);
        EXPECT_FLOAT_EQ(top[0], c.top.r);
        EXPECT_FLOAT_EQ(top[2], c.top.b);
        EXPECT_FLOAT_EQ(bottom[1], c.bottom.g);
        QNPanelBackgroundColors(nullptr, bottom); // a null side is skipped, not written
    }
    // Compares addresses: the default accent must give the shared palette object itself, not an
    // equal copy.
    EXPECT_EQ(&quarneltheme::paletteFor(quarneltheme::Accent::Default), &quarneltheme::palette);
}

TEST(Theme, OptionalPaletteColoursAreUsedWhenSet) {
    PaletteGuard guard;
    quarneltheme::Palette custom = quarneltheme::palette;
    // Three different numbers for each colour, so that swapped channels would be noticed.
    custom.capColour[0] = 1;
    custom.capColour[1] = 2;
    custom.capColour[2] = 3;
    custom.valueColour[0] = 9;
    custom.valueColour[1] = 8;
    custom.valueColour[2] = 7;
    // The global now points at a local of this test; the guard has to put the old palette back
    // before another test reads it.
    quarneltheme::currentPalette() = &custom;
    const KSTUITheme t = kit::theme(nullptr);
    EXPECT_TRUE(sameColour(t.capFill, nvgRGB(1, 2, 3)));
    EXPECT_TRUE(sameColour(t.capFillAlt, nvgRGB(1, 2, 3)));
    EXPECT_TRUE(sameColour(t.valueText, nvgRGB(9, 8, 7)));
}

TEST(Theme, FontHandlesFollowWhatIsLoaded) {
    {
        // The false leaves the context without fonts, and -1 is NanoVG's handle for a font it
        // cannot find.
        Drawing none(100, 100, false);
        const KSTUITheme t = kit::theme(none.vg());
        EXPECT_EQ(t.fontRegular, -1);
        EXPECT_EQ(t.fontLabel, -1);
        EXPECT_EQ(t.fontBold, -1);
    }
    {
        Drawing regularOnly(100, 100, false);
        const int sans = nvgCreateFont(regularOnly.vg(), "sans", platform::kTestFontRegular);
        ASSERT_GE(sans, 0);
        const KSTUITheme t = kit::theme(regularOnly.vg());
        EXPECT_EQ(t.fontRegular, sans);
        EXPECT_EQ(t.fontLabel, sans);
        EXPECT_EQ(t.fontBold, sans) << "without sans-bold the bold face falls back to sans";
    }
    {
        Drawing both;
        const KSTUITheme t = kit::theme(both.vg());
        EXPECT_EQ(t.fontRegular, nvgFindFont(both.vg(), "sans"));
        EXPECT_EQ(t.fontBold, nvgFindFont(both.vg(), "sans-bold"));
        // Shows that the fallback to sans applies only while sans-bold is missing.
        EXPECT_NE(t.fontBold, t.fontRegular);
    }
}

// Finds the font size at which a line of text spans `span` units in the current space.
float sizeForLineHeight(NVGcontext* vg, float span) {
    nvgFontFace(vg, "sans");
    nvgFontSize(vg, 100);
    nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
    float b[4];
    nvgTextBounds(vg, 0, 0, "Hg", nullptr, b);
    // NanoVG reports the height of the font's line here, whatever the glyphs. Height grows in
    // proportion to size: if the line is 116 high at size 100, a span of 12 needs 100 * 12 / 116,
    // about 10.3.
    return 100 * span / (b[3] - b[1]);
}

struct FoldCase {
    const char* name;
    float scale; // the renderer transform: y' = scale * y + offset
    float offset;
    float top; // the text's line top in renderer space, before and after the move
    float expectedTop;
};

// The side is chosen by the middle of the line. A top of 120 puts the middle at 126, below the
// band's middle of 120, so the line moves down to 140. A top of 104 puts it at 110, so the line
// moves up until its bottom is at 100, which gives a top of 88.
TEST(ThemeText, MovesClearOfTheHorizontalFoldBand) {
    // The band runs from 100 to 140 in renderer space; every line is 12 renderer units high.
    const FoldCase cases[] = {
        {"lower half moves down to start at the band's bottom", 1, 0, 120, 140},
        {"upper half moves up to end at the band's top", 1, 0, 104, 88},
        {"just inside the bottom edge", 1, 0, 139, 140},
        {"overlapping the top edge", 1, 0, 90, 88},
        {"clear above stays", 1, 0, 60, 60},
        {"touching the band stays", 1, 0, 140, 140},
        {"scaled and offset content maps into renderer space", 2, 20, 120, 140},
        {"scaled content moving up", 2, 20, 104, 88},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawAt = [&](bool band) {
            Drawing d;
            // Translate before scale gives y' = scale * y + offset; the other order would scale
            // the offset as well.
            nvgTranslate(d.vg(), 0, c.offset);
            nvgScale(d.vg(), c.scale, c.scale);
            // Divided by the scale so that the line is 12 high after the transform: at scale 2 it
            // is 6 in local units.
            const float size = sizeForLineHeight(d.vg(), 12 / c.scale);
            theme::gFoldTop = band ? 100 : 0;
            theme::gFoldBottom = band ? 140 : 0;
            // Undoes the transform: for a top of 120 with scale 2 and offset 20, y is 50, and 2 *
            // 50 + 20 is 120 again.
            const float y = (c.top - c.offset) / c.scale;
            theme::text(d.vg(), "Hg", 50, y, size, false, nvgRGB(255, 255, 255),
                        NVG_ALIGN_LEFT | NVG_ALIGN_TOP, 0);
            const auto* run = d.findText("Hg");
            // NAN stands for a string that was not drawn. It stops the test for the plain drawing
            // and fails the EXPECT_NEAR for the moved one.
            return run != nullptr ? run->bounds.minY : NAN;
        };
        const float plain = drawAt(false);
        const float moved = drawAt(true);
        ASSERT_FALSE(std::isnan(plain));
        // Glyphs snap to whole device units, so a move may land one unit short.
        EXPECT_NEAR(moved - plain, c.expectedTop - c.top, 1.01f);
    }
}

TEST(ThemeText, MovesClearOfTheVerticalFoldBand) {
    Drawing probe;
    const float width = theme::measure(probe.vg(), "WW", 20, false, 0);
    // The cases are placed by this width, so a string measured as nothing would make them
    // meaningless.
    ASSERT_GT(width, 10);
    struct Case {
        const char* name;
        float left;
        float expectedLeft;
    };
    // The band runs from 300 to 340; its middle is 320.
    const Case cases[] = {
        {"left of the middle moves left to end at 300", 319 - width / 2, 300 - width},
        {"right of the middle moves right to start at 340", 321 - width / 2, 340},
        {"clear of the band stays", 340, 340},
    };
    // With a width of 40, the first case starts at 299 with its middle at 319 and must move to
    // 260; the second starts at 301 with its middle at 321 and must move to 340.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto drawAt = [&](bool band) {
            Drawing d;
            theme::gFoldLeft = band ? 300 : 0;
            theme::gFoldRight = band ? 340 : 0;
            theme::text(d.vg(), "WW", c.left, 200, 20, false, nvgRGB(255, 255, 255),
                        NVG_ALIGN_LEFT | NVG_ALIGN_TOP, 0);
            return d.findText("WW")->bounds.minX;
        };
        EXPECT_NEAR(drawAt(true) - drawAt(false), c.expectedLeft - c.left, 1.01f);
    }
}

TEST(ThemeText, DrawsInTheNamedFaceAndColourAndResetsLetterSpacing) {
    Drawing d;
    theme::text(d.vg(), "Bold", 10, 10, 14, true, nvgRGBA(1, 2, 3, 200), NVG_ALIGN_LEFT | NVG_ALIGN_TOP, 3);
    theme::text(d.vg(), "", 10, 10, 14, false, nvgRGB(1, 2, 3), NVG_ALIGN_LEFT, 0);
    theme::text(d.vg(), nullptr, 10, 10, 14, false, nvgRGB(1, 2, 3), NVG_ALIGN_LEFT, 0);
    theme::text(nullptr, "x", 10, 10, 14, false, nvgRGB(1, 2, 3), NVG_ALIGN_LEFT, 0);
    ASSERT_EQ(d.texts().size(), 1u) << "empty and null strings draw nothing";
    EXPECT_TRUE(sameColour(d.texts()[0]->colour(), nvgRGBA(1, 2, 3, 200)));

    // Whatever the caller draws next starts without the spacing theme::text used.
    nvgFontFace(d.vg(), "sans");
    nvgFontSize(d.vg(), 14);
    // Letter spacing is deliberately not set before this measurement: a leftover 3 from the first
    // call would make it wider than the one taken after the explicit reset.
    const float after = nvgTextBounds(d.vg(), 0, 0, "spacing", nullptr, nullptr);
    nvgTextLetterSpacing(d.vg(), 0);
    EXPECT_FLOAT_EQ(after, nvgTextBounds(d.vg(), 0, 0, "spacing", nullptr, nullptr));
}

TEST(ThemeText, AStringInAFaceThatIsNotLoadedNamesNoRun) {
    Drawing d(800, 600, false);
    ASSERT_GE(nvgCreateFont(d.vg(), "sans", platform::kTestFontRegular), 0);
    theme::text(d.vg(), "bold", 10, 10, 14, true, nvgRGB(255, 255, 255), NVG_ALIGN_LEFT, 0);
    nvgFontFace(d.vg(), "sans");
    nvgText(d.vg(), 10, 40, "plain", nullptr);
    ASSERT_EQ(d.texts().size(), 1u);
    // The bold string drew nothing, so the one run is the direct nvgText call. It must stay
    // unnamed: the string that was not drawn may not be attached to the next run.
    EXPECT_TRUE(d.texts()[0]->text.empty());
}

TEST(ThemeMeasure, GivesTheAdvanceInTheFaceAndSize) {
    Drawing d;
    const float regular = theme::measure(d.vg(), "Undula", 12, false, 0);
    EXPECT_GT(regular, 20);
    EXPECT_GT(theme::measure(d.vg(), "Undula", 12, true, 0), regular) << "bold is wider";
    // The string has six glyphs, so 6.0 allows one unit of rounding for each.
    EXPECT_NEAR(theme::measure(d.vg(), "Undula", 24, false, 0), 2 * regular, 6.0)
        << "glyph advances round to whole units";
    // Six letters at 2 units would add about 12; asking for more than 8 leaves room for rounding
    // and for the last letter.
    EXPECT_GT(theme::measure(d.vg(), "Undula", 12, false, 2), regular + 8) << "spacing widens the advance";
    EXPECT_FLOAT_EQ(theme::measure(d.vg(), "Undula", 12, false, 0), regular) << "spacing was reset";
    EXPECT_EQ(theme::measure(d.vg(), "", 12, false, 0), 0);
    EXPECT_EQ(theme::measure(d.vg(), nullptr, 12, false, 0), 0);
    EXPECT_EQ(theme::measure(nullptr, "Undula", 12, false, 0), 0);

    Drawing noFonts(100, 100, false);
    EXPECT_EQ(theme::measure(noFonts.vg(), "Undula", 12, false, 0), 0);
}

} // namespace
} // namespace quarnel::app::panels
