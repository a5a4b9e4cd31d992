/*
 * Checks the property list readers and writers, binary and XML, by round trips, by hand-made input
 * that must be read or refused, and by exchanging files with Python's plistlib. everyType supplies
 * one value tree that the round-trip, damage and interchange tests share. BinaryBuilder lays out
 * binary files object by object, so a test can choose each marker, reference and field width. A
 * reader signals refusal with an empty optional, a writer with empty output.
 */
#include "platform/plist/plist.h"
#include "support/comma_locale.h"
#include "support/python_check.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarnel::platform::plist {
namespace {

// Builds binary property lists object by object, so tests can state exactly which bytes a reader meets.
struct BinaryBuilder {
    // Encoded objects in index order. References are indexes into this list, so the order of add()
    // calls decides what a reference means.
    std::vector<Bytes> objects;
    // Bytes for each entry of the offset table. One byte reaches offset 255, so larger files need
    // a wider setting before build().
    int offsetSize = 1;
    // Bytes for each object reference. Set it before calling container() or dictionary(): they
    // encode references at once, while build() writes the value it finds at the end into the
    // trailer, and the two must agree.
    int refSize = 1;
    // Index of the top object, by default the first one added.
    std::uint64_t root = 0;

    // Returns the index by which other objects refer to this one.
    std::size_t add(Bytes object) {
        objects.push_back(std::move(object));
        return objects.size() - 1;
    }

    // Writes the lowest `size` bytes of the value, highest byte first: 0x0102 in two bytes becomes
    // 01 02. Higher bits that do not fit are dropped, and size may be at most 8, as a larger shift
    // is undefined.
    static void appendBig(Bytes& out, std::uint64_t value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }

    // A container marker with its references in this builder's reference size.
    Bytes container(std::uint8_t marker, const std::vector<std::uint64_t>& refs) const {
        // The low half of the marker holds counts up to 14. The value 15 means that the count
        // follows as an integer object, here always two bytes wide: three references under 0xA0
        // start with A3, twenty with AF 11 00 14.
        Bytes out{static_cast<std::uint8_t>(marker | (refs.size() < 15 ? refs.size() : 0x0F))};
        if (refs.size() >= 15) {
            out.push_back(0x11);
            appendBig(out, refs.size(), 2);
        }
        for (const std::uint64_t ref : refs) {
            appendBig(out, ref, refSize);
        }
        return out;
    }

    // A dictionary marker with its key references, then its value references.
    Bytes dictionary(const std::vector<std::uint64_t>& keys, const std::vector<std::uint64_t>& values) const {
        // The count has to fit in the marker, so this takes at most 14 keys, with as many values;
        // two pairs give 0xD2. Larger dictionaries are encoded by hand where a test needs them.
        Bytes out{static_cast<std::uint8_t>(0xD0 | keys.size())};
        for (const std::uint64_t ref : keys) {
            appendBig(out, ref, refSize);
        }
        for (const std::uint64_t ref : values) {
            appendBig(out, ref, refSize);
        }
        return out;
    }

    // The length shares the marker byte, so the text must be shorter than 15 characters: "same"
    // becomes 54 followed by its four letters.
    static Bytes ascii(std::string_view text) {
        // Sized up front: GCC 12 at -O3 reports a false -Warray-bounds when a one-byte vector is grown by
        // insert.
        Bytes out(1 + text.size());
        out[0] = static_cast<std::uint8_t>(0x50 | text.size());
        std::copy(text.begin(), text.end(), out.begin() + 1);
        return out;
    }

