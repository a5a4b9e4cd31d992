/*
 * Loads faces into a NanoVG context over a recording back end and judges them by what the renderer
 * then measures. A face's tables are assembled in memory and registered under a name; when that
 * yields no usable font, the face's own file is opened instead. loadFace stops there, while
 * loadFont also provides the system's UI face as a fallback for characters the font lacks. The
 * yardstick is often the same DejaVu file registered by path, since equal text widths show that
 * the same advances reached the renderer.
 */
#include "font_fakes.h"
#include "platform/fonts/font_loading.h"
#include "platform/fonts/fontconfig_service.h"
#include "platform/fonts/sfnt.h"
#include "platform/nanovg/record/recording_canvas.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <unistd.h>

namespace quarnel::platform::fonts {
namespace {

using testing::dejaVuAs;
using testing::FakeFace;
using testing::FakeService;
using testing::kDejaVuDir;

const char* const kSample = "Undula 0.5 dB Pump";

// A renderer context (recording back end) and text measurements in it.
class FontFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(canvas.vg(), nullptr); }

    NVGcontext* vg() { return canvas.vg(); }

    // Returns the advance of the text at size 100, not the width of its ink. NanoVG measures 0 for
    // a font name it does not know, so a positive result also shows that the font is registered.
    float width(const char* font, const char* text = kSample) {
        canvas.beginFrame(800, 200);
        nvgFontFace(vg(), font);
        nvgFontSize(vg(), 100);
        const float w = nvgTextBounds(vg(), 0, 0, text, nullptr, nullptr);
        canvas.endFrame();
        return w;
    }

    float ascenderPerSize(const char* font) {
        canvas.beginFrame(800, 200);
        nvgFontFace(vg(), font);
        nvgFontSize(vg(), 100);
        float ascender = 0, descender = 0, lineh = 0;
        nvgTextMetrics(vg(), &ascender, &descender, &lineh);
        canvas.endFrame();
        return ascender / 100;
    }

    // The width of `text` in a DejaVu file registered by path under its own name.
    float fileWidth(const std::string& file, const char* text = kSample) {
        const std::string name = "file:" + file;
        if (nvgFindFont(vg(), name.c_str()) < 0) {
            EXPECT_GE(nvgCreateFont(vg(), name.c_str(), (kDejaVuDir + file).c_str()), 0) << file;
        }
        return width(name.c_str(), text);
    }

    // Googletest builds a new fixture object for each test, and the canvas with it. The tests that
    // count fallback requests rely on starting with no fonts registered.
    RecordingCanvas canvas;
};

// Owns one FreeType library for a scope. Closing the library also destroys the faces still open in
// it, so a test that stops at a failed assertion releases them too.
class FreeTypeLibrary {
public:
    FreeTypeLibrary() { EXPECT_EQ(FT_Init_FreeType(&library), 0); }
    ~FreeTypeLibrary() { FT_Done_FreeType(library); }
    FT_Library library = nullptr;
};

using RealFaceTest = FontFixture;

