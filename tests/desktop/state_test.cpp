/*
 * Tests how an effect's state travels into and out of a byte payload: an 8-byte header (the magic
 * QNS1 and a big-endian length) followed by a binary property list. The usual path is
 * state::encode, then state::decode to a dictionary, then state::read into a record of parameter
 * values and preset, with bypassIn and readExtraState fetching the bypass flag and the custom
 * curve from the same dictionary. Some tests build dictionaries or payloads by hand to pin down
 * how unusual entries are treated, and the last one hands the list to Python as a second reader.
 * Effects and payloads are built inside each test, so the tests share no state and may run in any
 * order.
 */
#include "curve_checks.h"
#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "platform/plist/plist.h"
#include "support/python_check.h"
#include "support/test_effect.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <unistd.h>

namespace quarnel::desktop {
namespace {

namespace plist = platform::plist;
using plist::Array;
using plist::Dictionary;
using plist::Value;

// The same id appears as the text key "2" in withParameters below, so the two must change
// together.
constexpr unsigned kMix = 2;

// Values away from every default: a fraction of each range, whole steps for lists and switches.
float nonDefault(const ParamSpec& spec, int salt) {
    // The fraction cycles through seven steps from 0.3 to 0.6, so neighbouring parameters get
    // different fractions and a value stored under the wrong id is likely to show.
    const float fraction = 0.3f + 0.05f * static_cast<float>(salt % 7);
    float v = spec.min + (spec.max - spec.min) * fraction;
    // Rounding can land on the default, so the value then moves one step up, or to the minimum if
    // that leaves the range. For a 0 to 1 switch with default 1 and fraction 0.6, 0.6 rounds to 1,
    // 2 is too large, and the result is 0.
    if (!spec.items.empty() || spec.unit == 2) {
        v = std::round(v);
        if (v == spec.def) {
            v = v + 1.0f <= spec.max ? v + 1.0f : spec.min;
        }
    }
    return v;
}

// Each point has a different shape and x rises from point to point, so swapped fields or reordered
// points show up. Values such as 0.4 and 0.1 have no exact binary form, which makes the comparison
// sensitive to a lossy conversion on the way.
QNShaperCurve threePoints() {
    QNShaperCurve curve{};
    curve.count = 3;
    curve.points[0] = {0.0f, 0.25f, 1};
    curve.points[1] = {0.4f, 1.0f, 2};
    curve.points[2] = {0.8125f, 0.1f, 0};
    return curve;
}

using undula::testing::expectSameCurve;

// An effect whose state differs from a fresh one in every saved field.
struct EditedEffect {
    ShaperEffect effect;
    EditedEffect() {
        int salt = 0;
        for (const ParamSpec& spec : effect.params) {
            // The salt grows with each parameter, so the values depend on the order of the
            // effect's parameter list.
            effect.setValue(spec.id, nonDefault(spec, salt++));
        }
        effect.setValue(8, 0); // "Custom", so the custom curve below is what plays
        effect.setCustomCurve(threePoints());
        // The negative number is outside the factory presets, so reading has to return the stored
        // name instead of replacing it. The name holds a two-byte and a three-byte UTF-8 character
        // to show that the text is not limited to ASCII.
        effect.setCurrentPreset({-3, "Mine \xC3\xBC\xE2\x99\xAB"});
    }
};

std::optional<Dictionary> payloadDictionary(const std::vector<std::uint8_t>& payload) {
    return state::decode(payload.data(), payload.size());
}

TEST(SavedStatePayload, RoundTripsEveryParameterPresetCurveAndBypass) {
    EditedEffect source;
    // Both settings are needed: bypassIn also returns false when the entry is absent, so only the
    // true pass proves that the flag was written.
    for (const bool bypass : {true, false}) {
        const std::vector<std::uint8_t> payload = state::encode(source.effect, bypass);
        const std::optional<Dictionary> dictionary = payloadDictionary(payload);
        ASSERT_TRUE(dictionary.has_value());

        // An untouched effect receives the state, so nothing that matches the source can have been
        // there beforehand.
        ShaperEffect fresh;
        const state::Saved saved = state::read(fresh, &*dictionary);
        EXPECT_TRUE(saved.found);
        // This must stop the test on failure, because the loop below uses the same index for the
        // effect's parameter list.
        ASSERT_EQ(saved.values.size(), 16u);
        for (std::size_t i = 0; i < saved.values.size(); ++i) {
            const ParamSpec& spec = fresh.params[i];
            EXPECT_EQ(saved.values[i].first, spec.id); // the effect's parameter order
            EXPECT_EQ(saved.values[i].second, source.effect.value(spec.id)) << spec.key;
            // Guards the test itself: if a source value equalled its default, a reader that merely
            // filled in defaults would pass.
            EXPECT_NE(saved.values[i].second, spec.def) << spec.key;
        }
        EXPECT_TRUE(saved.hasPreset);
        EXPECT_EQ(saved.presetNumber, -3);
        EXPECT_EQ(saved.presetName, "Mine \xC3\xBC\xE2\x99\xAB");
        EXPECT_EQ(state::bypassIn(&*dictionary), bypass);

        // The curve is not checked through the record; readExtraState puts it into the effect, and
        // it is compared there.
        fresh.readExtraState(&*dictionary, false);
        expectSameCurve(fresh.customCurve(), source.effect.customCurve());
    }
}

TEST(SavedStatePayload, HeaderAnnouncesTheBinaryPropertyList) {
    EditedEffect source;
    const std::vector<std::uint8_t> payload = state::encode(source.effect, true);
    // The checks below read up to byte 16: 4 of magic, 4 of length and the 8-byte signature of the
    // list.
    ASSERT_GT(payload.size(), 16u);
    EXPECT_EQ(std::string(payload.begin(), payload.begin() + 4), "QNS1");
    const std::uint32_t length = state::payloadLength(payload.data());
    // The stored length counts only the property list, not the 8 header bytes before it.
    EXPECT_EQ(length, payload.size() - 8);
    EXPECT_EQ(std::string(payload.begin() + 8, payload.begin() + 16), "bplist00");

    // The entries carry the widths a standard reader expects.
    const std::optional<Dictionary> dictionary = payloadDictionary(payload);
    ASSERT_TRUE(dictionary.has_value());
    const Dictionary* parameters = dictionary->dictionary("QuarnelParameters");
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->size(), 16u);
    for (const auto& [key, value] : *parameters) {
        ASSERT_NE(value.real(), nullptr) << key;
        // The single flag marks a 32-bit real, so parameters are stored at float width and not
        // widened to 64 bits.
        EXPECT_TRUE(value.real()->single) << key;
    }
    // Parameter keys are the decimal ids as text, not the parameters' own key names.
    EXPECT_NE(parameters->find("912"), nullptr);
    EXPECT_TRUE(dictionary->find("QuarnelPresetNumber")->integer().has_value());
    EXPECT_EQ(dictionary->boolean("QuarnelBypass"), true);
}

// A result of 0 stands for "no valid header", whether the magic is wrong or the pointer is null.
// The four different length bytes prove the byte order: 01 02 03 04 must give 0x01020304, not
// 0x04030201.
TEST(SavedStatePayload, PayloadLengthNeedsTheMagic) {
    const std::uint8_t good[8] = {'Q', 'N', 'S', '1', 0x01, 0x02, 0x03, 0x04};
    const std::uint8_t foreign[8] = {'Q', 'N', 'S', '2', 0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(state::payloadLength(good), 0x01020304u);
    EXPECT_EQ(state::payloadLength(foreign), 0u);
    EXPECT_EQ(state::payloadLength(nullptr), 0u);
}

TEST(SavedStatePayload, DamagedPayloadsDecodeToNothing) {
    EditedEffect source;
    const std::vector<std::uint8_t> good = state::encode(source.effect, false);
    // Rewrites only header bytes 4 to 7, most significant first (shifts 24, 16, 8, 0). The list
    // itself stays intact, so a refusal can only come from the length.
    const auto withLength = [&](std::uint32_t length) {
        std::vector<std::uint8_t> out = good;
        for (int i = 0; i < 4; ++i) {
            out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        }
        return out;
    };
    // Puts a correct header around any property list, so that the type of the root is the one
    // thing left to refuse.
    const auto wrap = [](const plist::Bytes& data) {
        std::vector<std::uint8_t> out = {'Q', 'N', 'S', '1'};
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(data.size() >> shift));
        }
        out.insert(out.end(), data.begin(), data.end());
        return out;
    };
    std::vector<std::uint8_t> wrongMagic = good;
    wrongMagic[3] = '0';
    std::vector<std::uint8_t> damagedList = good;
    // Byte 8 is the first byte of the list's signature; header and length remain valid, so it is
    // the list parser that has to refuse.
    damagedList[8] = 'X';

