// The binary property-list form, version "00": header, objects, offset table, 32-byte trailer. Integers
// of 1, 2 and 4 bytes are unsigned and 8-byte ones signed, as Core Foundation writes and reads them.

#include "platform/plist/plist.h"
#include "platform/plist/utf.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace quarnel::platform::plist {
namespace {

// Its length is also the lowest offset at which an object can start.
constexpr std::uint8_t kMagic[8] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
// Layout: six bytes that the reader ignores, the offset size, the reference size, then the object
// count, root number and table offset as 8-byte big-endian numbers.
constexpr std::size_t kTrailerSize = 32;

// The high nibble gives the kind and the low nibble a size or count. Booleans and dates are the
// exception: their whole byte is fixed.
enum Marker : std::uint8_t {
    kFalse = 0x08,
    kTrue = 0x09,
    kInt = 0x10,
    kReal = 0x20,
    kDate = 0x33,
    kData = 0x40,
    kAscii = 0x50,
    kUtf16 = 0x60,
    kArray = 0xA0,
    kDict = 0xD0,
};

// Gives 1, 2, 4 or 8 and nothing between, because integer markers store the width as a power of
// two: 255 takes 1 byte, 256 takes 2 and 65536 takes 4.
int bytesFor(std::uint64_t value) noexcept {
    if (value <= 0xFFu) {
        return 1;
    }
    if (value <= 0xFFFFu) {
        return 2;
    }
    if (value <= 0xFFFFFFFFu) {
        return 4;
    }
    return 8;
}

// ---------------------------------------------------------------------------------------------------
// Writing

class Writer {
public:
    // Works in two passes, since the width of a reference depends on the number of objects:
    // collect() numbers them all, then encode() writes them in that order. When the tree is too
    // deep it returns false before touching out.
    bool write(const Value& root, Bytes& out) {
        if (collect(root, 0) == kFailed) {
            return false;
        }
        // Sized by the count, not the highest number, so 256 objects already use 2-byte
        // references.
        refSize_ = bytesFor(objects_.size());
        out.assign(std::begin(kMagic), std::end(kMagic));
        std::vector<std::uint64_t> offsets;
        offsets.reserve(objects_.size());
        for (const Object& object : objects_) {
            offsets.push_back(out.size());
            encode(object, out);
        }
        const std::uint64_t tableOffset = out.size();
        // Offsets only grow, so the last one decides the width. The list cannot be empty, as
        // collect() adds at least the root.
        const int offsetSize = bytesFor(offsets.back());
        for (const std::uint64_t offset : offsets) {
            appendBig(out, offset, offsetSize);
        }
        std::uint8_t trailer[8] = {};
        trailer[6] = static_cast<std::uint8_t>(offsetSize);
        trailer[7] = static_cast<std::uint8_t>(refSize_);
        out.insert(out.end(), trailer, trailer + 8);
        appendBig(out, objects_.size(), 8);
        appendBig(out, 0, 8); // the root is object 0
        appendBig(out, tableOffset, 8);
        return true;
    }

private:
    static constexpr std::size_t kFailed = std::numeric_limits<std::size_t>::max();

    // A value, or a dictionary key (written as a string object of its own); a container lists the
    // objects it refers to: an array its items, a dictionary its keys and then its values.
    struct Object {
        // Exactly one of value and key is set. Both point into the tree given to write(), which
        // must stay unchanged until encoding is done.
        const Value* value = nullptr;
        const std::string* key = nullptr;
        std::vector<std::size_t> children;
    };

    // Most significant byte first: 0x1234 with size 2 becomes 0x12 0x34. Bits above the given size
    // are dropped, so callers choose a width that fits.
    static void appendBig(Bytes& out, std::uint64_t value, int size) {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8) {
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }

    // Counts up to 14 fit in the marker, so an array of 14 starts with 0xAE. The nibble 15 means
    // that an integer object holds the count: an array of 15 starts with 0xAF 0x10 0x0F.
    static void appendMarkerWithCount(Bytes& out, std::uint8_t marker, std::uint64_t count) {
        if (count < 15) {
            out.push_back(static_cast<std::uint8_t>(marker | count));
            return;
        }
        out.push_back(static_cast<std::uint8_t>(marker | 0x0F));
        appendInteger(out, static_cast<std::int64_t>(count));
    }