    // Joins header, objects, offset table and trailer. Nothing is checked here, so a test can
    // build files that break the format's rules.
    Bytes build() const {
        Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> offsets;
        for (const Bytes& object : objects) {
            // Offsets count from the start of the file, so the first object sits at 8, right after
            // the header.
            offsets.push_back(out.size());
            out.insert(out.end(), object.begin(), object.end());
        }
        const std::uint64_t table = out.size();
        for (const std::uint64_t offset : offsets) {
            appendBig(out, offset, offsetSize);
        }
        // The trailer is 32 bytes: six zeros, the two sizes, then object count, root index and
        // table position in 8 bytes each.
        Bytes trailer(6, 0);
        trailer.push_back(static_cast<std::uint8_t>(offsetSize));
        trailer.push_back(static_cast<std::uint8_t>(refSize));
        appendBig(trailer, objects.size(), 8);
        appendBig(trailer, root, 8);
        appendBig(trailer, table, 8);
        out.insert(out.end(), trailer.begin(), trailer.end());
        return out;
    }
};

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Value everyType() {
    Dictionary root;
    root.setBoolean("true", true);
    root.setBoolean("false", false);
    Array integers;
    // Pairs on both sides of the points where an unsigned value needs more bytes (255 and 256,
    // 65535 and 65536, 4294967295 and 4294967296), then a negative number and both ends of the
    // signed range.
    for (const std::int64_t v :
         {std::int64_t{0}, std::int64_t{255}, std::int64_t{256}, std::int64_t{65535}, std::int64_t{65536},
          std::int64_t{4294967295}, std::int64_t{4294967296}, std::int64_t{-1},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        integers.append(Value(v));
    }
    root.set("integers", integers);
    // The same decimal in two widths: 0.1f and 0.1 are different numbers, so a reader or writer
    // that mixes up the widths is caught.
    root.setFloat("float", 0.1f);
    root.setFloat("float negative zero", -0.0f);
    root.setDouble("double", 0.1);
    // The smallest positive double; a loss of precision in text or in conversion can turn it into
    // 0.
    root.setDouble("double tiny", 5e-324);
    // A negative value is a moment before the zero point from which the format counts dates.
    root.set("date", Value(Date{-86400.0}));
    // The characters & < and > have to be escaped in XML and must come back unchanged.
    root.setString("ascii", "Sidechain 1/4 & <more>");
    root.setString("unicode",
                   "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x99\xAB \xF0\x9F\x8E\xB5"); // two-byte, three-byte, astral
    root.setString("empty", "");
    // 300 characters is past the 14 that fit in a marker and past a one-byte count too.
    root.setString("long", std::string(300, 'x'));
    root.setData("data", Bytes{0, 1, 2, 0xFF, 0x80});
    root.setData("data empty", Bytes{});
    root.setData("data long", Bytes(40, 0xA5));
    Array nested;
    nested.append(Value(Array{}));
    nested.append(Value(Dictionary{}));
    Dictionary inner;
    inner.setInteger("deep", 7);
    nested.append(Value(inner));
    root.set("nested", nested);
    Array many;
    for (int i = 0; i < 300; ++i) { // counts past 15 and references past one byte
        // Steps of 0.25 are exact in 32 bits, so the last element is exactly 299 * 0.25 = 74.75,
        // which later tests compare without a tolerance.
        many.append(Value::ofFloat(static_cast<float>(i) * 0.25f));
    }
    root.set("many", many);
    return Value(root);
}

TEST(PropertyListRoundTrip, BinaryKeepsEveryTypeAndRealWidth) {
    const Value original = everyType();
    const Bytes bytes = toBinary(original);
    ASSERT_FALSE(bytes.empty());
    const std::optional<Value> back = fromBinary(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, original);
    const Dictionary& dictionary = *back->dictionary();
    EXPECT_TRUE(dictionary.find("float")->real()->single);
    EXPECT_FALSE(dictionary.find("double")->real()->single);
    // Equality cannot see this, as -0.0 == 0.0; the sign bit has to be looked at by itself.
    EXPECT_TRUE(std::signbit(dictionary.find("float negative zero")->real()->value));
    // parse() is given no form and must recognise the binary one from the bytes.
    EXPECT_EQ(parse(bytes), original);
}

// Shared by the plain test and the one under a comma locale. A fatal assertion in here leaves this
// function but not its caller.
void expectXmlKeepsEveryValue() {
    const Value original = everyType();
    const std::string xml = toXml(original);
    ASSERT_FALSE(xml.empty());
    const std::optional<Value> back = fromXml(xml);
    ASSERT_TRUE(back.has_value()) << xml;
    // XML has one kind of real: widths come back as 64-bit, values exactly.
    const Dictionary& dictionary = *back->dictionary();
    // The 32-bit value widened to a double is about 0.10000000149, so it has to be compared with
    // 0.1f converted and not with 0.1.
    EXPECT_EQ(dictionary.find("float")->real()->value, static_cast<double>(0.1f));
    EXPECT_EQ(dictionary.number("double"), 0.1);
    EXPECT_EQ(dictionary.number("double tiny"), 5e-324);
    EXPECT_EQ(*dictionary.find("integers"), *original.dictionary()->find("integers"));
    // The entries holding reals are left out of this whole-value comparison, because a 32-bit real
    // comes back from XML marked as 64-bit.
    for (const char* key : {"true", "false", "date", "ascii", "unicode", "empty", "long", "data",
                            "data empty", "data long", "nested"}) {
        ASSERT_NE(dictionary.find(key), nullptr) << key;
        EXPECT_EQ(*dictionary.find(key), *original.dictionary()->find(key)) << key;
    }
    // These reals were 32-bit as well, so the array is checked by its size and its last number.
    const Array& many = *dictionary.array("many");
    ASSERT_EQ(many.size(), 300u);
    EXPECT_EQ(many.at(299)->number(), 74.75);
    EXPECT_EQ(parse(bytesOf(xml)).has_value(), true);
}

TEST(PropertyListRoundTrip, XmlKeepsEveryValue) {
    expectXmlKeepsEveryValue();
}

// XML has a node limit of its own, checked before libplist builds anything: an array of one item less
// than the limit (the array is a node too) is read, one more is refused.
TEST(PropertyListXmlReading, NodeLimitHoldsBeforeLibplistParses) {
    auto arrayOf = [](std::size_t items) {
        std::string text = "<plist version=\"1.0\"><array>";
        for (std::size_t i = 0; i < items; ++i) {
            text += "<true/>";
        }
        return text + "</array></plist>";
    };
    const std::optional<Value> within = fromXml(arrayOf(kMaxXmlNodes - 1));
    ASSERT_TRUE(within.has_value());
    EXPECT_EQ(within->array()->size(), kMaxXmlNodes - 1);
    EXPECT_FALSE(fromXml(arrayOf(kMaxXmlNodes)).has_value());
    EXPECT_FALSE(fromXml(arrayOf(4 * kMaxNodes)).has_value());
}

// Reals are written with a '.' and read as such whatever decimal point the process locale has.
TEST(PropertyListRoundTrip, XmlRealsIgnoreACommaDecimalLocale) {
    const undula::testing::CommaDecimalLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale on this machine";
    expectXmlKeepsEveryValue();
    Array reals;
    reals.append(Value::ofDouble(0.5));
    reals.append(Value::ofDouble(-1.25e-7));
    const std::string xml = toXml(Value(reals));
    // Looks at the text itself: a writer and a reader that both used a comma would still agree
    // with each other in a round trip.
    EXPECT_NE(xml.find("<real>0.5</real>"), std::string::npos) << xml;
    const std::optional<Value> back = fromXml(xml);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, Value(reals));
}

TEST(PropertyListRoundTrip, ScalarRootsAndNonFiniteReals) {
    // The top value need not be a dictionary; each of these kinds must survive as the root in both
    // forms.
    const std::vector<Value> roots = {Value(true),   Value(42),       Value::ofDouble(-2.5),
                                      Value("text"), Value(Bytes{9}), Value(Array{})};
    for (const Value& root : roots) {
        EXPECT_EQ(fromBinary(toBinary(root)), root);
        EXPECT_EQ(fromXml(toXml(root)), root);
    }
    const std::optional<Value> inf = fromXml(toXml(Value::ofDouble(-INFINITY)));
    ASSERT_TRUE(inf.has_value());
    EXPECT_EQ(inf->number(), -INFINITY);
    const std::optional<Value> nan = fromBinary(toBinary(Value::ofFloat(NAN)));
    ASSERT_TRUE(nan.has_value());
    // NaN is not equal to itself, so the result cannot be compared with ==.
    EXPECT_TRUE(std::isnan(*nan->number()));
}

TEST(PropertyListRoundTrip, NestingBeyondTheLimitIsNotWritten) {
    Value value(Array{});
    // Starts from one empty array and wraps it kMaxDepth + 1 times, which gives kMaxDepth + 2
    // arrays inside each other.
    for (int i = 0; i < kMaxDepth + 1; ++i) {
        Array outer;
        // The current value moves into the new outer array, which then takes its place; no level
        // is copied.
        outer.append(std::move(value));
        value = Value(std::move(outer));
    }
    // Empty output is how both writers refuse. A valid file is never empty, so the two cannot be
    // confused.
    EXPECT_TRUE(toBinary(value).empty());
    EXPECT_TRUE(toXml(value).empty());
}

// Integers and reals in every width a standard writer may use.
TEST(PropertyListBinaryReading, ReadsEveryNumberWidth) {
    struct Case {
        const char* name;
        Bytes object;
        Type type;
        double value;
        bool single;
    };
    // The high half of a marker names the type and the low half the width as a power of two: 0x12
    // is an integer of 2^2 = 4 bytes, 0x23 a real of 8. Eight bytes ending in FE are -2 in two's
    // complement, and 3F C0 00 00 is 1.5 as a 32-bit real.
    const std::vector<Case> cases = {
        {"1-byte integer", {0x10, 0xFF}, Type::Integer, 255, false},
        {"2-byte integer", {0x11, 0x01, 0x00}, Type::Integer, 256, false},
        {"4-byte integer is unsigned", {0x12, 0xFF, 0xFF, 0xFF, 0xFF}, Type::Integer, 4294967295.0, false},
        {"8-byte integer is signed",
         {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
         Type::Integer,
         -2,
         false},
        {"16-byte integer within 64 bits",
         {0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00},
         Type::Integer,
         256,
         false},
        {"4-byte real", {0x22, 0x3F, 0xC0, 0x00, 0x00}, Type::Real, 1.5, true},
        {"8-byte real", {0x23, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A}, Type::Real, 0.1, false},
    };
    for (const Case& c : cases) {
        BinaryBuilder builder;
        builder.add(c.object);
        const std::optional<Value> value = fromBinary(builder.build());
        ASSERT_TRUE(value.has_value()) << c.name;
        EXPECT_EQ(value->type(), c.type) << c.name;
        // The expected values are doubles; each integer listed is small enough to be held exactly.
        EXPECT_EQ(value->number(), c.value) << c.name;
        if (c.type == Type::Real) {
            EXPECT_EQ(value->real()->single, c.single) << c.name;
        }
    }
}

TEST(PropertyListBinaryReading, ReadsWideReferencesAndOffsetsAndUtf16) {
    BinaryBuilder builder;
    // Wider than this small file needs: the reader must take both widths from the trailer and not
    // work them out from the file size. They are set before dictionary() encodes its references.
    builder.offsetSize = 3;
    builder.refSize = 2;
    // Keys are objects 1 and 2, values 3 and 4, so "n" maps to 5 and the UTF-16 key to true.
    builder.add(builder.dictionary({1, 2}, {3, 4}));
    builder.add(BinaryBuilder::ascii("n"));
    builder.add({0x63, 0x00, 0x4E, 0xD8, 0x3C, 0xDF, 0xB5}); // UTF-16 key: "N" and an astral note
    builder.add({0x10, 0x05});
    builder.add({0x09});
    const std::optional<Value> value = fromBinary(builder.build());
    ASSERT_TRUE(value.has_value());
    const Dictionary& dictionary = *value->dictionary();
    EXPECT_EQ(dictionary.integer("n"), 5);
    // The count in the marker 0x63 is in 16-bit units, not characters: 004E is "N", while D83C and
    // DFB5 form a pair for U+1F3B5, which is four bytes in UTF-8.
    EXPECT_EQ(dictionary.boolean("N\xF0\x9F\x8E\xB5"), true);
}

// Damaged and hostile binary input: every case returns nothing (and, under the address sanitizer, reads
// nothing outside the buffer).
TEST(PropertyListBinaryReading, DamagedInputGivesNothing) {
    const Bytes valid = toBinary(everyType());
    std::vector<std::pair<std::string, Bytes>> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"magic only", bytesOf("bplist00")});
    {
        // One copy is changed twice, so the second case has both a wrong version and a wrong first
        // letter.
        Bytes wrong = valid;
        wrong[7] = '1';
        cases.push_back({"other version", wrong});
        wrong[0] = 'X';
        cases.push_back({"wrong magic", wrong});
    }
    // The trailer is the last 32 bytes; the positions below count from its start.
    const std::size_t trailer = valid.size() - 32;
    // Patches a fresh copy of the valid file each time, so that one trailer field is wrong and the
    // rest is intact. Position 6 is the offset size, 7 the reference size, 8 the object count, 16
    // the root and 24 the table. The patch must end within the trailer, as nothing here checks its
    // length.
    const auto withTrailer = [&](std::size_t at, std::vector<std::uint8_t> patch) {
        Bytes out = valid;
        std::copy(patch.begin(), patch.end(), out.begin() + static_cast<std::ptrdiff_t>(trailer + at));
        return out;
    };
    cases.push_back({"offset size 0", withTrailer(6, {0})});
    cases.push_back({"reference size 9", withTrailer(7, {9})});
    cases.push_back({"huge object count", withTrailer(8, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})});
    cases.push_back({"root past the objects", withTrailer(16, {0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF})});
    cases.push_back({"table past the end", withTrailer(24, {0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF})});
    // Position 3 is inside the 8-byte magic, where no table can start.
    cases.push_back({"table inside the header", withTrailer(24, {0, 0, 0, 0, 0, 0, 0, 3})});

    // Makes a file whose header, table and trailer are sound, so that a refusal comes from the one
    // object in it.
    const auto single = [](Bytes object) {
        BinaryBuilder builder;
        builder.add(std::move(object));
        return builder.build();
    };
    cases.push_back({"null", single({0x00})});
    cases.push_back({"fill", single({0x0F})});
    cases.push_back({"uid", single({0x80, 0x01})});
    cases.push_back({"set", single({0xC0})});
    cases.push_back({"unassigned marker", single({0x70})});
    cases.push_back({"32-byte integer", single({0x15, 0x00})});
    cases.push_back({"2-byte real", single({0x21, 0x00, 0x00})});
    // Marker 0x13 promises eight bytes and two are there.
    cases.push_back({"integer cut short", single({0x13, 0x01, 0x02})});
    // 0x5E announces 14 characters and two follow. The table and trailer behind them are long
    // enough to supply the rest, so a check against the end of the file alone would accept it.
    cases.push_back({"string past the objects", single({0x5E, 'a', 'b'})});
    cases.push_back(
        {"huge string count", single({0x5F, 0x13, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})});
    // Each unit takes two bytes, and twice 0x7FFFFFFFFFFFFFFF no longer fits in a signed 64-bit
    // number, so the count must be checked before it is multiplied.
    cases.push_back(
        {"huge UTF-16 count", single({0x6F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})});
    // Read as a signed number this count is -16, and as an unsigned one it is close to 2^64, where
    // adding a start position wraps round. Both readings must be refused.
    cases.push_back(
        {"huge data count", single({0x4F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0})});
    cases.push_back({"huge array count", single({0xAF, 0x12, 0xFF, 0xFF, 0xFF, 0xFF})});
    // The count is 2^62 pairs; with two references for each pair that is 2^63, beyond the signed
    // range.
    cases.push_back({"huge dictionary count", single({0xDF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0})});
    // After 0x5F the count must be an integer object, but 0x22 starts a real.
    cases.push_back({"count that is not an integer", single({0x5F, 0x22, 0, 0, 0, 0})});
    // One reference to object 7 in a file that holds a single object, number 0.
    cases.push_back({"reference past the objects", single({0xA1, 0x07})});
    {
        BinaryBuilder builder;
        // The array's one element is object 0, the array itself; a reader that followed it without
        // a check would never finish.
        builder.add(builder.container(0xA0, {0}));
        cases.push_back({"array that contains itself", builder.build()});
    }
    {
        BinaryBuilder builder;
        // The loop takes two steps here: the dictionary's value is object 2, an array whose
        // element is the dictionary again.
        builder.add(builder.dictionary({1}, {2}));
        builder.add(BinaryBuilder::ascii("k"));
        builder.add(builder.container(0xA0, {0}));
        cases.push_back({"dictionary and array in a cycle", builder.build()});
    }
    {
        BinaryBuilder builder;
        // Object 1 serves as both key and value. An integer is fine as a value, so the key is what
        // makes this file invalid.
        builder.add(builder.dictionary({1}, {1}));
        builder.add({0x10, 0x01});
        cases.push_back({"integer key", builder.build()});
    }
    {
        BinaryBuilder builder;
        builder.add({0x10, 0x01});
        Bytes out = builder.build();
        out[out.size() - 32 - 1] = 0x40; // the object's offset points into the offset table
        cases.push_back({"offset into the table", out});
    }
    {
        BinaryBuilder builder;
        for (int i = 0; i < kMaxDepth + 10; ++i) {
            builder.add(builder.container(0xA0, {static_cast<std::uint64_t>(i + 1)}));
        }
        builder.refSize = 2;
        builder.offsetSize = 2;
        builder.objects.clear();
        for (int i = 0; i < kMaxDepth + 10; ++i) {
            builder.add(builder.container(0xA0, {static_cast<std::uint64_t>(i + 1)}));
        }
        // The innermost array refers to this boolean, so each reference is valid and the depth
        // alone is at fault.
        builder.add({0x09});
        cases.push_back({"nesting deeper than the limit", builder.build()});
    }
    {
        // Each level refers twice to the next: a few hundred bytes that would expand to 2^40 values.
        BinaryBuilder builder;
        for (int i = 0; i < 40; ++i) {
            builder.add(builder.container(
                0xA0, {static_cast<std::uint64_t>(i + 1), static_cast<std::uint64_t>(i + 1)}));
        }
        // Object 40, the end of the chain; with it there are no cycles or stray references, and
        // the sheer number of values is the reason to refuse.
        builder.add(BinaryBuilder::ascii("x"));
        cases.push_back({"shared sub-objects expanding without bound", builder.build()});
    }
    // Cuts the valid file at every seventh length. The full length is never reached, so the real
    // trailer is always damaged or gone, and whatever bytes end the file stand in its place.
    for (std::size_t size = 0; size < valid.size(); size += 7) {
        cases.push_back({"truncated to " + std::to_string(size),
                         Bytes(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size))});
    }

    for (const auto& [name, bytes] : cases) {
        // parse() must refuse as well: damaged binary input may not slip through as XML.
        EXPECT_FALSE(fromBinary(bytes).has_value()) << name;
        EXPECT_FALSE(parse(bytes).has_value()) << name;
    }
}

