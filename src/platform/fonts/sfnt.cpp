/*
 * Builds an sfnt file in memory from separate font tables, optionally changing the font's size and
 * line metrics on the way. systemMatch() decides whether and how a face is adjusted; sfntData()
 * sorts the tables, lets adjustForSystem() patch them, then writes the header, the directory and
 * the padded data. That order matters: patching relies on sorted tables, and the directory's
 * checksums are taken from the patched bytes.
 */
#include "platform/fonts/sfnt.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace quarnel::platform::fonts {
namespace {

constexpr std::uint32_t kHead = sfntTag("head");
constexpr std::uint32_t kHhea = sfntTag("hhea");
constexpr std::uint32_t kGlyf = sfntTag("glyf");
constexpr std::uint32_t kCff = sfntTag("CFF ");
constexpr std::uint32_t kTrueTypeVersion = 0x00010000;
constexpr std::uint32_t kCffVersion = sfntTag("OTTO");
constexpr long kMaxUnitsPerEm = 16384;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kRecordSize = 16;

// Big-endian, without a bounds check: the caller makes sure that at + 1 lies inside the table.
std::uint16_t readU16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint16_t(bytes[at] << 8 | bytes[at + 1]);
}

// Only the low 16 bits are kept: a value out of a field's range wraps rather than failing the face.
void writeU16(std::vector<std::uint8_t>& bytes, std::size_t at, long value) {
    const auto bits = std::uint16_t(static_cast<unsigned long>(value) & 0xffffu);
    bytes[at] = std::uint8_t(bits >> 8);
    bytes[at + 1] = std::uint8_t(bits & 0xff);
}

void appendU16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    appendU16(out, value >> 16);
    appendU16(out, value & 0xffffu);
}

std::size_t padded(std::size_t length) {
    // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
    return (length + 3) & ~std::size_t(3);
}

// The wrapping sum of big-endian words, the last word filled with zero bytes.
std::uint32_t checksum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    const std::size_t whole = bytes.size() & ~std::size_t(3);
    const std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < whole; i += 4)
        sum += std::uint32_t(p[i]) << 24 | std::uint32_t(p[i + 1]) << 16 | std::uint32_t(p[i + 2]) << 8 |
               p[i + 3];
    std::uint32_t last = 0;
    // With 5 bytes, the fifth lands in the top 8 bits and zeros fill the rest; when the size is a
    // multiple of four this adds 0.
    for (std::size_t k = 0; k < 4; ++k)
        last = last << 8 | (whole + k < bytes.size() ? p[whole + k] : 0u);
    return sum + last;
}

// Ratios from a font service are trusted only when they are plausible; anything else leaves them at 0.
double ratio(double value) {
    // NaN fails the finite test, so it also ends as 0.
    return std::isfinite(value) && value >= 0 && value <= 16 ? value : 0;
}

void adjustForSystem(std::vector<Table>& tables, const SystemMatch& match) {
    long unitsPerEm = 0; // 'head' sorts before 'hhea', so the new size is known when 'hhea' comes
    for (Table& table : tables) {
        if (table.tag == kHead && table.data.size() >= 54) {
            // Glyph coordinates stay as they are, so more units per em make them draw smaller:
            // 1000 / 0.95 rounds to 1053, and a 700-unit glyph shrinks from 0.7 to about 0.665 em.
            const double scaled = std::round(readU16(table.data, 18) / match.scale);
            // The cap comes before the cast because a tiny scale could give a number too large for
            // a long.
            unitsPerEm = static_cast<long>(std::min(scaled, double(kMaxUnitsPerEm)));
            writeU16(table.data, 18, unitsPerEm);
        } else if (table.tag == kHhea && table.data.size() >= 36 && unitsPerEm > 0) {
            // Line metrics are stored in font units, so they are scaled by the new size: an ascent
            // of 0.9 at 1053 units becomes 948.
            const auto em = static_cast<double>(unitsPerEm);
            writeU16(table.data, 4, std::lround(ratio(match.ascent) * em));
            // 'hhea' holds the descender as negative below the baseline: a descent of 0.2 at 1053
            // units becomes -211, stored as 65325.
            writeU16(table.data, 6, -std::lround(ratio(match.descent) * em));
            writeU16(table.data, 8, std::lround(ratio(match.leading) * em));
        }
    }
}

} // namespace