    static void appendInteger(Bytes& out, std::int64_t value) {
        // The shorter forms are read as unsigned, so a negative number needs all 8 bytes: -1 is
        // 0x13 followed by eight 0xFF.
        if (value < 0) {
            out.push_back(kInt | 3);
            appendBig(out, static_cast<std::uint64_t>(value), 8);
            return;
        }
        const int size = bytesFor(static_cast<std::uint64_t>(value));
        // The trailing zero count turns the width into its power of two: 300 needs 2 bytes, so the
        // marker is 0x11, followed by 0x01 0x2C.
        out.push_back(static_cast<std::uint8_t>(kInt | std::countr_zero(static_cast<unsigned>(size))));
        appendBig(out, static_cast<std::uint64_t>(value), size);
    }

    static void appendString(Bytes& out, const std::string& text) {
        if (utf::isAscii(text)) {
            appendMarkerWithCount(out, kAscii, text.size());
            out.insert(out.end(), text.begin(), text.end());
            return;
        }
        const std::u16string units = utf::toUtf16(text);
        // The count is in UTF-16 units, not bytes or characters, so a surrogate pair counts as
        // two.
        appendMarkerWithCount(out, kUtf16, units.size());
        for (const char16_t unit : units) {
            appendBig(out, unit, 2);
        }
    }

    // Numbers the objects in pre-order; returns the value's object number.
    std::size_t collect(const Value& value, int depth) {
        // The reader applies the same depth limit, so a tree accepted here is not refused for its
        // depth when read back.
        if (depth > kMaxDepth) {
            return kFailed;
        }
        const std::size_t index = objects_.size();
        // Added before its children, which makes the root object 0. Only the index is kept,
        // because the recursion may reallocate objects_ and leave a reference dangling.
        objects_.push_back({&value, nullptr, {}});
        std::vector<std::size_t> children;
        if (const Array* array = value.array()) {
            children.reserve(array->size());
            for (const Value& item : *array) {
                const std::size_t child = collect(item, depth + 1);
                if (child == kFailed) {
                    return kFailed;
                }
                children.push_back(child);
            }
        } else if (const Dictionary* dictionary = value.dictionary()) {
            children.reserve(2 * dictionary->size());
            for (const auto& entry : *dictionary) {
                // All keys are numbered before the first value. For {a: 1, b: [2]} the dictionary
                // is 0, the keys 1 and 2, the number 3, the array 4 and its item 5, so the
                // dictionary's children are 1, 2, 3, 4. Equal strings are not shared; each gets
                // its own object.
                children.push_back(objects_.size());
                objects_.push_back({nullptr, &entry.first, {}});
            }
            for (const auto& entry : *dictionary) {
                const std::size_t child = collect(entry.second, depth + 1);
                if (child == kFailed) {
                    return kFailed;
                }
                children.push_back(child);
            }
        }
        objects_[index].children = std::move(children);
        return index;
    }

    void encode(const Object& object, Bytes& out) const {
        if (object.key != nullptr) {
            appendString(out, *object.key);
            return;
        }
        const Value& value = *object.value;
        switch (value.type()) {
        case Type::Boolean:
            out.push_back(*value.boolean() ? kTrue : kFalse);
            break;
        case Type::Integer:
            appendInteger(out, *value.integer());
            break;
        case Type::Real: {
            const Real& real = *value.real();
            // The single flag picks the stored width and the reader sets it again from that width,
            // so a 4-byte real stays one through a round trip.
            if (real.single) {
                out.push_back(kReal | 2);
                appendBig(out, std::bit_cast<std::uint32_t>(static_cast<float>(real.value)), 4);
            } else {
                out.push_back(kReal | 3);
                appendBig(out, std::bit_cast<std::uint64_t>(real.value), 8);
            }
            break;
        }
        case Type::Date:
            out.push_back(kDate);
            appendBig(out, std::bit_cast<std::uint64_t>(value.date()->seconds), 8);
            break;
        case Type::String:
            appendString(out, *value.string());
            break;
        case Type::Data: {
            const Bytes& data = *value.data();
            appendMarkerWithCount(out, kData, data.size());
            out.insert(out.end(), data.begin(), data.end());
            break;
        }
        case Type::Array:
        case Type::Dictionary: {
            const bool isArray = value.type() == Type::Array;
            // A dictionary lists keys and values together, so its entry count is half its
            // children.
            const std::size_t count = isArray ? object.children.size() : object.children.size() / 2;
            appendMarkerWithCount(out, isArray ? kArray : kDict, count);
            for (const std::size_t child : object.children) {
                appendBig(out, child, refSize_);
            }
            break;
        }
        }
    }