    // The lengths cover both sides of the real size. One byte too many must not read past the
    // buffer, and 10 too few cuts into the trailer that a binary property list keeps at its end.
    // 0xFFFFFFFF plus the 8 header bytes would wrap to 7 in 32-bit arithmetic, so a bounds check
    // done that way would wrongly accept it.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 8)},
        {"shorter than a header", {'Q', 'N', 'S'}},
        {"wrong magic", wrongMagic},
        {"length 0", withLength(0)},
        {"length past the end", withLength(static_cast<std::uint32_t>(good.size() - 8 + 1))},
        {"length of 4 GiB", withLength(0xFFFFFFFFu)},
        {"damaged property list", damagedList},
        {"cut-off property list", withLength(static_cast<std::uint32_t>(good.size() - 8 - 10))},
        {"array root", wrap(plist::toBinary(Value(Array{})))},
        {"string root", wrap(plist::toBinary(Value("QuarnelParameters")))},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(state::decode(bytes.data(), bytes.size()).has_value()) << name;
    }
    // A null pointer must be refused even when the size claims there is data.
    EXPECT_FALSE(state::decode(nullptr, 100).has_value());

    std::vector<std::uint8_t> trailing = good;
    trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_TRUE(state::decode(trailing.data(), trailing.size()).has_value()) << "bytes past L are ignored";
}