TEST(PropertyListBinaryReading, SharedSubObjectsWithinTheLimitsAreCopied) {
    BinaryBuilder builder;
    // Three references to one string. Sharing is legal as such; the reader gives each place in the
    // array a value of its own.
    builder.add(builder.container(0xA0, {1, 1, 1}));
    builder.add(BinaryBuilder::ascii("same"));
    const std::optional<Value> value = fromBinary(builder.build());
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->array()->size(), 3u);
    EXPECT_EQ(*value->array()->at(2)->string(), "same");
}

// Duplicate keys keep the place where the key first came and take the value that came last, in both
// readers, for dictionaries small and large (the large ones are built by sorting their keys once).
TEST(PropertyListReading, DuplicateKeysKeepTheirFirstPlaceAndTakeTheLastValue) {
    // In the third list "b" keeps first place with value 4, its last index, and "a" keeps second
    // place with value 10.
    std::vector<std::vector<std::string>> cases = {
        {"a", "b", "a"},
        {"x", "x", "x"},
        {"b", "a", "c", "a", "b", "d", "e", "f", "g", "h", "a"}, // past the small-dictionary path
        {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k1"},
    };
    std::vector<std::string> many;
    for (int i = 0; i < 3000; ++i) {
        // 7919 and 1000 share no factor, so each run of 1000 steps meets every remainder once, in
        // scattered order. 3000 steps give 1000 keys, with their repeats far apart.
        many.push_back("key" + std::to_string((i * 7919) % 1000)); // every key three times, interleaved
    }
    cases.push_back(many);
    for (const std::vector<std::string>& keys : cases) {
        // What setting each key in turn gives, the behaviour both readers keep.
        Dictionary expected;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            expected.setInteger(keys[i], static_cast<std::int64_t>(i));
        }

        BinaryBuilder builder;
        // Two bytes are enough for the largest case, which has 6001 objects in about 42,000 bytes.
        builder.refSize = 2;
        builder.offsetSize = 2;
        const std::size_t n = keys.size();
        // Written by hand, because dictionary() cannot hold more than 14 pairs. The long count
        // form is used for the short lists too, which is valid.
        Bytes dictionary{0xDF, 0x11};
        BinaryBuilder::appendBig(dictionary, n, 2);
        // The dictionary is object 0, so keys are objects 1 to n and values n + 1 to 2n: for n =
        // 3, references 1 2 3 and then 4 5 6. The objects below must be added in this order.
        for (std::size_t i = 0; i < 2 * n; ++i) {
            BinaryBuilder::appendBig(dictionary, 1 + i, 2);
        }
        builder.add(dictionary);
        for (const std::string& key : keys) {
            builder.add(BinaryBuilder::ascii(key));
        }
        // Each value is the index of its pair, which shows afterwards which of several duplicates
        // was kept.
        for (std::size_t i = 0; i < n; ++i) {
            Bytes integer{0x11};
            BinaryBuilder::appendBig(integer, i, 2);
            builder.add(integer);
        }
        std::string xml = "<plist version=\"1.0\"><dict>";
        for (std::size_t i = 0; i < n; ++i) {
            xml += "<key>" + keys[i] + "</key><integer>" + std::to_string(i) + "</integer>";
        }
        xml += "</dict></plist>";

        for (const std::optional<Value>& read : {fromBinary(builder.build()), fromXml(xml)}) {
            ASSERT_TRUE(read.has_value()) << keys.size();
            const Dictionary* got = read->dictionary();
            ASSERT_NE(got, nullptr);
            // Must be fatal: the loop below steps through both dictionaries together, and with
            // unequal sizes it could run past the end of the expected one.
            ASSERT_EQ(got->size(), expected.size());
            auto want = expected.begin();
            // Walks in stored order, so a key in the wrong place fails even when its value is
            // right.
            for (const auto& [key, value] : *got) {
                EXPECT_EQ(key, want->first);
                EXPECT_EQ(value, want->second) << key;
                ++want;
            }
        }
    }
}