SystemMatch systemMatch(std::string_view familyName, const std::optional<LineMetrics>& uiMetrics) {
    SystemMatch match;
    if (!familyName.starts_with("Avenir") || !uiMetrics) return match;
    // Zero or broken line metrics would give the face a line height of nothing, and its text would vanish.
    const LineMetrics& m = *uiMetrics;
    // ratio() turns implausible values into 0, so a changed value reveals a bad one. Descent and
    // leading may be 0, but the ascent may not; NaN is refused in all three.
    if (!(ratio(m.ascent) > 0) || ratio(m.descent) != m.descent || ratio(m.leading) != m.leading)
        return match;
    match.active = true;
    match.scale = 0.95;
    match.ascent = uiMetrics->ascent;
    match.descent = uiMetrics->descent;
    match.leading = uiMetrics->leading;
    return match;
}

std::vector<std::uint8_t> sfntData(std::vector<Table> tables, const SystemMatch& match) {
    // The sfnt directory is searched by tag and must be in ascending order. Tables with equal tags
    // keep their incoming order.
    std::stable_sort(tables.begin(), tables.end(),
                     [](const Table& a, const Table& b) { return a.tag < b.tag; });
    // A scale at or below zero (or not a number) would make the size meaningless: such a match adjusts
    // nothing.
    if (match.active && !tables.empty() && match.scale > 0 && std::isfinite(match.scale))
        adjustForSystem(tables, match);

    const auto has = [&](std::uint32_t tag) {
        return std::any_of(tables.begin(), tables.end(), [tag](const Table& t) { return t.tag == tag; });
    };
    std::uint32_t version = 0;
    // When both outline tables are present, 'glyf' decides the version.
    if (has(kGlyf))
        version = kTrueTypeVersion;
    else if (has(kCff))
        version = kCffVersion;
    else
        return {};

    const std::size_t count = tables.size();
    std::size_t total = kHeaderSize + kRecordSize * count;
    for (const Table& table : tables)
        total += padded(table.data.size());
    // The directory stores the count in 16 bits and offsets and lengths in 32, and no offset can
    // exceed the total.
    if (count > 0xffff || total > std::numeric_limits<std::uint32_t>::max()) return {};

    std::uint32_t entrySelector = 0;
    // Finds the largest power of two not above the count, for the header's search fields: 10
    // tables give a selector of 3, a range of 128 and a remainder of 160 - 128 = 32.
    while ((std::size_t(2) << entrySelector) <= count)
        ++entrySelector;
    const std::uint32_t searchRange = 16u << entrySelector;

    std::vector<std::uint8_t> out;
    out.reserve(total);
    appendU32(out, version);
    appendU16(out, std::uint32_t(count));
    appendU16(out, searchRange);
    appendU16(out, entrySelector);
    appendU16(out, std::uint32_t(16 * count) - searchRange);

    std::size_t offset = kHeaderSize + kRecordSize * count;
    for (const Table& table : tables) {
        appendU32(out, table.tag);
        appendU32(out, checksum(table.data));
        appendU32(out, std::uint32_t(offset));
        // The length is stored without padding, while the offset advances by the padded size. The
        // data loop below must keep the same table order and padding.
        appendU32(out, std::uint32_t(table.data.size()));
        offset += padded(table.data.size());
    }
    for (const Table& table : tables) {
        out.insert(out.end(), table.data.begin(), table.data.end());
        // The header and directory take a multiple of four bytes, so padding the whole output pads
        // each table correctly.
        out.resize(padded(out.size()), 0);
    }
    return out;
}

std::vector<std::uint8_t> sfntData(const FontFace& face, const SystemMatch& match) {
    std::vector<Table> tables;
    for (const std::uint32_t tag : face.tableTags()) {
        if (auto data = face.copyTable(tag)) tables.push_back(Table{tag, std::move(*data)});
    }
    return sfntData(std::move(tables), match);
}

} // namespace quarnel::platform::fonts
