/*
 * Checks which face ends up behind "sans" and "sans-bold" after loadEditorFonts, for machines with
 * different fonts installed. A registered name does not tell where its face came from, so each
 * source gets a face that draws differently, and the tests compare the width of one sample string
 * with a reference width measured for the expected source. A fake service plays the system's
 * fonts, except in the test that loads those of the machine itself.
 */
#include "font_fakes.h"
#include "platform/fonts/editor_fonts.h"
#include "platform/fonts/font_loading.h"
#include "platform/nanovg/record/recording_canvas.h"

#include <gtest/gtest.h>
#include <new>

namespace quarnel::platform::fonts {
namespace {

using testing::dejaVuAs;
using testing::FakeFace;
using testing::FakeService;

// The sources are told apart by the width of this string alone, so it has to come out different in
// each face.
const char* const kSample = "Undula 0.5 dB Pump";

float width(RecordingCanvas& canvas, const char* font) {
    canvas.beginFrame(800, 200);
    nvgFontFace(canvas.vg(), font);
    // A large size keeps the rounding of glyph advances small beside the differences between
    // faces.
    nvgFontSize(canvas.vg(), 100);
    const float w = nvgTextBounds(canvas.vg(), 0, 0, kSample, nullptr, nullptr);
    canvas.endFrame();
    return w;
}

// Where a registered name's face came from: the fake faces below all draw differently.
enum class Source { AvenirRegular, AvenirDemiBold, UiRegular, UiSemibold, DejaVuSans, DejaVuSansBold };

// DejaVu files under borrowed family names: serif for Avenir Next, monospaced for the UI font.
// Neither can be mistaken for DejaVu Sans, the last resort.
struct Faces {
    std::shared_ptr<FakeFace> avenirRegular = dejaVuAs("DejaVuSerif.ttf", "Avenir Next");
    std::shared_ptr<FakeFace> avenirDemiBold = dejaVuAs("DejaVuSerif-Bold.ttf", "Avenir Next");
    std::shared_ptr<FakeFace> uiRegular = dejaVuAs("DejaVuSansMono.ttf", "UI Sans");
    std::shared_ptr<FakeFace> uiSemibold = dejaVuAs("DejaVuSansMono-Bold.ttf", "UI Sans");
};

// The width each source draws the sample with, measured in a context of its own.
float referenceWidth(Source source) {
    RecordingCanvas canvas;
    FakeService service;
    Faces faces;
    int id = -1;
    switch (source) {
    case Source::AvenirRegular:
        id = loadFace(canvas.vg(), "ref", service, *faces.avenirRegular);
        break;
    case Source::AvenirDemiBold:
        id = loadFace(canvas.vg(), "ref", service, *faces.avenirDemiBold);
        break;
    case Source::UiRegular:
        id = loadFace(canvas.vg(), "ref", service, *faces.uiRegular);
        break;
    case Source::UiSemibold:
        id = loadFace(canvas.vg(), "ref", service, *faces.uiSemibold);
        break;
    case Source::DejaVuSans:
        // The last resort is a file that NanoVG opens by its path, so no service is involved.
        id = nvgCreateFont(canvas.vg(), "ref", kDejaVuSansPath);
        break;
    case Source::DejaVuSansBold:
        id = nvgCreateFont(canvas.vg(), "ref", kDejaVuSansBoldPath);
        break;
    }
    // Reports a reference face that did not load here, where it would otherwise look like a wrong
    // choice of font.
    EXPECT_GE(id, 0);
    return width(canvas, "ref");
}

// The four flags say which faces the system has; the two sources say what each name must then use.
struct EditorFontsCase {
    const char* name;
    bool avenirRegular;
    bool avenirDemiBold;
    bool uiRegular;
    bool uiSemibold;
    Source sans;
    Source sansBold;
};

class EditorFontsTest : public ::testing::TestWithParam<EditorFontsCase> {};

// The two names are settled separately, each trying Avenir Next, then the UI font, then DejaVu.
// Without Avenir's demi-bold, sans stays Avenir while sans-bold takes the UI semibold; without a
// UI semibold, sans-bold goes to DejaVu Sans Bold and not to the UI regular.
TEST_P(EditorFontsTest, BothNamesComeFromTheBestFaceThereIs) {
    const EditorFontsCase c = GetParam();
    Faces faces;
    FakeService service;
    if (c.avenirRegular) service.installed[{"Avenir Next", FontWeight::Regular}] = faces.avenirRegular;
    // Avenir's demi-bold is requested as FontWeight::Semibold; a request under another weight
    // would miss this entry.
    if (c.avenirDemiBold) service.installed[{"Avenir Next", FontWeight::Semibold}] = faces.avenirDemiBold;
    if (c.uiRegular) service.ui[FontWeight::Regular] = faces.uiRegular;
    if (c.uiSemibold) service.ui[FontWeight::Semibold] = faces.uiSemibold;

    RecordingCanvas canvas;
    ASSERT_TRUE(loadEditorFonts(canvas.vg(), service));
    EXPECT_FLOAT_EQ(width(canvas, "sans"), referenceWidth(c.sans));
    EXPECT_FLOAT_EQ(width(canvas, "sans-bold"), referenceWidth(c.sansBold));
    // The fallback name depends on the UI regular face alone, so it is registered even where sans
    // itself is Avenir Next.
    EXPECT_EQ(nvgFindFont(canvas.vg(), kSystemFallbackName) >= 0, c.uiRegular);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Systems, EditorFontsTest,
                         ::testing::Values(EditorFontsCase{"Avenir", true, true, true, true,
                                                           Source::AvenirRegular, Source::AvenirDemiBold},
                                           EditorFontsCase{"AvenirWithoutDemiBold", true, false, true, true,
                                                           Source::AvenirRegular, Source::UiSemibold},
                                           EditorFontsCase{"UiSans", false, false, true, true,
                                                           Source::UiRegular, Source::UiSemibold},
                                           EditorFontsCase{"UiRegularOnly", false, false, true, false,
                                                           Source::UiRegular, Source::DejaVuSansBold},
                                           EditorFontsCase{"Nothing", false, false, false, false,
                                                           Source::DejaVuSans, Source::DejaVuSansBold}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EditorFonts, AsksForAvenirNextRegularAndDemiBold) {
    FakeService service;
    RecordingCanvas canvas;
    ASSERT_TRUE(loadEditorFonts(canvas.vg(), service));
    using Request = std::pair<std::string, FontWeight>;
    // Nothing is installed, so this also shows that the demi-bold is still asked for after the
    // regular face was not found.
    EXPECT_EQ(service.findRequests, (std::vector<Request>{{"Avenir Next", FontWeight::Regular},
                                                          {"Avenir Next", FontWeight::Semibold}}));
}

TEST(EditorFonts, UnreadableSystemFacesStillLeaveBothNames) {
    // Faces that list no tables and have no file: nothing the renderer can take.
    FakeService service;
    service.installed[{"Avenir Next", FontWeight::Regular}] = std::make_shared<FakeFace>();
    service.ui[FontWeight::Regular] = std::make_shared<FakeFace>();
    service.ui[FontWeight::Semibold] = std::make_shared<FakeFace>();
    RecordingCanvas canvas;
    // A face that is found but cannot be loaded counts as missing, so the choice moves on, here
    // down to the DejaVu files.
    EXPECT_TRUE(loadEditorFonts(canvas.vg(), service));
    EXPECT_FLOAT_EQ(width(canvas, "sans"), referenceWidth(Source::DejaVuSans));
    EXPECT_FLOAT_EQ(width(canvas, "sans-bold"), referenceWidth(Source::DejaVuSansBold));
}

TEST(EditorFonts, ServiceRunningOutOfMemoryStillLeavesBothNames) {
    class Throwing final : public FontService {
    public:
        // Every call throws, so whichever one is made first, the exception must stay inside
        // loadEditorFonts and the DejaVu files must still be tried.
        std::unique_ptr<FontFace> findFace(std::string_view, FontWeight) override { throw std::bad_alloc(); }
        std::unique_ptr<FontFace> uiFace(FontWeight) override { throw std::bad_alloc(); }
        std::optional<LineMetrics> uiLineMetrics() override { throw std::bad_alloc(); }
    };
    Throwing service;
    RecordingCanvas canvas;
    EXPECT_TRUE(loadEditorFonts(canvas.vg(), service));
    EXPECT_FLOAT_EQ(width(canvas, "sans"), referenceWidth(Source::DejaVuSans));
    EXPECT_FLOAT_EQ(width(canvas, "sans-bold"), referenceWidth(Source::DejaVuSansBold));
}

TEST(EditorFonts, SecondCallKeepsTheNamesItFound) {
    Faces faces;
    FakeService service;
    service.ui[FontWeight::Regular] = faces.uiRegular;
    service.ui[FontWeight::Semibold] = faces.uiSemibold;
    RecordingCanvas canvas;
    ASSERT_TRUE(loadEditorFonts(canvas.vg(), service));
    const int sans = nvgFindFont(canvas.vg(), "sans");
    // NanoVG returns the first font registered under a name, so an equal handle would not reveal a
    // second copy. The unchanged read count shows that the face was not loaded again.
    const int reads = faces.uiRegular->reads;
    ASSERT_TRUE(loadEditorFonts(canvas.vg(), service));
    EXPECT_EQ(nvgFindFont(canvas.vg(), "sans"), sans);
    EXPECT_EQ(faces.uiRegular->reads, reads);
}

// Without a service argument the machine's own fonts are used, so the checks hold no exact widths,
// only that both names draw and bold is wider.
TEST(EditorFonts, SystemFontsLoadOnThisMachine) {
    RecordingCanvas canvas;
    ASSERT_TRUE(loadEditorFonts(canvas.vg()));
    EXPECT_GE(nvgFindFont(canvas.vg(), kSystemFallbackName), 0) << "fontconfig found no UI sans";
    EXPECT_GT(width(canvas, "sans"), 0);
    EXPECT_GT(width(canvas, "sans-bold"), width(canvas, "sans")) << "the bold face draws wider";
}

// Both overloads must return false before any font is registered, since even the DejaVu fallback
// needs a context.
TEST(EditorFonts, NullContextIsRefused) {
    FakeService service;
    EXPECT_FALSE(loadEditorFonts(nullptr, service));
    EXPECT_FALSE(loadEditorFonts(nullptr));
}

} // namespace
} // namespace quarnel::platform::fonts