TEST(PropertyListXmlReading, DamagedInputGivesNothing) {
    std::string deep = "<plist version=\"1.0\">";
    // The arrays are never closed. A parser that calls itself for each level could run out of
    // stack before it noticed the missing end tags.
    for (int i = 0; i < 100000; ++i) {
        deep += "<array>";
    }
    // The text with a NUL byte is given its length of 49, since a plain literal would end at the
    // NUL. A reader that stopped there would return "a" as if the input were whole.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"not XML", "hello"},
        {"unterminated", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><integer>1"},
        {"unknown element", "<plist version=\"1.0\"><frobnicate/></plist>"},
        {"unterminated tag", "<plist version=\"1.0\"><dict"},
        {"deep nesting", deep},
        {"mismatched close", "<plist version=\"1.0\"><array></dict></plist>"},
        {"NUL byte in a string", std::string("<plist version=\"1.0\"><string>a\0b</string></plist>", 49)},
        {"reference to NUL", "<plist version=\"1.0\"><string>a&#0;b</string></plist>"},
        {"hex reference to NUL", "<plist version=\"1.0\"><dict><key>&#x00;</key><true/></dict></plist>"},
    };
    for (const auto& [name, text] : cases) {
        EXPECT_FALSE(fromXml(text).has_value()) << name;
    }
    // Other references stay valid, in decimal and hex: 65 is "A", hex 42 is "B" and 10 is a
    // newline.
    const std::optional<Value> reference =
        fromXml("<plist version=\"1.0\"><string>&#65;&#x42;&#10;</string></plist>");
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(*reference->string(), "AB\n");
}

