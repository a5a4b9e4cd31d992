/*
 * Finds installed fonts by asking fontconfig for candidates in order of closeness and opening the
 * first suitable one with FreeType. Every request runs through first(), which builds a pattern,
 * sorts the installed fonts against it, filters them with usable() and the caller's own test, and
 * wraps the opened face. A face copies its names and path out of the pattern, because the font set
 * is released when the search returns, and it shares ownership of the FreeType library. The UI
 * line metrics come from the same search and are remembered after the first request, even when it
 * found nothing.
 */
#include "platform/fonts/fontconfig_service.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace quarnel::platform::fonts {
namespace {

// One FreeType library per service, kept alive by every face opened with it.
class FreeTypeLibrary {
public:
    FreeTypeLibrary() {
        // A failed start leaves the handle null; first() tests for that before it searches, so the
        // failure shows up as "no font found".
        if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
    }
    ~FreeTypeLibrary() {
        // This also frees faces that are still open, so it must not run until the last
        // FT_Done_Face has; the shared ownership in FreeTypeFace ensures that.
        if (library_ != nullptr) FT_Done_FreeType(library_);
    }
    FreeTypeLibrary(const FreeTypeLibrary&) = delete;
    FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;

    FT_Library get() const { return library_; }

private:
    FT_Library library_ = nullptr;
};

struct FcPatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
// Destroying a set also releases its hold on the patterns in it, so a candidate taken from the set
// must not be used afterwards.
struct FcFontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FcFontSetDeleter>;

// Copies the n-th value, since the characters belong to the pattern. An empty result stands for a
// missing value, one of another type, or an n past the last value, and hasFamily() relies on that
// to end its loop.
std::string patternString(const FcPattern* pattern, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr) return {};
    return reinterpret_cast<const char*>(value);
}

// Reads the first value of a property as an integer, then as a real number rounded to the nearest
// integer. A property that is absent or readable as neither gives the fallback.
int patternInteger(const FcPattern* pattern, const char* object, int fallback) {
    int value = 0;
    if (FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch) return value;
    double real = 0;
    if (FcPatternGetDouble(pattern, object, 0, &real) == FcResultMatch && std::isfinite(real))
        return int(std::lround(real));
    return fallback;
}

bool sameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    // The casts are needed because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A font can carry several family names, for example one per language, and any of them may match.
// The empty-name test comes first, so an empty request matches nothing.
bool hasFamily(const FcPattern* pattern, std::string_view family) {
    for (int n = 0;; ++n) {
        const std::string name = patternString(pattern, FC_FAMILY, n);
        if (name.empty()) return false;
        if (sameName(name, family)) return true;
    }
}

int fcWeight(FontWeight weight) {
    switch (weight) {
    case FontWeight::Regular:
        return FC_WEIGHT_REGULAR;
    case FontWeight::Semibold:
        return FC_WEIGHT_SEMIBOLD;
    case FontWeight::Bold:
        return FC_WEIGHT_BOLD;
    }
    // Reached only by a value outside the enumerators, which is treated as regular.
    return FC_WEIGHT_REGULAR;
}