// What reading a dictionary gives, for one damaged or unusual entry at a time.
TEST(SavedStateReading, EachEntryContributesOnlyWhenUsable) {
    // Expected outcome for one dictionary. The mix value is compared only if mixPresent is set;
    // the number and name are compared in each case and are 0 and empty when no preset is
    // expected.
    struct Case {
        const char* name;
        Dictionary dictionary;
        bool found;
        bool mixPresent;
        float mix;
        bool hasPreset;
        std::int32_t number;
        std::string presetName;
    };
    // Parameter 0 is always a usable neighbour, so a refused mix must not take the other entry or
    // the found flag down with it.
    const auto withParameters = [](Value mix) {
        Dictionary parameters;
        parameters.set("2", std::move(mix));
        parameters.setFloat("0", 12.0f);
        Dictionary d;
        d.set("QuarnelParameters", Value(parameters));
        return d;
    };
    // Without a name the key is left out altogether, which is different from storing an empty one.
    const auto withPreset = [](Value number, std::optional<std::string> name) {
        Dictionary d;
        d.set("QuarnelPresetNumber", std::move(number));
        if (name) {
            d.setString("QuarnelPresetName", *name);
        }
        return d;
    };
    Dictionary parametersAsArray;
    parametersAsArray.set("QuarnelParameters", Value(Array{}));
    Dictionary nameOnly;
    nameOnly.setString("QuarnelPresetName", "Orphan");
    Dictionary leadingZero;
    {
        // A lenient number parser would turn "02" and "+2" into id 2 and report a mix. None of the
        // three keys is usable, yet the case expects found to be true: a parameters dictionary is
        // enough for that.
        Dictionary parameters;
        parameters.setFloat("02", 40.0f);
        parameters.setFloat("+2", 41.0f);
        parameters.setFloat("4000", 1.0f); // an id the effect does not have
        leadingZero.set("QuarnelParameters", Value(parameters));
    }

    std::vector<Case> cases;
    cases.push_back({"empty dictionary", Dictionary{}, false, false, 0, false, 0, ""});
    cases.push_back({"parameters not a dictionary", parametersAsArray, false, false, 0, false, 0, ""});
    cases.push_back({"mix as a string", withParameters(Value("50")), true, false, 0, false, 0, ""});
    cases.push_back({"mix as a boolean", withParameters(Value(true)), true, false, 0, false, 0, ""});
    cases.push_back(
        {"mix as a 32-bit real", withParameters(Value::ofFloat(37.5f)), true, true, 37.5f, false, 0, ""});
    // A 64-bit real counts only if a float holds it exactly: 0.25 does, while 0.1 in the next case
    // would change when narrowed and is dropped, not rounded.
    cases.push_back({"mix as an exact 64-bit real", withParameters(Value::ofDouble(0.25)), true, true, 0.25f,
                     false, 0, ""});
    cases.push_back({"mix as a 64-bit real no float holds", withParameters(Value::ofDouble(0.1)), true, false,
                     0, false, 0, ""});
    cases.push_back({"mix as an integer", withParameters(Value(50)), true, true, 50.0f, false, 0, ""});
    // 16777217 is 2^24 + 1, the first positive integer a float cannot hold; it would become
    // 16777216.
    cases.push_back({"mix as an integer no float holds", withParameters(Value(std::int64_t{16777217})), true,
                     false, 0, false, 0, ""});
    // As a float this rounds up to 2^63, one more than the type can hold, so an exactness check
    // that converts back to an integer without a range test would overflow.
    cases.push_back({"mix as the largest integer",
                     withParameters(Value(std::numeric_limits<std::int64_t>::max())), true, false, 0, false,
                     0, ""});
    cases.push_back({"mix NaN", withParameters(Value::ofFloat(NAN)), true, false, 0, false, 0, ""});
    cases.push_back(
        {"mix infinite", withParameters(Value::ofDouble(INFINITY)), true, false, 0, false, 0, ""});
    cases.push_back(
        {"mix beyond the float range", withParameters(Value::ofDouble(1e300)), true, false, 0, false, 0, ""});
    cases.push_back({"keys with leading zero or sign", leadingZero, true, false, 0, false, 0, ""});
    // For the effect's own presets the number decides and the name comes from the effect. The
    // cases at -1 and 10 show numbers outside that list, where the stored name is kept.
    cases.push_back({"factory number overrides the stored name", withPreset(Value(3), "Whatever"), true,
                     false, 0, true, 3, "Gate 1/16"});
    cases.push_back({"factory number without a name", withPreset(Value(0), std::nullopt), true, false, 0,
                     true, 0, "Sidechain 1/4"});
    cases.push_back(
        {"number -1 keeps the stored name", withPreset(Value(-1), "Mine"), true, false, 0, true, -1, "Mine"});
    cases.push_back(
        {"number 10 keeps the stored name", withPreset(Value(10), "Mine"), true, false, 0, true, 10, "Mine"});
    // A name that is too long is dropped whole, not shortened, and the preset number still counts.
    // The 511-byte case below must survive unchanged.
    cases.push_back(
        {"600-byte name", withPreset(Value(-1), std::string(600, 'n')), true, false, 0, true, -1, ""});
    cases.push_back({"511-byte name", withPreset(Value(-1), std::string(511, 'n')), true, false, 0, true, -1,
                     std::string(511, 'n')});
    // Without a usable number the preset is ignored entirely, so a valid name alone does not make
    // the state found.
    cases.push_back({"number as a string", withPreset(Value("3"), "Mine"), false, false, 0, false, 0, ""});
    cases.push_back({"name only", nameOnly, false, false, 0, false, 0, ""});
    // 0x100000003 keeps only its low 32 bits, which are 3, and is then treated as factory preset
    // 3.
    cases.push_back({"number cut to 32 bits", withPreset(Value(std::int64_t{0x100000003}), "Mine"), true,
                     false, 0, true, 3, "Gate 1/16"});
    // Conversion cuts toward zero, so -2.75 becomes -2 and not -3.
    cases.push_back(
        {"number as a real", withPreset(Value::ofDouble(-2.75), "Mine"), true, false, 0, true, -2, "Mine"});

    ShaperEffect effect;
    for (const Case& c : cases) {
        const state::Saved saved = state::read(effect, &c.dictionary);
        EXPECT_EQ(saved.found, c.found) << c.name;
        EXPECT_EQ(saved.hasPreset, c.hasPreset) << c.name;
        EXPECT_EQ(saved.presetNumber, c.number) << c.name;
        EXPECT_EQ(saved.presetName, c.presetName) << c.name;
        const auto mix = std::find_if(saved.values.begin(), saved.values.end(),
                                      [](const auto& v) { return v.first == kMix; });
        EXPECT_EQ(mix != saved.values.end(), c.mixPresent) << c.name;
        // EXPECT does not stop the test, so the iterator is checked again before it is used.
        if (c.mixPresent && mix != saved.values.end()) {
            EXPECT_EQ(mix->second, c.mix) << c.name;
        }
        // Ids missing from the dictionary must not be filled in with defaults here, and NaN or
        // infinity must not get through under any id.
        for (const auto& [id, value] : saved.values) {
            EXPECT_TRUE(id == kMix || id == 0) << c.name << ": id " << id << " was not in the dictionary";
            EXPECT_TRUE(std::isfinite(value)) << c.name;
        }
    }
}