TEST_F(RealFaceTest, AssembledDejaVuOpensInFreeTypeAndDrawsLikeItsFile) {
    const auto service = makeSystemFontService();
    const auto face = service->findFace("DejaVu Sans", FontWeight::Regular);
    ASSERT_NE(face, nullptr) << "fonts-dejavu-core is a build dependency";
    const std::vector<std::uint8_t> bytes = sfntData(*face, SystemMatch{});
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(testing::be32(bytes, 0), 0x00010000u);

    // Every table of the file, byte for byte.
    const std::vector<Table> original = testing::readTables(face->filePath());
    const auto directory = testing::readDirectory(bytes);
    ASSERT_EQ(directory.records.size(), original.size());
    for (const Table& t : original) {
        bool found = false;
        for (const auto& r : directory.records)
            if (r.tag == t.tag) found = testing::tableBytes(bytes, r) == t.data;
        EXPECT_TRUE(found) << std::hex << t.tag;
    }

    FreeTypeLibrary ft;
    FT_Face fromMemory = nullptr;
    FT_Face fromFile = nullptr;
    // FreeType reads a memory face from the caller's buffer without copying it, so bytes must
    // outlive the face. It is declared before ft and is therefore destroyed after the library.
    ASSERT_EQ(FT_New_Memory_Face(ft.library, bytes.data(), FT_Long(bytes.size()), 0, &fromMemory), 0);
    ASSERT_EQ(FT_New_Face(ft.library, face->filePath().c_str(), 0, &fromFile), 0);
    EXPECT_EQ(fromMemory->num_glyphs, fromFile->num_glyphs);
    EXPECT_STREQ(FT_Get_Postscript_Name(fromMemory), "DejaVuSans");
    EXPECT_EQ(FT_Load_Char(fromMemory, 'g', FT_LOAD_NO_SCALE), 0);
    FT_Done_Face(fromMemory);
    FT_Done_Face(fromFile);

    // The final argument 1 below gives the block to NanoVG, which releases it with free. A
    // vector's storage cannot be handed over that way, so the bytes are copied into a malloc
    // block.
    auto* block = static_cast<unsigned char*>(std::malloc(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    ASSERT_GE(nvgCreateFontMem(vg(), "assembled", block, int(bytes.size()), 1), 0);
    EXPECT_GT(width("assembled"), 0);
    EXPECT_FLOAT_EQ(width("assembled"), fileWidth("DejaVuSans.ttf"));
}

TEST_F(RealFaceTest, AssembledCffFaceStartsOttoAndLoads) {
    const auto service = makeSystemFontService();
    const auto face = service->findFace("Nimbus Sans", FontWeight::Regular);
    if (face == nullptr) GTEST_SKIP() << "no CFF face (fonts-urw-base35) installed";
    const std::vector<std::uint8_t> bytes = sfntData(*face, SystemMatch{});
    ASSERT_GT(bytes.size(), 12u);
    EXPECT_EQ(testing::be32(bytes, 0), sfntTag("OTTO"));
    FreeTypeLibrary ft;
    FT_Face fromMemory = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(ft.library, bytes.data(), FT_Long(bytes.size()), 0, &fromMemory), 0);
    FT_Done_Face(fromMemory);
    ASSERT_GE(loadFace(vg(), "cff", *service, *face), 0);
    EXPECT_GT(width("cff"), 0);
}

TEST_F(RealFaceTest, AvenirAdjustmentReachesTheRenderer) {
    // DejaVu's tables (2048 units per em) under the Avenir family name, with the UI font's ratios below.
    FakeService service;
    // Ascent, descent and leading per unit of font size. DejaVu's own 1901 and 483 over 2048 are
    // about 0.93 and 0.24, so metrics left unadjusted would show.
    service.metrics = LineMetrics{0.7, 0.3, 0.1};
    const auto face = dejaVuAs("DejaVuSans.ttf", "Avenir Next");
    const auto bytes = sfntData(*face, systemMatch(face->family, service.metrics));
    FreeTypeLibrary ft;
    FT_Face adjusted = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(ft.library, bytes.data(), FT_Long(bytes.size()), 0, &adjusted), 0);
    EXPECT_EQ(adjusted->units_per_EM, 2156); // 2048 / 0.95 = 2155.8
    EXPECT_EQ(adjusted->ascender, 1509);     // 0.7 * 2156 = 1509.2
    EXPECT_EQ(adjusted->descender, -647);    // 0.3 * 2156 = 646.8
    FT_Done_Face(adjusted);

    ASSERT_GE(loadFace(vg(), "avenir", service, *face), 0);
    const auto plain = dejaVuAs("DejaVuSans.ttf", "DejaVu Sans");
    ASSERT_GE(loadFace(vg(), "plain", service, *plain), 0);
    // The renderer's ascender share is (ascender + line gap) / (ascender + line gap + descent).
    EXPECT_NEAR(ascenderPerSize("avenir"), (1509.0 + 216) / (1509 + 216 + 647), 0.003);
    // About 0.797 here against 0.727 above, so a tolerance of 0.003 cannot confuse the two.
    EXPECT_NEAR(ascenderPerSize("plain"), 1901.0 / (1901 + 483), 0.003);
}

struct FileFallbackCase {
    const char* name;
    bool garbledTables; // tables the renderer refuses; else no tables at all
    std::string path;
    bool loads;
};

class FileFallbackTest : public FontFixture, public ::testing::WithParamInterface<FileFallbackCase> {};

TEST_P(FileFallbackTest, FaceWithoutUsableTablesComesFromItsFile) {
    FakeService service;
    FakeFace face;
    face.family = "Some Sans";
    face.path = GetParam().path;
    // The 'glyf' table is there so that a file is assembled at all: without outlines sfntData
    // returns nothing, and the case would be no different from having no tables.
    if (GetParam().garbledTables)
        face.tables = {Table{sfntTag("glyf"), std::vector<std::uint8_t>(40, 0x7F)},
                       Table{sfntTag("head"), std::vector<std::uint8_t>(8, 0)}};
    const int id = loadFace(vg(), "face", service, face);
    if (!GetParam().loads) {
        EXPECT_EQ(id, -1);
        EXPECT_EQ(nvgFindFont(vg(), "face"), -1);
        return;
    }
    ASSERT_GE(id, 0);
    EXPECT_FLOAT_EQ(width("face"), fileWidth("DejaVuSans.ttf"));
}

