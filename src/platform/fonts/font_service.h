#pragma once

// The font service the editor's fonts come from: installed faces found by family and weight or as the
// desktop's UI sans, with the names, file and raw sfnt tables of each. The Linux service sits on fontconfig
// and FreeType (fontconfig_service.h); tests hand in a fake.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::platform::fonts {

enum class FontWeight { Regular, Semibold, Bold };

// Line metrics of a font per point of its size (ascent and descent both positive).
struct LineMetrics {
    double ascent = 0;
    double descent = 0;
    double leading = 0;
};

class FontFace {
public:
    virtual ~FontFace() = default;

    // [main thread] The family name ("Avenir Next", "DejaVu Sans").
    virtual std::string familyName() const = 0;
    // [main thread] The PostScript name ("AvenirNext-DemiBold"); empty when the face has none.
    virtual std::string postScriptName() const = 0;
    // [main thread] The file that holds the face; empty when it does not come from a file.
    virtual std::string filePath() const = 0;
    // [main thread] The index of the face inside a collection file; 0 for a single-face file.
    virtual int faceIndex() const = 0;
    // [main thread] The tags of the face's sfnt tables in the order the face lists them; empty when the
    // tables cannot be read (not an sfnt face).
    virtual std::vector<std::uint32_t> tableTags() const = 0;
    // [main thread] The raw bytes of one table as stored in the font; nothing when it cannot be read.
    virtual std::optional<std::vector<std::uint8_t>> copyTable(std::uint32_t tag) const = 0;
};

class FontService {
public:
    virtual ~FontService() = default;

    // [main thread] The installed face of exactly this family (case-insensitive) and weight, upright and of
    // normal width; null when it is not installed. Never a substitute of another family.
    virtual std::unique_ptr<FontFace> findFace(std::string_view family, FontWeight weight) = 0;
    // [main thread] The desktop's UI sans face nearest to the weight (a semibold request gets the bold
    // face of a family that has no semibold); null when there is no usable face at all.
    virtual std::unique_ptr<FontFace> uiFace(FontWeight weight) = 0;
    // [main thread] The regular UI sans face's ascent, descent and leading per point; nothing without one.
    virtual std::optional<LineMetrics> uiLineMetrics() = 0;
};

} // namespace quarnel::platform::fonts