TEST(SavedStateReading, NullAndNonDictionaryGiveTheEmptyRecord) {
    ShaperEffect effect;
    const Value array(Array{});
    const Value number(5);
    // The casts choose between the Dictionary and Value overloads; a plain nullptr would fit both.
    // An array or a number as root gives the same empty record as null does.
    for (const state::Saved& saved : {state::read(effect, static_cast<const Dictionary*>(nullptr)),
                                      state::read(effect, static_cast<const Value*>(nullptr)),
                                      state::read(effect, &array), state::read(effect, &number)}) {
        EXPECT_FALSE(saved.found);
        EXPECT_TRUE(saved.values.empty());
        EXPECT_FALSE(saved.hasPreset);
        EXPECT_EQ(saved.presetNumber, 0);
        EXPECT_EQ(saved.presetName, "");
    }
}

TEST(SavedStateReading, BypassOnlyFromATrueBoolean) {
    const std::vector<std::pair<Value, bool>> cases = {{Value(true), true},
                                                       {Value(false), false},
                                                       {Value(1), false},
                                                       {Value("true"), false},
                                                       {Value::ofFloat(1.0f), false}};
    for (const auto& [value, expected] : cases) {
        Dictionary d;
        d.set("QuarnelBypass", value);
        EXPECT_EQ(state::bypassIn(&d), expected);
    }
    const Dictionary empty;
    EXPECT_FALSE(state::bypassIn(&empty));
    EXPECT_FALSE(state::bypassIn(nullptr));
}

