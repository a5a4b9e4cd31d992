#include "platform/fonts/fontconfig_service.h"
#include "platform/fonts/sfnt.h"

#include <algorithm>
#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace quarnel::platform::fonts {
namespace {

bool hasTag(const FontFace& face, std::uint32_t tag) {
    const auto tags = face.tableTags();
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

TEST(FontconfigService, FindsTheDesktopsUiSans) {
    const auto service = makeSystemFontService();
    const auto regular = service->uiFace(FontWeight::Regular);
    ASSERT_NE(regular, nullptr);
    EXPECT_FALSE(regular->familyName().empty());
    EXPECT_FALSE(regular->postScriptName().empty());
    EXPECT_TRUE(std::filesystem::exists(regular->filePath())) << regular->filePath();
    EXPECT_TRUE(hasTag(*regular, sfntTag("head")));
    EXPECT_TRUE(hasTag(*regular, sfntTag("glyf")) || hasTag(*regular, sfntTag("CFF ")));
    const auto head = regular->copyTable(sfntTag("head"));
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ(head->size(), 54u);

    const auto semibold = service->uiFace(FontWeight::Semibold);
    ASSERT_NE(semibold, nullptr);
    EXPECT_EQ(semibold->familyName(), regular->familyName());
    EXPECT_NE(semibold->postScriptName(), regular->postScriptName()) << "a bolder face of the same family";
}

TEST(FontconfigService, FindsOnlyTheFamilyAskedFor) {
    const auto service = makeSystemFontService();
    const auto bold = service->findFace("DejaVu Sans", FontWeight::Bold);
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->postScriptName(), "DejaVuSans-Bold");
    EXPECT_EQ(bold->faceIndex(), 0);
    EXPECT_EQ(service->findFace("dejavu sans", FontWeight::Regular)->postScriptName(), "DejaVuSans");
    EXPECT_EQ(service->findFace("No Such Family Undula", FontWeight::Regular), nullptr);
    // DejaVu Sans has no semibold: an exact request finds nothing rather than the bold face.
    EXPECT_EQ(service->findFace("DejaVu Sans", FontWeight::Semibold), nullptr);
    if (auto avenir = service->findFace("Avenir Next", FontWeight::Regular)) {
        EXPECT_EQ(avenir->familyName(), "Avenir Next");
    }
}

TEST(FontconfigService, TablesReadAsStoredAndUnknownTagsReadNothing) {
    const auto service = makeSystemFontService();
    const auto face = service->findFace("DejaVu Sans", FontWeight::Regular);
    ASSERT_NE(face, nullptr);
    const auto head = face->copyTable(sfntTag("head"));
    ASSERT_TRUE(head.has_value());
    EXPECT_EQ((*head)[12], 0x5F); // the magic number 0x5F0F3CF5
    EXPECT_EQ((*head)[15], 0xF5);
    EXPECT_FALSE(face->copyTable(sfntTag("zzzz")).has_value());
    EXPECT_FALSE(face->copyTable(0).has_value());
}

TEST(FontconfigService, UiLineMetricsArePerPoint) {
    const auto service = makeSystemFontService();
    const auto metrics = service->uiLineMetrics();
    ASSERT_TRUE(metrics.has_value());
    EXPECT_GT(metrics->ascent, 0.5);
    EXPECT_LT(metrics->ascent, 1.5);
    EXPECT_GT(metrics->descent, 0.05);
    EXPECT_LT(metrics->descent, 0.6);
    EXPECT_GE(metrics->leading, 0);
    EXPECT_LT(metrics->leading, 0.5);
}

TEST(FontconfigService, FacesOutliveTheirService) {
    std::unique_ptr<FontFace> face;
    {
        const auto service = makeSystemFontService();
        face = service->uiFace(FontWeight::Regular);
    }
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->tableTags().empty());
}

} // namespace
} // namespace quarnel::platform::fonts

namespace {

// fontconfig keeps its configuration for the life of the process (a plug-in must never end it: the host
// may use it too). This test process owns fontconfig, so it lets it go at exit and the leak checker sees
// only what the tests themselves leave behind.
class FontconfigRelease final : public ::testing::Environment {
public:
    void TearDown() override { FcFini(); }
};

const auto* const kRelease = ::testing::AddGlobalTestEnvironment(new FontconfigRelease);

} // namespace
