#pragma once

// Fakes and readers for the font tests: a font service that offers exactly the faces a test gives it, faces
// whose tables come from a real font file (or from the test), and a reader of sfnt table directories.

#include "platform/fonts/font_service.h"
#include "platform/fonts/sfnt.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::platform::fonts::testing {

inline const char* const kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           b[at + 3];
}
inline std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return std::uint16_t(b[at] << 8 | b[at + 1]);
}
inline std::int16_t be16s(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::int16_t>(be16(b, at));
}

struct Record {
    std::uint32_t tag = 0;
    std::uint32_t checksum = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct Directory {
    std::uint32_t version = 0;
    std::uint16_t numTables = 0;
    std::uint16_t searchRange = 0;
    std::uint16_t entrySelector = 0;
    std::uint16_t rangeShift = 0;
    std::vector<Record> records;
};

// The table directory of an sfnt file starting at `base` (no checks: tests read their own output).
inline Directory readDirectory(const std::vector<std::uint8_t>& file, std::size_t base = 0) {
    Directory d;
    d.version = be32(file, base);
    d.numTables = be16(file, base + 4);
    d.searchRange = be16(file, base + 6);
    d.entrySelector = be16(file, base + 8);
    d.rangeShift = be16(file, base + 10);
    for (std::size_t i = 0; i < d.numTables; ++i) {
        const std::size_t at = base + 12 + 16 * i;
        d.records.push_back(
            Record{be32(file, at), be32(file, at + 4), be32(file, at + 8), be32(file, at + 12)});
    }
    return d;
}

inline std::vector<std::uint8_t> tableBytes(const std::vector<std::uint8_t>& file, const Record& r) {
    return {file.begin() + r.offset, file.begin() + r.offset + r.length};
}

// The tables of a single-face font file, in the order of its directory.
inline std::vector<Table> readTables(const std::string& path) {
    const std::vector<std::uint8_t> file = readFile(path);
    std::vector<Table> tables;
    if (file.size() < 12) return tables;
    for (const Record& r : readDirectory(file).records)
        tables.push_back(Table{r.tag, tableBytes(file, r)});
    return tables;
}

class FakeFace final : public FontFace {
public:
    std::string family;
    std::string postScript;
    std::string path;
    int index = 0;
    std::vector<Table> tables;
    mutable int reads = 0; // how often the tables were listed, i.e. the face was assembled

    std::string familyName() const override { return family; }
    std::string postScriptName() const override { return postScript; }
    std::string filePath() const override { return path; }
    int faceIndex() const override { return index; }
    std::vector<std::uint32_t> tableTags() const override {
        ++reads;
        std::vector<std::uint32_t> tags;
        for (const Table& t : tables)
            tags.push_back(t.tag);
        return tags;
    }
    std::optional<std::vector<std::uint8_t>> copyTable(std::uint32_t tag) const override {
        for (const Table& t : tables)
            if (t.tag == tag) return t.data;
        return std::nullopt;
    }
};

// A face with the tables of a DejaVu file (e.g. "DejaVuSansMono.ttf") under another family name.
inline std::shared_ptr<FakeFace> dejaVuAs(const std::string& file, const std::string& family) {
    auto face = std::make_shared<FakeFace>();
    face->family = family;
    face->postScript = family + "-" + file;
    face->tables = readTables(kDejaVuDir + file);
    return face;
}

// Hands out copies of the faces it was given; counts what it was asked.
class FakeService final : public FontService {
public:
    std::map<std::pair<std::string, FontWeight>, std::shared_ptr<FakeFace>> installed;
    std::map<FontWeight, std::shared_ptr<FakeFace>> ui;
    std::optional<LineMetrics> metrics = LineMetrics{0.9, 0.25, 0.05};
    int uiRequests = 0;
    std::vector<std::pair<std::string, FontWeight>> findRequests;

    std::unique_ptr<FontFace> findFace(std::string_view family, FontWeight weight) override {
        findRequests.emplace_back(std::string(family), weight);
        const auto it = installed.find({std::string(family), weight});
        return it == installed.end() ? nullptr : std::make_unique<Proxy>(it->second);
    }
    std::unique_ptr<FontFace> uiFace(FontWeight weight) override {
        ++uiRequests;
        const auto it = ui.find(weight);
        return it == ui.end() ? nullptr : std::make_unique<Proxy>(it->second);
    }
    std::optional<LineMetrics> uiLineMetrics() override { return metrics; }

private:
    // The service's faces are owned by the caller; a proxy lets the test see what was read from them.
    class Proxy final : public FontFace {
    public:
        explicit Proxy(std::shared_ptr<FakeFace> face) : face_(std::move(face)) {}
        std::string familyName() const override { return face_->familyName(); }
        std::string postScriptName() const override { return face_->postScriptName(); }
        std::string filePath() const override { return face_->filePath(); }
        int faceIndex() const override { return face_->faceIndex(); }
        std::vector<std::uint32_t> tableTags() const override { return face_->tableTags(); }
        std::optional<std::vector<std::uint8_t>> copyTable(std::uint32_t tag) const override {
            return face_->copyTable(tag);
        }

    private:
        std::shared_ptr<FakeFace> face_;
    };
};

} // namespace quarnel::platform::fonts::testing