// The curve entry travels in the same dictionary; reading it is the shaper effect's, through the payload.
TEST(SavedStateReading, CurveEntriesThroughThePayload) {
    // The curve is stored as one flat array, with x, y and shape in turn for each point.
    const auto triplet = [](Array& a, float x, float y, int shape) {
        a.append(Value::ofFloat(x));
        a.append(Value::ofFloat(y));
        a.append(Value(shape));
    };
    // Two full triplets plus two spare numbers: the incomplete third is ignored, leaving 2 points
    // with the last at x = 0.5.
    Array eight;
    triplet(eight, 0.0f, 0.5f, 1);
    triplet(eight, 0.5f, 0.75f, 2);
    eight.append(Value::ofFloat(0.9f));
    eight.append(Value::ofFloat(0.1f));
    // The bad triplet is skipped as a unit, so the reader stays aligned and the point at 0.6
    // becomes the second of two.
    Array middleString;
    triplet(middleString, 0.0f, 0.2f, 0);
    middleString.append(Value::ofFloat(0.3f));
    middleString.append(Value("y"));
    middleString.append(Value(1));
    triplet(middleString, 0.6f, 0.9f, 2);
    // Far more points than are accepted: the first 64 are kept, so the last has index 63 and x =
    // 63 / 300 = 0.21.
    Array many;
    for (int i = 0; i < 300; ++i) {
        triplet(many, static_cast<float>(i) / 300.0f, 0.5f, 1);
    }
    Array two;
    two.append(Value::ofFloat(0.0f));
    two.append(Value::ofFloat(0.5f));
    // Long enough for one triplet but without a number in it. Unlike the two-number array, which
    // leaves the curve alone, this one replaces it with a single point at x = 0.
    Array noNumbers;
    noNumbers.append(Value("a"));
    noNumbers.append(Value("b"));
    noNumbers.append(Value("c"));

    struct Case {
        const char* name;
        std::optional<Value> entry; // nothing: no "QuarnelCurve" key at all
        int count;                  // 0: the custom curve stays as it was
        float lastX;
    };
    const std::vector<Case> cases = {
        {"eight numbers", Value(eight), 2, 0.5f},
        {"middle triplet holds a string", Value(middleString), 2, 0.6f},
        {"300 triplets", Value(many), 64, 63.0f / 300.0f},
        {"two numbers", Value(two), 0, 0},
        {"not an array", Value("curve"), 0, 0},
        {"missing", std::nullopt, 0, 0},
        {"no usable triplet", Value(noNumbers), 1, 0.0f},
    };
    for (const Case& c : cases) {
        // Starting from an effect that already has a custom curve makes "left as it was"
        // distinguishable from "reset".
        EditedEffect target;
        const QNShaperCurve before = target.effect.customCurve();
        const float curveParameter = target.effect.value(8);

        Dictionary d;
        state::write(target.effect, &d);
        // The rest of the dictionary is a genuine saved state; only the curve entry is exchanged,
        // or stays away when the case has none.
        d.erase("QuarnelCurve");
        if (c.entry) {
            d.set("QuarnelCurve", *c.entry);
        }
        const plist::Bytes data = plist::toBinary(Value(d));
        // The two upper length bytes are fixed at 0, so the list must stay below 65536 bytes. A
        // much larger case would need them filled in.
        std::vector<std::uint8_t> payload = {'Q',
                                             'N',
                                             'S',
                                             '1',
                                             0,
                                             0,
                                             static_cast<std::uint8_t>(data.size() >> 8),
                                             static_cast<std::uint8_t>(data.size())};
        payload.insert(payload.end(), data.begin(), data.end());
        const std::optional<Dictionary> decoded = state::decode(payload.data(), payload.size());
        ASSERT_TRUE(decoded.has_value()) << c.name;
        target.effect.readExtraState(&*decoded, false);

        const QNShaperCurve after = target.effect.customCurve();
        if (c.count == 0) {
            expectSameCurve(after, before);
        } else {
            ASSERT_EQ(after.count, c.count) << c.name;
            EXPECT_FLOAT_EQ(after.points[c.count - 1].x, c.lastX) << c.name;
        }
        // Reading the entry changes only the points. Parameter 8, which selects the curve, is an
        // ordinary parameter value and must not move.
        EXPECT_EQ(target.effect.value(8), curveParameter)
            << c.name << ": the curve parameter is not the state's";
    }
}