const std::string kDejaVuSans = std::string(kDejaVuDir) + "DejaVuSans.ttf";

// The long path holds a single name of 1104 characters, beyond the 255 that Linux file systems
// commonly allow, so it cannot be opened. The lambda's strings become parts of test names and must
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileFallbackTest,
    ::testing::Values(FileFallbackCase{"NoTables", false, kDejaVuSans, true},
                      FileFallbackCase{"RendererRefusesTables", true, kDejaVuSans, true},
                      FileFallbackCase{"NoPath", false, "", false},
                      FileFallbackCase{"MissingFile", true, "/nonexistent/font.ttf", false},
                      FileFallbackCase{"PathTooLong", false, "/" + std::string(1100, 'a') + ".ttf", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A collection file of whole sfnt files: each file's table offsets moved by where it lands.
std::vector<std::uint8_t> collection(const std::vector<std::vector<std::uint8_t>>& fonts) {
    // The header is the tag 'ttcf', version 1.0 and the font count as a 32-bit big-endian number,
    // of which the low byte alone is filled in: at most 255 fonts. One 32-bit offset per font
    // follows, so with two fonts the first starts at 12 + 8 = 20.
    std::vector<std::uint8_t> out{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, std::uint8_t(fonts.size())};
    const std::size_t offsetsAt = out.size();
    out.resize(out.size() + 4 * fonts.size(), 0);
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        const auto base = std::uint32_t(out.size());
        for (int k = 0; k < 4; ++k)
            out[offsetsAt + 4 * f + k] = std::uint8_t(base >> (24 - 8 * k));
        out.insert(out.end(), fonts[f].begin(), fonts[f].end());
        // Rounds the size up to a multiple of four, for example 21 to 24, so that the next font
        // starts aligned.
        out.resize((out.size() + 3) & ~std::size_t(3), 0);
        const auto directory = testing::readDirectory(out, base);
        for (std::size_t i = 0; i < directory.records.size(); ++i) {
            // Table offsets in a collection count from the start of the whole file, not from the
            // font's own directory.
            const std::uint32_t moved = directory.records[i].offset + base;
            // Skips the 12-byte directory header, the earlier 16-byte records, and the tag and
            // checksum of this one. With base 20 and i = 1 that is 20 + 12 + 16 + 8 = 56.
            const std::size_t at = base + 12 + 16 * i + 8;
            for (int k = 0; k < 4; ++k)
                out[at + k] = std::uint8_t(moved >> (24 - 8 * k));
        }
    }
    return out;
}

TEST_F(FontFixture, FileFallbackOpensTheFaceAtItsIndexInACollection) {
    const auto file =
        std::filesystem::temp_directory_path() / ("undula-fonts-" + std::to_string(getpid()) + ".ttc");
    {
        const auto bytes = collection({testing::readFile(kDejaVuSans),
                                       testing::readFile(std::string(kDejaVuDir) + "DejaVuSans-Bold.ttf")});
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    FakeService service;
    FakeFace first;
    first.path = file.string();
    // Neither face has tables, so both loads must go through the file; the two differ in their
    // index alone.
    FakeFace second = first;
    second.index = 1;
    ASSERT_GE(loadFace(vg(), "first", service, first), 0);
    ASSERT_GE(loadFace(vg(), "second", service, second), 0);
    // Removed before anything is measured, so the renderer has to work from what it loaded and not
    // from the path.
    std::filesystem::remove(file);
    EXPECT_FLOAT_EQ(width("first"), fileWidth("DejaVuSans.ttf"));
    EXPECT_FLOAT_EQ(width("second"), fileWidth("DejaVuSans-Bold.ttf"));
}

TEST_F(FontFixture, SystemFallbackIsBuiltOnceAndSharedByEveryFont) {
    FakeService service;
    const auto ui = dejaVuAs("DejaVuSans.ttf", "UI Sans");
    service.ui[FontWeight::Regular] = ui;
    const auto mono = dejaVuAs("DejaVuSansMono.ttf", "Mono");
    const int a = loadFont(vg(), "a", service, *mono);
    const int b = loadFont(vg(), "b", service, *mono);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_GE(nvgFindFont(vg(), kSystemFallbackName), 0);
    // The service counts calls to uiFace, and the face counts listings of its tables. The proxy
    // handed out by the service forwards to ui, so each assembly of the fallback shows up there.
    EXPECT_EQ(service.uiRequests, 1);
    EXPECT_EQ(ui->reads, 1);
}

// The first load finds no UI face. That neither fails the font itself nor is remembered, so the
// second load asks again and the count reaches 2.
TEST_F(FontFixture, FailedFallbackIsTriedAgainByTheNextFont) {
    FakeService service;
    const auto mono = dejaVuAs("DejaVuSansMono.ttf", "Mono");
    ASSERT_GE(loadFont(vg(), "a", service, *mono), 0);
    EXPECT_EQ(nvgFindFont(vg(), kSystemFallbackName), -1);
    service.ui[FontWeight::Regular] = dejaVuAs("DejaVuSans.ttf", "UI Sans");
    ASSERT_GE(loadFont(vg(), "b", service, *mono), 0);
    EXPECT_GE(nvgFindFont(vg(), kSystemFallbackName), 0);
    EXPECT_EQ(service.uiRequests, 2);
}

TEST_F(FontFixture, FaceThatFailsGetsNoFallbackBuilt) {
    FakeService service;
    service.ui[FontWeight::Regular] = dejaVuAs("DejaVuSans.ttf", "UI Sans");
    // With no tables and no path, neither route gives a font. The fallback has to wait until the
    // font itself has loaded, or uiRequests would be 1.
    FakeFace nothing;
    EXPECT_EQ(loadFont(vg(), "a", service, nothing), -1);
    EXPECT_EQ(service.uiRequests, 0);
    EXPECT_EQ(nvgFindFont(vg(), kSystemFallbackName), -1);
}

// A character DejaVu Sans has and DejaVu Sans Mono lacks, found with FreeType.
std::string characterOnlyInSans() {
    FreeTypeLibrary ft;
    FT_Face sans = nullptr;
    FT_Face mono = nullptr;
    std::string utf8;
    if (FT_New_Face(ft.library, kDejaVuSans.c_str(), 0, &sans) == 0 &&
        FT_New_Face(ft.library, (std::string(kDejaVuDir) + "DejaVuSansMono.ttf").c_str(), 0, &mono) == 0) {
        // Characters from 0x100 to 0x7FF take two bytes in UTF-8, the one form encoded below:
        // 0x180 becomes C6 80. FreeType returns glyph index 0 for a character the font lacks.
        for (FT_ULong c = 0x100; c < 0x800 && utf8.empty(); ++c) {
            if (FT_Get_Char_Index(sans, c) != 0 && FT_Get_Char_Index(mono, c) == 0) {
                utf8 += char(0xC0 | (c >> 6));
                utf8 += char(0x80 | (c & 0x3F));
            }
        }
    }
    if (sans != nullptr) FT_Done_Face(sans);
    if (mono != nullptr) FT_Done_Face(mono);
    return utf8;
}

TEST_F(FontFixture, MissingCharactersAreDrawnFromTheSystemFallback) {
    const std::string onlyInSans = characterOnlyInSans();
    // An empty string would measure 0 in both fonts, and the first width comparison below would
    // pass without showing anything.
    ASSERT_FALSE(onlyInSans.empty());
    FakeService service;
    service.ui[FontWeight::Regular] = dejaVuAs("DejaVuSans.ttf", "UI Sans");
    const auto mono = dejaVuAs("DejaVuSansMono.ttf", "Mono");
    ASSERT_GE(loadFont(vg(), "linked", service, *mono), 0);
    // loadFace links no fallback, so this copy has to use its own missing glyph and measures
    // differently.
    ASSERT_GE(loadFace(vg(), "alone", service, *mono), 0);
    EXPECT_FLOAT_EQ(width("linked", onlyInSans.c_str()), fileWidth("DejaVuSans.ttf", onlyInSans.c_str()));
    EXPECT_NE(width("alone", onlyInSans.c_str()), width("linked", onlyInSans.c_str()));
}

TEST(FontLoading, NullContextOrNameRegistersNothing) {
    FakeService service;
    const auto face = dejaVuAs("DejaVuSans.ttf", "UI Sans");
    EXPECT_EQ(loadFace(nullptr, "a", service, *face), -1);
    EXPECT_EQ(loadFont(nullptr, "a", service, *face), -1);
    RecordingCanvas canvas;
    EXPECT_EQ(loadFace(canvas.vg(), nullptr, service, *face), -1);
}

} // namespace
} // namespace quarnel::platform::fonts
