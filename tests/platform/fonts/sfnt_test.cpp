/*
 * Checks how sfntData lays tables out as an sfnt file and how systemMatch decides whether a font's
 * line metrics are adapted to the system font. The tables are small and hand-made, and the
 * assembled bytes are read back through the directory reader, so neither a font file nor a
 * renderer is needed. An active match gives 'head' a new units-per-em value, and the 'hhea'
 * metrics are worked out from that value; a 'head' that yields none leaves 'hhea' as it was. The
 * adaptation tests pass in their own SystemMatch, which keeps them independent of systemMatch.
 */
#include "font_fakes.h"
#include "platform/fonts/sfnt.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace quarnel::platform::fonts {
namespace {

using testing::be16;
using testing::be16s;
using testing::be32;
using testing::readDirectory;
using testing::tableBytes;

constexpr std::uint32_t kHead = sfntTag("head");
constexpr std::uint32_t kHhea = sfntTag("hhea");
constexpr std::uint32_t kGlyf = sfntTag("glyf");
constexpr std::uint32_t kCff = sfntTag("CFF ");

Table table(std::uint32_t tag, std::vector<std::uint8_t> data) {
    return Table{tag, std::move(data)};
}

// The bytes are non-zero, so table data cannot be mistaken for zero padding, and the default size
// of 8 needs no padding.
Table filler(std::uint32_t tag, std::size_t size = 8) {
    return table(tag, std::vector<std::uint8_t>(size, 0x11));
}

// A 'head' table of 54 bytes with the given units per em and a recognisable checksum adjustment.
Table head(std::uint16_t unitsPerEm, std::size_t size = 54) {
    // The size must be at least 12 for the four bytes set next. Units per em sit at 18 and 19 and
    // are left out of a table too short to hold them.
    std::vector<std::uint8_t> data(size, 0);
    data[8] = 0xAB; // checkSumAdjustment, bytes 8..11
    data[9] = 0xCD;
    data[10] = 0xEF;
    data[11] = 0x01;
    if (size >= 20) {
        data[18] = std::uint8_t(unitsPerEm >> 8);
        data[19] = std::uint8_t(unitsPerEm);
    }
    return table(kHead, std::move(data));
}

// An 'hhea' table of 36 bytes with ascender 800, descender -200, line gap 90.
Table hhea(std::size_t size = 36) {
    std::vector<std::uint8_t> data(size, 0);
    data[0] = 0x00;
    data[1] = 0x01;
    if (size >= 10) {
        data[4] = 0x03, data[5] = 0x20; // 800
        data[6] = 0xFF, data[7] = 0x38; // -200
        data[8] = 0x00, data[9] = 0x5A; // 90
    }
    return table(kHhea, std::move(data));
}

// Scale 0.95, then ascent 0.95, descent 0.24 and leading 0.02 per unit of em. The first two are
// separate settings that happen to be equal.
const SystemMatch kAvenir{true, 0.95, 0.95, 0.24, 0.02};

// The sfnt checksum, worked out separately from sfntData: big-endian 32-bit words added modulo
// 2^32, the last one filled up with zeros. The bytes 01 02 03 04 05 06 give 0x01020304 +
// 0x05060000 = 0x06080304.
std::uint32_t wordSum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t w = 0;
        for (std::size_t k = 0; k < 4; ++k)
            w = w << 8 | (i + k < bytes.size() ? bytes[i + k] : 0u);
        sum += w;
    }
    return sum;
}

// For n tables, entrySelector is the whole part of log2 n, searchRange is 16 times that power of
// two, and rangeShift is 16 n less searchRange. Nine tables give 3, 16 * 8 = 128 and 144 - 128 =
// 16.
struct DirectoryCase {
    int tables;
    int entrySelector;
    int searchRange;
    int rangeShift;
};

class SfntDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(SfntDirectoryTest, SearchFieldsFollowTheTableCount) {
    const DirectoryCase c = GetParam();
    // One 'glyf' table is needed for a file to be assembled at all. The other tags start with 't'
    // and sort after it, so 'glyf' is the first record.
    std::vector<Table> tables{filler(kGlyf)};
    for (int i = 1; i < c.tables; ++i)
        tables.push_back(filler(sfntTag("t000") + std::uint32_t(i)));
    const std::vector<std::uint8_t> file = sfntData(tables, SystemMatch{});
    ASSERT_FALSE(file.empty());
    const auto d = readDirectory(file);
    EXPECT_EQ(d.numTables, c.tables);
    EXPECT_EQ(d.entrySelector, c.entrySelector);
    EXPECT_EQ(d.searchRange, c.searchRange);
    EXPECT_EQ(d.rangeShift, c.rangeShift);
    // Data starts right after the 12-byte header and the 16-byte records. Nine tables give 12 +
    // 144 = 156, and their 72 bytes of data bring the file to 228.
    EXPECT_EQ(d.records.front().offset, 12u + 16u * std::uint32_t(c.tables));
    EXPECT_EQ(file.size(), 12u + 16u * std::size_t(c.tables) + 8u * std::size_t(c.tables));
}