// An effect with parameters the shaper does not have: one left out of the state, one momentary action.
class PlainEffect final : public undula::testing::StubEffect {
public:
    PlainEffect() : StubEffect("Plain") {
        // The minimum is the same for each parameter; range, default and whether it is saved vary.
        const auto add = [this](std::uint32_t id, const char* key, float max, float def, bool saved) {
            ParamSpec spec;
            spec.id = id;
            spec.key = key;
            spec.min = -10.0f;
            spec.max = max;
            spec.def = def;
            spec.saved = saved;
            addParam(std::move(spec));
        };
        add(1, "gain", 10.0f, 1.0f, true);
        // Parameters 2 and 3 are both left out of the state, but the test below expects reading to
        // supply a default for 2 and to omit 3.
        add(2, "meterHold", 1.0f, 0.5f, false);
        add(3, "peakReset", 1.0f, 0.0f, false);
        add(4095, "last", 5000.0f, 7.0f, true);
        // A single factory preset gives number 0 a name of its own, which the stored name can then
        // disagree with.
        presets = {{"Only", {}}};
    }
};

TEST(SavedStateWriting, WritesOnlySavedParametersAndNoBypass) {
    PlainEffect effect;
    effect.setValue(1, -2.5f);
    // Moved away from its default of 0.5, so that the default seen after reading cannot be just
    // the current value.
    effect.setValue(2, 0.9f);
    effect.setValue(4095, 4321.0f);
    effect.setCurrentPreset({0, "Renamed"});
    Dictionary d;
    state::write(effect, &d);
    // Bypass is not part of what write produces; encode, which receives it as an argument, is what
    // adds it.
    EXPECT_EQ(d.find("QuarnelBypass"), nullptr);
    EXPECT_EQ(d.integer("QuarnelPresetNumber"), 0);
    EXPECT_EQ(*d.string("QuarnelPresetName"), "Renamed");
    const Dictionary* parameters = d.dictionary("QuarnelParameters");
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->size(), 2u);
    EXPECT_EQ(parameters->number("1"), -2.5);
    EXPECT_EQ(parameters->number("4095"), 4321.0);
    state::write(effect, nullptr); // nothing to write into: no crash

    // Unsaved parameters return to their defaults on reading; momentary actions are left alone.
    const state::Saved saved = state::read(effect, &d);
    // The record follows the effect's parameter order and mixes stored values with the default for
    // id 2. The 0.9 set above is lost on purpose.
    const ParamValues expected = {{1, -2.5f}, {2, 0.5f}, {4095, 4321.0f}};
    EXPECT_EQ(saved.values, expected);
    // Writing kept the name "Renamed", but reading number 0 goes by the factory list and returns
    // its name.
    EXPECT_EQ(saved.presetName, "Only");
}