// Only upright outline faces in an sfnt file can become renderer fonts. Named instances of a variable
// font are left out: the renderer draws a variable font's default outlines only, so an instance's weight
// would be lost.
bool usable(const FcPattern* pattern) {
    FcBool scalable = FcFalse;
    if (FcPatternGetBool(pattern, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return false;
    const std::string format = patternString(pattern, FC_FONTFORMAT);
    // A bare CFF file also reports "CFF" here, which is why first() checks again for an sfnt once
    // the face is open.
    if (format != "TrueType" && format != "CFF") return false;
    // A font that states no slant counts as upright.
    if (patternInteger(pattern, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN) return false;
    // The upper 16 bits of the index number a variable font's instance and the lower 16 the face
    // within the file: 0x00020001 is instance 2 of face 1 and is refused, while 0x00000001 passes.
    if ((patternInteger(pattern, FC_INDEX, 0) >> 16) != 0) return false;
    return !patternString(pattern, FC_FILE).empty();
}

class FreeTypeFace final : public FontFace {
public:
    // Takes ownership of an open face. The pattern is read only during construction and need not
    // live longer.
    FreeTypeFace(std::shared_ptr<FreeTypeLibrary> library, FT_Face face, const FcPattern* pattern)
        : library_(std::move(library)), face_(face), family_(patternString(pattern, FC_FAMILY)),
          postScriptName_(patternString(pattern, FC_POSTSCRIPT_NAME)), path_(patternString(pattern, FC_FILE)),
          index_(patternInteger(pattern, FC_INDEX, 0) & 0xffff) {
        // Fontconfig's names win; FreeType's fill the gaps, and either may be missing there too,
        // which leaves the name empty.
        if (postScriptName_.empty()) {
            if (const char* name = FT_Get_Postscript_Name(face_)) postScriptName_ = name;
        }
        if (family_.empty() && face_->family_name != nullptr) family_ = face_->family_name;
    }
    // The destructor body runs before the members are destroyed, so the library is still alive
    // when the face is closed.
    ~FreeTypeFace() override { FT_Done_Face(face_); }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    std::string familyName() const override { return family_; }
    std::string postScriptName() const override { return postScriptName_; }
    std::string filePath() const override { return path_; }
    int faceIndex() const override { return index_; }

    std::vector<std::uint32_t> tableTags() const override {
        std::vector<std::uint32_t> tags;
        if (!FT_IS_SFNT(face_)) return tags;
        FT_ULong count = 0;
        // With a null tag pointer FreeType reports only the number of tables.
        if (FT_Sfnt_Table_Info(face_, 0, nullptr, &count) != 0) return tags;
        tags.reserve(count);
        for (FT_ULong i = 0; i < count; ++i) {
            FT_ULong tag = 0;
            FT_ULong length = 0;
            if (FT_Sfnt_Table_Info(face_, FT_UInt(i), &tag, &length) == 0) tags.push_back(std::uint32_t(tag));
        }
        return tags;
    }

    std::optional<std::vector<std::uint8_t>> copyTable(std::uint32_t tag) const override {
        // Tag 0 would read the whole file, which is not a table.
        if (tag == 0 || !FT_IS_SFNT(face_)) return std::nullopt;
        FT_ULong length = 0;
        // Called with no buffer and a length of 0, FreeType only reports the table's size; the
        // second call then fills a buffer of that size. An empty table skips the second call and
        // comes back as an empty vector, which is distinct from nullopt for a failed read.
        if (FT_Load_Sfnt_Table(face_, tag, 0, nullptr, &length) != 0) return std::nullopt;
        std::vector<std::uint8_t> bytes(length);
        if (length > 0 && FT_Load_Sfnt_Table(face_, tag, 0, bytes.data(), &length) != 0) return std::nullopt;
        bytes.resize(length);
        return bytes;
    }

    // Per point: FreeType's line metrics are the face's hhea values (or its OS/2 ones when those are zero).
    std::optional<LineMetrics> lineMetrics() const {
        if (!FT_IS_SCALABLE(face_) || face_->units_per_EM == 0) return std::nullopt;
        const double em = face_->units_per_EM;
        const double ascent = face_->ascender / em;
        // FreeType gives the descender as negative below the baseline, while LineMetrics holds it
        // as positive.
        const double descent = -face_->descender / em;
        // The height is the distance between baselines, so what ascent and descent leave over is
        // the leading: with 1000 units per em, 900, -200 and 1150 give 0.9, 0.2 and 0.05. A height
        // smaller than the two together gives 0.
        const double leading = std::max(0.0, face_->height / em - ascent - descent);
        return LineMetrics{ascent, descent, leading};
    }

private:
    std::shared_ptr<FreeTypeLibrary> library_;
    FT_Face face_;
    std::string family_;
    std::string postScriptName_;
    std::string path_;
    int index_;
};

class FontconfigService final : public FontService {
public:
    FontconfigService() : library_(std::make_shared<FreeTypeLibrary>()) {}

    // Fontconfig also offers substitutes, so the filter insists on the family name and the exact
    // weight. A family with only regular and bold faces gives null for semibold, and a candidate
    // without a weight reads as -1 and never matches.
    std::unique_ptr<FontFace> findFace(std::string_view family, FontWeight weight) override {
        // The copy supplies the terminating zero that a string_view does not promise.
        const std::string name(family);
        const int wanted = fcWeight(weight);
        return first(name.c_str(), wanted, [&](const FcPattern* candidate) {
            return hasFamily(candidate, family) && patternInteger(candidate, FC_WEIGHT, -1) == wanted;
        });
    }

    // Accepts whichever usable candidate ranks first, so here the weight is a preference and the
    // face may have another one.
    std::unique_ptr<FontFace> uiFace(FontWeight weight) override {
        return first("sans-serif", fcWeight(weight), [](const FcPattern*) { return true; });
    }

    std::optional<LineMetrics> uiLineMetrics() override {
        if (!metricsKnown_) {
            // Set before the search so that a failed one is not repeated on each call.
            metricsKnown_ = true;
            // The downcast below holds because first() creates no other kind of face.
            if (auto face = uiFace(FontWeight::Regular))
                metrics_ = static_cast<const FreeTypeFace&>(*face).lineMetrics();
        }
        return metrics_;
    }

private:
    // The first face in fontconfig's order of preference for the family and weight that is usable, passes
    // `accept` and opens in FreeType.
    template <class Accept>
    std::unique_ptr<FontFace> first(const char* family, int weight, Accept accept) {
        if (library_->get() == nullptr) return nullptr;
        PatternPtr pattern(FcPatternCreate());
        if (pattern == nullptr) return nullptr;
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight);
        FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
        FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
        // Fontconfig needs the configured substitutions and then the defaults applied before
        // sorting; this step is also what turns an alias such as "sans-serif" into real families.
        if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return nullptr;
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        // FcFalse turns trimming off. With it on, fontconfig would drop fonts that add no new
        // characters, and the weight findFace() wants could be among them.
        FontSetPtr sorted(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
        if (sorted == nullptr) return nullptr;
        for (int i = 0; i < sorted->nfont; ++i) {
            const FcPattern* candidate = sorted->fonts[i];
            // The pattern is tested first, so files of unsuitable fonts are never opened.
            if (!usable(candidate) || !accept(candidate)) continue;
            FT_Face face = nullptr;
            const std::string path = patternString(candidate, FC_FILE);
            if (FT_New_Face(library_->get(), path.c_str(), patternInteger(candidate, FC_INDEX, 0) & 0xffff,
                            &face) != 0)
                continue;
            if (!FT_IS_SFNT(face)) {
                // No FreeTypeFace owns the face yet, so it has to be closed by hand.
                FT_Done_Face(face);
                continue;
            }
            return std::make_unique<FreeTypeFace>(library_, face, candidate);
        }
        return nullptr;
    }

    std::shared_ptr<FreeTypeLibrary> library_;
    // Tells "not looked up yet" from "looked up and none found", which an empty metrics_ alone
    // cannot.
    bool metricsKnown_ = false;
    std::optional<LineMetrics> metrics_;
};

} // namespace

std::unique_ptr<FontService> makeSystemFontService() {
    return std::make_unique<FontconfigService>();
}

} // namespace quarnel::platform::fonts