// Python's plistlib is an independent implementation of both forms: it must read what this layer writes,
// and this layer must read what it writes.
TEST(PropertyListInterchange, PythonReadsOurFormsAndWeReadItsForms) {
    if (!undula::testing::hasPython()) {
        GTEST_SKIP() << "python3 is not installed";
    }
    const undula::testing::TempFolder folder("undula-plist");
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path& dir = folder.path();
    const Value original = everyType();
    {
        const Bytes binary = toBinary(original);
        // The temporary stream is closed at the end of its statement, so the file is complete on
        // disk before Python opens it. Binary mode keeps the bytes from being changed as line
        // ends.
        std::ofstream(dir / "ours.bplist", std::ios::binary)
            .write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));
        std::ofstream(dir / "ours.xml") << toXml(original);
    }
    // Each of our files, loaded by Python, must equal the other, and is written back in the other form.
    const std::string script = "import plistlib, sys\n"
                               "d = sys.argv[1]\n"
                               "a = plistlib.load(open(d + '/ours.bplist', 'rb'))\n"
                               "b = plistlib.load(open(d + '/ours.xml', 'rb'))\n"
                               "if a != b: print('binary and XML differ'); sys.exit(1)\n"
                               "plistlib.dump(a, open(d + '/theirs.xml', 'wb'), fmt=plistlib.FMT_XML)\n"
                               "plistlib.dump(a, open(d + '/theirs.bplist', 'wb'), fmt=plistlib.FMT_BINARY)\n"
                               "print('ok')\n";
    std::string output;
    const int status = undula::testing::runPython(folder, script, dir.string(), output);
    // The script exits with 1 when the two files load as different values, and a Python exception
    // also gives a non-zero status; the captured output says which.
    ASSERT_EQ(status, 0) << output;

    const std::string theirsXml = folder.read("theirs.xml");
    const std::string theirsBinary = folder.read("theirs.bplist");
    const std::optional<Value> fromTheirXml = fromXml(theirsXml);
    // The span refers to the string's bytes and does not own them, so theirsBinary has to stay
    // alive during the call.
    const std::optional<Value> fromTheirBinary = fromBinary(
        std::span(reinterpret_cast<const std::uint8_t*>(theirsBinary.data()), theirsBinary.size()));
    ASSERT_TRUE(fromTheirXml.has_value());
    ASSERT_TRUE(fromTheirBinary.has_value());
    for (const Value* back : {&*fromTheirXml, &*fromTheirBinary}) {
        const Dictionary& dictionary = *back->dictionary();
        // Equal sizes, together with every original key being found below, mean that Python added
        // no keys and lost none.
        ASSERT_EQ(dictionary.size(), original.dictionary()->size());
        for (const auto& [key, value] : *original.dictionary()) {
            const Value* theirs = dictionary.find(key);
            ASSERT_NE(theirs, nullptr) << key;
            if (value.real() != nullptr) { // Python writes every real in 64 bits
                ASSERT_NE(theirs->real(), nullptr) << key;
                EXPECT_EQ(theirs->real()->value, value.real()->value) << key;
            } else if (key != "many") {
                EXPECT_EQ(*theirs, value) << key;
            }
        }
        // "many" holds 32-bit reals that return as 64-bit ones, so the loop passes over it and its
        // last number is compared here.
        EXPECT_EQ(dictionary.array("many")->at(299)->number(), 74.75);
    }
}

} // namespace
} // namespace quarnel::platform::plist