// Python's plistlib, an independent reader of the binary format, sees the payload's dictionary with the
// keys, types and values the format promises.
TEST(SavedStateInterchange, IndependentReaderSeesTheEntries) {
    if (!undula::testing::hasPython()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    EditedEffect source;
    const std::vector<std::uint8_t> payload = state::encode(source.effect, true);
    const undula::testing::TempFolder dir("undula-state");
    ASSERT_FALSE(dir.path().empty());
    {
        // The inner scope closes the stream, so the data is flushed to disk before Python opens
        // the file.
        std::ofstream out(dir.path() / "state.plist", std::ios::binary);
        // Skips the 8-byte header, as plistlib expects the file to begin with the property list's
        // own signature.
        out.write(reinterpret_cast<const char*>(payload.data() + 8),
                  static_cast<std::streamsize>(payload.size() - 8));
    }

    // The check function prints the first mismatch and exits with status 1. Packing a value to 32
    // bits and back in f32 shows whether it fits a float exactly.
    std::string script = "import plistlib, struct, sys\n"
                         "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                         "def f32(v): return struct.unpack('f', struct.pack('f', v))[0] == v\n"
                         "def check(ok, what):\n"
                         "    if not ok: print('mismatch:', what); sys.exit(1)\n"
                         "p = d['QuarnelParameters']\n"
                         "check(type(p) is dict, 'parameters')\n";
    char line[256];
    std::string keys;
    for (const ParamSpec& spec : source.effect.params) {
        // 17 significant digits are enough to reproduce a double exactly, so the script can
        // compare with == and needs no tolerance. Testing the type as well rejects an integer that
        // happens to be equal.
        std::snprintf(line, sizeof line,
                      "check(type(p['%u']) is float and f32(p['%u']) and p['%u'] == %.17g, 'value %u')\n",
                      spec.id, spec.id, spec.id, static_cast<double>(source.effect.value(spec.id)), spec.id);
        script += line;
        keys += "'" + std::to_string(spec.id) + "',";
    }
    // Comparing the complete key lists also catches extra entries, which the checks per parameter
    // would miss.
    script += "check(sorted(p.keys()) == sorted([" + keys + "]), 'parameter keys')\n";
    script +=
        "check(type(d['QuarnelPresetNumber']) is int and d['QuarnelPresetNumber'] == -3, 'preset number')\n";
    script += "check(d['QuarnelPresetName'].encode('utf-8') == bytes.fromhex('";
    // The bytes must be unsigned: where char is signed, 0xC3 would be extended and printed as
    // ffffffc3. Writing the name in hex also keeps the script plain ASCII.
    for (const unsigned char c : std::string("Mine \xC3\xBC\xE2\x99\xAB")) {
        std::snprintf(line, sizeof line, "%02x", c);
        script += line;
    }
    script += "'), 'preset name')\n";
    // An integer 1 equals True in Python, so the identity test is needed to prove the entry is a
    // boolean.
    script += "check(d['QuarnelBypass'] is True, 'bypass')\n";
    script += "c = d['QuarnelCurve']\n";
    const QNShaperCurve curve = source.effect.customCurve();
    std::snprintf(line, sizeof line, "check(type(c) is list and len(c) == %d, 'curve length')\n",
                  3 * curve.count);
    script += line;
    // Point i occupies entries 3i to 3i + 2, so point 1 is checked at 3, 4 and 5. Coordinates must
    // be reals and the shape an integer.
    for (int i = 0; i < curve.count; ++i) {
        std::snprintf(
            line, sizeof line,
            "check(type(c[%d]) is float and c[%d] == %.17g and type(c[%d]) is float and c[%d] == %.17g "
            "and type(c[%d]) is int and c[%d] == %d, 'point %d')\n",
            3 * i, 3 * i, static_cast<double>(curve.points[i].x), 3 * i + 1, 3 * i + 1,
            static_cast<double>(curve.points[i].y), 3 * i + 2, 3 * i + 2, curve.points[i].shape, i);
        script += line;
    }
    // The top level must hold exactly these five keys, so a newly saved entry has to be added here
    // too.
    script += "check(set(d.keys()) == {'QuarnelParameters', 'QuarnelPresetNumber', 'QuarnelPresetName', "
              "'QuarnelBypass', 'QuarnelCurve'}, 'top-level keys')\n"
              "print('ok')\n";
    std::string output;
    const int status = undula::testing::runPython(dir, script, dir.file("state.plist"), output);
    EXPECT_EQ(status, 0) << output;
    // The final "ok" is printed only after all the checks have passed, so the exact output proves
    // that the script ran to its end.
    EXPECT_EQ(output, "ok\n");
}

} // namespace
} // namespace quarnel::desktop