INSTANTIATE_TEST_SUITE_P(Counts, SfntDirectoryTest,
                         ::testing::Values(DirectoryCase{1, 0, 16, 0}, DirectoryCase{2, 1, 32, 0},
                                           DirectoryCase{9, 3, 128, 16}, DirectoryCase{15, 3, 128, 112},
                                           DirectoryCase{16, 4, 256, 0}, DirectoryCase{17, 4, 256, 16}));

TEST(SfntData, TablesAreSortedByTagAsUnsignedNumbers) {
    // Upper-case tags sort before lower-case ones; 0xFF... beats everything when read unsigned.
    const std::vector<Table> tables{filler(sfntTag("post")), filler(0xFF000000u), filler(kGlyf),
                                    filler(sfntTag("OS/2")), filler(kCff),        filler(sfntTag("cmap"))};
    const auto d = readDirectory(sfntData(tables, SystemMatch{}));
    std::vector<std::uint32_t> tags;
    for (const auto& r : d.records)
        tags.push_back(r.tag);
    // The first bytes ascend: C is 0x43, O 0x4F, c 0x63, g 0x67, p 0x70, then 0xFF. Read as
    // signed, the last tag would be negative and come first.
    EXPECT_EQ(tags, (std::vector<std::uint32_t>{kCff, sfntTag("OS/2"), sfntTag("cmap"), kGlyf,
                                                sfntTag("post"), 0xFF000000u}));
}

TEST(SfntData, ShortTableIsPaddedWithZerosAndSummedAsIfZeroFilled) {
    const std::vector<std::uint8_t> six{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    const std::vector<Table> tables{table(sfntTag("aaaa"), six), filler(kGlyf, 4)};
    const std::vector<std::uint8_t> file = sfntData(tables, SystemMatch{});
    const auto d = readDirectory(file);
    ASSERT_EQ(d.records.size(), 2u);
    const auto& a = d.records[0];
    EXPECT_EQ(a.length, 6u);
    EXPECT_EQ(a.offset, 12u + 32u);
    // The six bytes occupy eight in the file, so the next table starts at 44 + 8 = 52, while the
    // record above keeps the true length.
    EXPECT_EQ(d.records[1].offset, a.offset + 8);
    EXPECT_EQ(file[a.offset + 6], 0);
    EXPECT_EQ(file[a.offset + 7], 0);
    EXPECT_EQ(a.checksum, 0x01020304u + 0x05060000u);
    EXPECT_EQ(tableBytes(file, a), six);
    EXPECT_EQ(file.size() % 4, 0u);
}

TEST(SfntData, ChecksumWrapsAt32Bits) {
    const std::vector<Table> tables{table(kGlyf, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x02})};
    // 0xFFFFFFFF + 2 is 0x100000001, of which the low 32 bits are 1.
    EXPECT_EQ(readDirectory(sfntData(tables, SystemMatch{})).records[0].checksum, 1u);
}

struct VersionCase {
    const char* name;
    std::vector<std::uint32_t> tags;
    std::uint32_t version; // 0: nothing assembled
};

class SfntVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(SfntVersionTest, OutlineKindDecidesTheVersion) {
    std::vector<Table> tables;
    for (const std::uint32_t tag : GetParam().tags)
        tables.push_back(filler(tag));
    const std::vector<std::uint8_t> file = sfntData(tables, SystemMatch{});
    if (GetParam().version == 0) {
        EXPECT_TRUE(file.empty());
    } else {
        ASSERT_GE(file.size(), 4u);
        EXPECT_EQ(be32(file, 0), GetParam().version);
    }
}