    // The position in this list is the object number used in references and in the offset table.
    std::vector<Object> objects_;
    int refSize_ = 1;
};

// ---------------------------------------------------------------------------------------------------
// Reading

class Reader {
public:
    // Keeps a view, not a copy, so the bytes must outlive the call to read().
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<Value> read() {
        // The smallest size let through is 8 header bytes, one object byte and the trailer: 41
        // bytes.
        if (bytes_.size() < sizeof(kMagic) + 1 + kTrailerSize ||
            std::memcmp(bytes_.data(), kMagic, sizeof(kMagic)) != 0) {
            return std::nullopt;
        }
        const std::size_t trailer = bytes_.size() - kTrailerSize;
        offsetSize_ = bytes_[trailer + 6];
        refSize_ = bytes_[trailer + 7];
        const std::uint64_t objectCount = big(trailer + 8, 8);
        const std::uint64_t root = big(trailer + 16, 8);
        const std::uint64_t tableOffset = big(trailer + 24, 8);
        // The order matters: offsetSize_ is known to be non-zero before it divides, and
        // tableOffset to be within the file before it is subtracted. Dividing avoids the overflow
        // that objectCount * offsetSize_ could cause. With the trailer at 100, the table at 90 and
        // 2-byte offsets, at most 5 objects fit.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || objectCount == 0 ||
            root >= objectCount || tableOffset < sizeof(kMagic) + 1 || tableOffset > trailer ||
            objectCount > (trailer - tableOffset) / offsetSize_) {
            return std::nullopt;
        }
        objectCount_ = objectCount;
        tableOffset_ = tableOffset;
        // The check above ties objectCount to the file's size, so a small file cannot ask for a
        // huge allocation here.
        onPath_.assign(objectCount, false);
        Value value;
        if (!object(root, 0, value)) {
            return std::nullopt;
        }
        return value;
    }

private:
    // Does no bounds check of its own: callers first make sure that the range is inside the file
    // and at most 8 bytes long.
    std::uint64_t big(std::size_t at, std::size_t size) const noexcept {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value = (value << 8) | bytes_[at + i];
        }
        return value;
    }

    // Object data lies between the header and the offset table.
    bool inObjects(std::size_t at, std::uint64_t size) const noexcept {
        // Compares by subtraction, because at + size could wrap around for a huge size.
        return at <= tableOffset_ && size <= tableOffset_ - at;
    }

    // The count of a container, string or data object: in the marker's low nibble, or for 15 in the
    // integer object that follows. at moves past the count.
    bool count(std::size_t& at, std::uint8_t marker, std::uint64_t& out) const noexcept {
        const unsigned low = marker & 0x0F;
        if (low != 0x0F) {
            out = low;
            return true;
        }
        if (!inObjects(at, 1)) {
            return false;
        }
        const std::uint8_t intMarker = bytes_[at];
        const unsigned power = intMarker & 0x0F;
        // In 0x5F 0x10 0x14 the nibble 15 leads to a 1-byte integer, so the count is 20 and at
        // moves on by 2. The count is not yet checked against the file; each caller does that
        // before using it.
        if ((intMarker & 0xF0) != kInt || power > 3 || !inObjects(at + 1, std::size_t{1} << power)) {
            return false;
        }
        out = big(at + 1, std::size_t{1} << power);
        at += 1 + (std::size_t{1} << power);
        return true;
    }

    // Charges one node and the given bytes for each decoded object. An object referenced from
    // several places is decoded again each time, so a small file could otherwise expand
    // enormously. bytesSpent_ stays within kMaxBytes, so the subtraction cannot wrap.
    bool spend(std::uint64_t bytes) noexcept {
        if (++nodes_ > kMaxNodes || bytes > kMaxBytes - bytesSpent_) {
            return false;
        }
        bytesSpent_ += bytes;
        return true;
    }

    // The caller has checked that the reference lies in the object area. The test here keeps ref
    // valid as an index into onPath_ and the offset table.
    bool reference(std::size_t at, std::uint64_t& out) const noexcept {
        out = big(at, refSize_);
        return out < objectCount_;
    }

    // Decodes one object and, through recursion, whatever it refers to. A false result at any
    // level ends the whole read, so out need not be meaningful then.
    bool object(std::uint64_t ref, int depth, Value& out) {
        if (depth > kMaxDepth || onPath_[ref]) {
            return false; // too deep, or a container that contains itself
        }
        const std::uint64_t offset = big(tableOffset_ + ref * offsetSize_, offsetSize_);
        if (offset < sizeof(kMagic) || offset >= tableOffset_) {
            return false;
        }
        std::size_t at = offset;
        const std::uint8_t marker = bytes_[at++];
        const unsigned low = marker & 0x0F;
        switch (marker & 0xF0) {
        case 0x00:
            if (marker != kFalse && marker != kTrue) {
                return false; // null and fill have no value here
            }
            out = Value(marker == kTrue);
            return spend(0);
        case kInt: {
            if (low > 4 || !inObjects(at, std::size_t{1} << low)) {
                return false;
            }
            std::int64_t value = 0;
            // Widths 1, 2 and 4 do not sign-extend: 0x10 0xFF is 255, while 0x13 with eight 0xFF
            // bytes is -1.
            if (low < 3) {
                value = static_cast<std::int64_t>(big(at, std::size_t{1} << low)); // unsigned forms
            } else if (low == 3) {
                value = static_cast<std::int64_t>(big(at, 8));
            } else {
                // 128-bit: accepted when it fits 64 bits signed
                const std::uint64_t high = big(at, 8);
                const std::uint64_t rest = big(at + 8, 8);
                value = static_cast<std::int64_t>(rest);
                // The upper half must merely repeat the sign of the lower. An upper half of 0 with
                // a lower half of 2^63 is refused, because it would turn negative.
                if (!((high == 0 && value >= 0) || (high == ~std::uint64_t{0} && value < 0))) {
                    return false;
                }
            }
            out = Value(value);
            return spend(0);
        }
        case kReal:
            if (low == 2 && inObjects(at, 4)) {
                out = Value(Real{
                    static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(big(at, 4)))), true});
                return spend(0);
            }
            if (low == 3 && inObjects(at, 8)) {
                out = Value(Real{std::bit_cast<double>(big(at, 8)), false});
                return spend(0);
            }
            return false;
        case 0x30:
            if (marker != kDate || !inObjects(at, 8)) {
                return false;
            }
            out = Value(Date{std::bit_cast<double>(big(at, 8))});
            return spend(0);
        case kData: {
            std::uint64_t size = 0;
            // The size is proven to lie within the file and the budget before any memory is taken
            // for the copy.
            if (!count(at, marker, size) || !inObjects(at, size) || !spend(size)) {
                return false;
            }
            out = Value(Bytes(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes_.begin() + static_cast<std::ptrdiff_t>(at + size)));
            return true;
        }
        case kAscii:
        case kUtf16: {
            std::string text;
            if (!string(at, marker, text)) {
                return false;
            }
            out = Value(std::move(text));
            return true;
        }
        case kArray: {
            std::uint64_t size = 0;
            // The division comes first so that size * refSize_ cannot overflow in the range check
            // after it.
            if (!count(at, marker, size) || size > tableOffset_ / refSize_ ||
                !inObjects(at, size * refSize_) || !spend(0)) {
                return false;
            }
            // Marked only while its items are being decoded, so an array may appear twice side by
            // side but not inside itself. Failing paths leave the mark, since the read ends there.
            onPath_[ref] = true;
            Array array;
            array.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxNodes)));
            for (std::uint64_t i = 0; i < size; ++i) {
                std::uint64_t child = 0;
                Value item;
                if (!reference(at + i * refSize_, child) || !object(child, depth + 1, item)) {
                    return false;
                }
                array.append(std::move(item));
            }
            onPath_[ref] = false;
            out = Value(std::move(array));
            return true;
        }
        case kDict: {
            std::uint64_t size = 0;
            if (!count(at, marker, size) || size > tableOffset_ / (2u * refSize_) ||
                !inObjects(at, 2 * size * refSize_) || !spend(0)) {
                return false;
            }
            onPath_[ref] = true;
            std::vector<Dictionary::Entry> entries;
            // Every entry spends two nodes, so the node limit bounds what a hostile count can reserve.
            entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxNodes / 2)));
            // The key references come first, then the value references. With 3 entries and 2-byte
            // references the values start 6 bytes after the keys, and entry 1 has its key at at +
            // 2 and its value at at + 8.
            const std::size_t values = at + size * refSize_;
            for (std::uint64_t i = 0; i < size; ++i) {
                std::uint64_t keyRef = 0;
                std::uint64_t valueRef = 0;
                std::string key;
                Value item;
                // Both references are checked before either is followed, and keyString() refuses a
                // key that is not a string.
                if (!reference(at + i * refSize_, keyRef) || !reference(values + i * refSize_, valueRef) ||
                    !keyString(keyRef, key) || !object(valueRef, depth + 1, item)) {
                    return false;
                }
                entries.emplace_back(std::move(key), std::move(item));
            }
            onPath_[ref] = false;
            out = Value(Dictionary::fromEntries(std::move(entries)));
            return true;
        }
        default:
            return false; // sets, UIDs and unassigned markers are not part of this format
        }
    }

    // Repeats the offset check of object() but needs neither depth nor path tracking, because a
    // string refers to no other object. string() charges the node for the key.
    bool keyString(std::uint64_t ref, std::string& out) {
        const std::uint64_t offset = big(tableOffset_ + ref * offsetSize_, offsetSize_);
        if (offset < sizeof(kMagic) || offset >= tableOffset_) {
            return false;
        }
        std::size_t at = offset;
        const std::uint8_t marker = bytes_[at++];
        const std::uint8_t kind = marker & 0xF0;
        return (kind == kAscii || kind == kUtf16) && string(at, marker, out);
    }

    bool string(std::size_t at, std::uint8_t marker, std::string& out) {
        std::uint64_t size = 0;
        if (!count(at, marker, size)) {
            return false;
        }
        if ((marker & 0xF0) == kAscii) {
            if (!inObjects(at, size) || !spend(size)) {
                return false;
            }
            out.clear();
            const auto* text = reinterpret_cast<const char*>(bytes_.data() + at);
            const auto length = static_cast<std::size_t>(size);
            if (std::all_of(text, text + length,
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
                out.assign(text, length); // the usual case, in one copy
                return true;
            }
            out.reserve(length);
            for (std::uint64_t i = 0; i < size; ++i) {
                const std::uint8_t c = bytes_[at + i];
                if (c < 0x80) {
                    out.push_back(static_cast<char>(c));
                } else { // outside ASCII: read as Latin-1 rather than fail
                    // Two UTF-8 bytes cover this range: 0xE9 becomes 0xC3 0xA9.
                    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                }
            }
            return true;
        }
        // The first test keeps 2 * size from overflowing. The charge is 3 bytes a unit, the most
        // that one UTF-16 unit takes in UTF-8; a surrogate pair takes 4 for its two.
        if (size > tableOffset_ / 2 || !inObjects(at, 2 * size) || !spend(3 * size)) {
            return false;
        }
        std::u16string units(static_cast<std::size_t>(size), u'\0');
        for (std::uint64_t i = 0; i < size; ++i) {
            units[i] = static_cast<char16_t>(big(at + 2 * i, 2));
        }
        out = utf::fromUtf16(units.data(), units.size());
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableOffset_ = 0;
    // One flag per object, set for the containers between the root and the object being decoded.
    std::vector<bool> onPath_;
    // Counts decoded objects, repeats included, so it can exceed objectCount_.
    std::size_t nodes_ = 0;
    std::uint64_t bytesSpent_ = 0;
};

} // namespace

// An empty result means that the tree was too deep. It cannot be mistaken for output, which has at
// least the header and trailer.
Bytes toBinary(const Value& root) {
    Bytes out;
    Writer writer;
    if (!writer.write(root, out)) {
        return {};
    }
    return out;
}

// Each call gets a new Reader, so the node and byte limits apply per document.
std::optional<Value> fromBinary(std::span<const std::uint8_t> bytes) {
    return Reader(bytes).read();
}

} // namespace quarnel::platform::plist