// The 'glyf' table decides the version even when 'CFF ' is present and listed first. 'CFF2' does
// not count as outlines here, so that case assembles nothing.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SfntVersionTest,
    ::testing::Values(VersionCase{"TrueType", {kHead, kGlyf, sfntTag("loca")}, 0x00010000u},
                      VersionCase{"Cff", {kHead, kCff, sfntTag("cmap")}, sfntTag("OTTO")},
                      VersionCase{"Both", {kCff, kHead, kGlyf}, 0x00010000u},
                      VersionCase{"NoOutlines", {kHead, sfntTag("cmap"), sfntTag("CFF2")}, 0},
                      VersionCase{"NoTables", {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The directory record and bytes of one table of an assembled file.
std::vector<std::uint8_t> assembledTable(const std::vector<std::uint8_t>& file, std::uint32_t tag,
                                         testing::Record* record = nullptr) {
    for (const auto& r : readDirectory(file).records) {
        if (r.tag != tag) continue;
        if (record != nullptr) *record = r;
        return tableBytes(file, r);
    }
    return {};
}

TEST(SfntAvenir, UnitsPerEmGrowByTheScaleAndLineMetricsFollowTheSystemFont) {
    // The 'hhea' table is passed in ahead of 'head', so its metrics must not depend on 'head'
    // coming first in the input.
    const std::vector<Table> tables{hhea(), filler(kGlyf), head(1000)};
    const std::vector<std::uint8_t> file = sfntData(tables, kAvenir);
    testing::Record headRecord;
    const auto h = assembledTable(file, kHead, &headRecord);
    const auto hh = assembledTable(file, kHhea);
    ASSERT_EQ(h.size(), 54u);
    ASSERT_EQ(hh.size(), 36u);
    // Glyph coordinates are counted in these units, so more units per em draw the same outlines
    // smaller: 1000 / 1053 is about 0.95.
    EXPECT_EQ(be16(h, 18), 1053);  // 1000 / 0.95 = 1052.6
    EXPECT_EQ(be16s(hh, 4), 1000); // round(0.95 * 1053) = round(1000.35)
    EXPECT_EQ(be16s(hh, 6), -253); // -round(0.24 * 1053) = -round(252.72)
    EXPECT_EQ(be16s(hh, 8), 21);   // round(0.02 * 1053) = round(21.06)
    EXPECT_EQ(be32(h, 8), 0xABCDEF01u) << "the checksum adjustment stays as it was";
    EXPECT_EQ(headRecord.checksum, wordSum(h)) << "checksums are of the adjusted table";
}

struct CapCase {
    std::uint16_t unitsPerEm;
    std::uint16_t expected;
};

class SfntAvenirCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(SfntAvenirCapTest, UnitsPerEmStopAt16384) {
    const auto file = sfntData({head(GetParam().unitsPerEm), hhea(), filler(kGlyf)}, kAvenir);
    const auto h = assembledTable(file, kHead);
    const auto hh = assembledTable(file, kHhea);
    EXPECT_EQ(be16(h, 18), GetParam().expected);
    // The metrics follow the capped value, not the raw quotient: at 16384 the ascender is
    // round(15564.8) = 15565.
    EXPECT_EQ(be16s(hh, 4), std::lround(0.95 * GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SfntAvenirCapTest,
                         ::testing::Values(CapCase{2048, 2156}, CapCase{15564, 16383}, CapCase{15565, 16384},
                                           CapCase{16000, 16384}, CapCase{65535, 16384}));

TEST(SfntAvenir, HugeRatiosKeepTheLow16Bits) {
    // 10 per point at 16384 units is 163840 = 0x28000: the field keeps 0x8000.
    const SystemMatch tall{true, 0.95, 10, 0, 0};
    // 16000 / 0.95 is over the limit, which gives the 16384 units used above.
    const auto hh = assembledTable(sfntData({head(16000), hhea(), filler(kGlyf)}, tall), kHhea);
    EXPECT_EQ(be16(hh, 4), 0x8000);
}

TEST(SfntAvenir, TooShortTablesAreLeftAlone) {
    // A 'head' under 54 bytes gives no new size, so 'hhea' stays too; an 'hhea' under 36 bytes stays.
    const auto file = sfntData({head(1000, 53), hhea(), filler(kGlyf)}, kAvenir);
    EXPECT_EQ(assembledTable(file, kHead), head(1000, 53).data);
    EXPECT_EQ(assembledTable(file, kHhea), hhea().data);

    const auto shortHhea = sfntData({head(1000), hhea(35), filler(kGlyf)}, kAvenir);
    // A 'head' of full size is adapted even though the 'hhea' beside it is too short to follow.
    EXPECT_EQ(be16(assembledTable(shortHhea, kHead), 18), 1053);
    EXPECT_EQ(assembledTable(shortHhea, kHhea), hhea(35).data);
}

// Zero divided by the scale is still zero, and metrics multiplied by it would collapse to 0, so
// 'hhea' keeps its 800, -200 and 90.
TEST(SfntAvenir, ZeroUnitsPerEmLeaveHheaAlone) {
    const auto file = sfntData({head(0), hhea(), filler(kGlyf)}, kAvenir);
    EXPECT_EQ(be16(assembledTable(file, kHead), 18), 0);
    EXPECT_EQ(assembledTable(file, kHhea), hhea().data);
}

TEST(SfntData, InactiveMatchKeepsEveryTableByteForByte) {
    // Seven bytes need one byte of padding, which must not show up in the table read back.
    const std::vector<Table> tables{head(1000), hhea(), filler(kGlyf, 7)};
    const auto file = sfntData(tables, systemMatch("DejaVu Sans", LineMetrics{0.9, 0.2, 0.1}));
    for (const Table& t : tables)
        EXPECT_EQ(assembledTable(file, t.tag), t.data);
}

struct MatchCase {
    const char* family;
    std::optional<LineMetrics> metrics;
    bool active;
};

class SystemMatchTest : public ::testing::TestWithParam<MatchCase> {};

// An inactive match is neutral: scale 1 and all metrics 0. The optional is read for active cases
// alone, so a case marked active must carry metrics.
TEST_P(SystemMatchTest, OnlyAvenirFamiliesFollowTheSystemFont) {
    const MatchCase c = GetParam();
    const SystemMatch m = systemMatch(c.family, c.metrics);
    EXPECT_EQ(m.active, c.active);
    EXPECT_DOUBLE_EQ(m.scale, c.active ? 0.95 : 1.0);
    EXPECT_DOUBLE_EQ(m.ascent, c.active ? c.metrics->ascent : 0.0);
    EXPECT_DOUBLE_EQ(m.descent, c.active ? c.metrics->descent : 0.0);
    EXPECT_DOUBLE_EQ(m.leading, c.active ? c.metrics->leading : 0.0);
}

const LineMetrics kUi{0.93, 0.24, 0.03};
const double kNan = std::numeric_limits<double>::quiet_NaN();

// The active families all begin with 'Avenir', and the lower-case spelling does not match. Ascent
// has to be above zero, while descent and leading may be zero; a negative descent, or an ascent or
// leading that is not a number, turns the match off.
INSTANTIATE_TEST_SUITE_P(Families, SystemMatchTest,
                         ::testing::Values(MatchCase{"Avenir Next", kUi, true},
                                           MatchCase{"Avenir", kUi, true},
                                           MatchCase{"Avenir Next Condensed", kUi, true},
                                           MatchCase{"Avenir Next", LineMetrics{0.9, 0, 0}, true},
                                           MatchCase{"avenir next", kUi, false},
                                           MatchCase{"DejaVu Sans", kUi, false}, MatchCase{"", kUi, false},
                                           MatchCase{"Avenir Next", std::nullopt, false},
                                           MatchCase{"Avenir Next", LineMetrics{0, 0, 0}, false},
                                           MatchCase{"Avenir Next", LineMetrics{kNan, 0.2, 0}, false},
                                           MatchCase{"Avenir Next", LineMetrics{0.9, -0.2, 0}, false},
                                           MatchCase{"Avenir Next", LineMetrics{0.9, 0.2, kNan}, false}));

TEST(SfntData, FaceTablesThatCannotBeReadAreSkipped) {
    testing::FakeFace face;
    face.tables = {filler(kGlyf), filler(sfntTag("cmap"))};
    // A face that lists a tag it cannot copy: the file holds the other two.
    class Listing final : public FontFace {
    public:
        explicit Listing(const testing::FakeFace& inner) : inner_(inner) {}
        std::string familyName() const override { return "X"; }
        std::string postScriptName() const override { return "X"; }
        std::string filePath() const override { return {}; }
        int faceIndex() const override { return 0; }
        std::vector<std::uint32_t> tableTags() const override {
            return {sfntTag("cmap"), sfntTag("zzzz"), kGlyf};
        }
        std::optional<std::vector<std::uint8_t>> copyTable(std::uint32_t tag) const override {
            return inner_.copyTable(tag);
        }

    private:
        const testing::FakeFace& inner_;
    };
    const auto d = readDirectory(sfntData(Listing(face), SystemMatch{}));
    // Three tags are listed, but the inner face has no 'zzzz'. The count must cover the two tables
    // actually copied, because the size of the directory and the offsets after it depend on it.
    ASSERT_EQ(d.numTables, 2);
    EXPECT_EQ(d.records[0].tag, sfntTag("cmap"));
    EXPECT_EQ(d.records[1].tag, kGlyf);
}

TEST(SfntData, NonFiniteRatiosOrScaleDoNotCorruptTheFile) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ascent is not a number, descent is infinite and leading is negative. Casting the first two
    // to an integer is undefined in C++, so they must be caught beforehand; the fields become 0
    // and do not keep their old values.
    const SystemMatch broken{true, 0.95, nan, std::numeric_limits<double>::infinity(), -1};
    const auto hh = assembledTable(sfntData({head(1000), hhea(), filler(kGlyf)}, broken), kHhea);
    EXPECT_EQ(be16(hh, 4), 0);
    EXPECT_EQ(be16(hh, 6), 0);
    EXPECT_EQ(be16(hh, 8), 0);
    // Dividing by a zero scale gives no finite size, so the units per em stay at 1000.
    const SystemMatch zeroScale{true, 0, 0.9, 0.2, 0};
    const auto file = sfntData({head(1000), hhea(), filler(kGlyf)}, zeroScale);
    EXPECT_EQ(be16(assembledTable(file, kHead), 18), 1000);
}

} // namespace
} // namespace quarnel::platform::fonts
