#pragma once

// Property lists: a small value tree (dictionaries, arrays, numbers, strings, booleans, data and dates)
// with binary ("bplist00", format 1.0) and XML serialisation. The binary reader is written for hostile
// input: every offset, length and reference is checked against the buffer, reference cycles and deep
// nesting fail the parse, and shared sub-objects cannot blow up into unbounded trees. Numbers remember
// whether they were a 32-bit or 64-bit real, and the binary writer keeps that width, so a value written as
// a 32-bit real reads back as one in any standard reader.
//
// Values own their children; copies are deep. Nothing here is for the audio thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quarnel::platform::plist {

class Value;

enum class Type { Boolean, Integer, Real, String, Data, Date, Array, Dictionary };

using Bytes = std::vector<std::uint8_t>;

// A real number with the width it is stored in.
struct Real {
    double value = 0.0;
    bool single = false; // a 32-bit real
    bool operator==(const Real&) const = default;
};

// Seconds since 2001-01-01 00:00:00 UTC, the property-list epoch.
struct Date {
    double seconds = 0.0;
    bool operator==(const Date&) const = default;
};

// An ordered list of values.
class Array {
public:
    Array() = default;
    // [any thread]
    std::size_t size() const noexcept;
    // [any thread]
    bool empty() const noexcept;
    // [any thread] null past the end
    const Value* at(std::size_t index) const noexcept;
    // [any thread] null past the end
    Value* at(std::size_t index) noexcept;
    // [any thread]
    void append(Value value);
    // [any thread]
    void reserve(std::size_t count);

    std::vector<Value>::const_iterator begin() const noexcept;
    std::vector<Value>::const_iterator end() const noexcept;

    bool operator==(const Array& other) const;

private:
    std::vector<Value> items_;
};

// String keys to values. Entries keep the order in which keys were first set, so output is reproducible.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;

    Dictionary() = default;
    // [any thread]
    std::size_t size() const noexcept;
    // [any thread]
    bool empty() const noexcept;
    // [any thread] null when the key is absent
    const Value* find(std::string_view key) const noexcept;
    // [any thread] null when the key is absent
    Value* find(std::string_view key) noexcept;
    // [any thread] adds the entry or replaces the value of an existing key
    void set(std::string_view key, Value value);
    // [any thread] true when the key was present
    bool erase(std::string_view key);
    // [any thread] The dictionary of the entries in the order given, as if each were set() in turn: a key
    // that comes again replaces the value in its first place. Sorting the keys once keeps a reader's
    // work O(n log n) where setting one key after another would search the entries for every key.
    static Dictionary fromEntries(std::vector<Entry> entries);

    // Typed lookups: absent or differently typed entries give null / nothing.
    // [any thread]
    const Dictionary* dictionary(std::string_view key) const noexcept;
    // [any thread]
    const Array* array(std::string_view key) const noexcept;
    // [any thread]
    const std::string* string(std::string_view key) const noexcept;
    // [any thread]
    std::optional<bool> boolean(std::string_view key) const noexcept;
    // [any thread] an integer entry only
    std::optional<std::int64_t> integer(std::string_view key) const noexcept;
    // [any thread] an integer or a real, as a double
    std::optional<double> number(std::string_view key) const noexcept;

    // Typed setters.
    // [any thread]
    void setBoolean(std::string_view key, bool value);
    // [any thread]
    void setInteger(std::string_view key, std::int64_t value);
    // [any thread] stored as a 32-bit real
    void setFloat(std::string_view key, float value);
    // [any thread] stored as a 64-bit real
    void setDouble(std::string_view key, double value);
    // [any thread] UTF-8
    void setString(std::string_view key, std::string_view value);
    // [any thread]
    void setData(std::string_view key, Bytes value);

    std::vector<Entry>::const_iterator begin() const noexcept;
    std::vector<Entry>::const_iterator end() const noexcept;

    bool operator==(const Dictionary& other) const; // same keys and values, in any order

private:
    std::vector<Entry> entries_;
};

// One property-list value of any type.
class Value {
public:
    Value() : content_(false) {} // a false boolean
    Value(bool value) : content_(value) {}
    Value(int value) : content_(std::int64_t{value}) {}
    Value(std::int64_t value) : content_(value) {}
    Value(float) = delete;  // say which width: ofFloat or ofDouble
    Value(double) = delete; // say which width: ofFloat or ofDouble
    Value(Real value) : content_(value) {}
    Value(Date value) : content_(value) {}
    Value(std::string value) : content_(std::move(value)) {}
    Value(std::string_view value) : content_(std::string(value)) {}
    Value(const char* value) : content_(std::string(value != nullptr ? value : "")) {}
    Value(Bytes value) : content_(std::move(value)) {}
    Value(Array value) : content_(std::move(value)) {}
    Value(Dictionary value) : content_(std::move(value)) {}

    // [any thread] a 32-bit real
    static Value ofFloat(float value) { return Value(Real{static_cast<double>(value), true}); }
    // [any thread] a 64-bit real
    static Value ofDouble(double value) { return Value(Real{value, false}); }
    // [any thread]
    static Value ofInteger(std::int64_t value) { return Value(value); }

    // [any thread]
    Type type() const noexcept { return static_cast<Type>(content_.index()); }
    // [any thread] an integer or a real
    bool isNumber() const noexcept { return type() == Type::Integer || type() == Type::Real; }

    // Typed access: null / nothing when the value has another type.
    // [any thread]
    std::optional<bool> boolean() const noexcept;
    // [any thread]
    std::optional<std::int64_t> integer() const noexcept;
    // [any thread]
    const Real* real() const noexcept { return std::get_if<Real>(&content_); }
    // [any thread] an integer or a real, as a double
    std::optional<double> number() const noexcept;
    // [any thread]
    const Date* date() const noexcept { return std::get_if<Date>(&content_); }
    // [any thread]
    const std::string* string() const noexcept { return std::get_if<std::string>(&content_); }
    // [any thread]
    const Bytes* data() const noexcept { return std::get_if<Bytes>(&content_); }
    // [any thread]
    const Array* array() const noexcept { return std::get_if<Array>(&content_); }
    // [any thread]
    Array* array() noexcept { return std::get_if<Array>(&content_); }
    // [any thread]
    const Dictionary* dictionary() const noexcept { return std::get_if<Dictionary>(&content_); }
    // [any thread]
    Dictionary* dictionary() noexcept { return std::get_if<Dictionary>(&content_); }

    bool operator==(const Value& other) const { return content_ == other.content_; }

private:
    // Order matches Type.
    std::variant<bool, std::int64_t, Real, std::string, Bytes, Date, Array, Dictionary> content_;
};

// Array and Dictionary hold Values, so their inline members follow the complete Value.
inline std::size_t Array::size() const noexcept {
    return items_.size();
}
inline bool Array::empty() const noexcept {
    return items_.empty();
}
inline std::vector<Value>::const_iterator Array::begin() const noexcept {
    return items_.begin();
}
inline std::vector<Value>::const_iterator Array::end() const noexcept {
    return items_.end();
}
inline std::size_t Dictionary::size() const noexcept {
    return entries_.size();
}
inline bool Dictionary::empty() const noexcept {
    return entries_.empty();
}
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::begin() const noexcept {
    return entries_.begin();
}
inline std::vector<Dictionary::Entry>::const_iterator Dictionary::end() const noexcept {
    return entries_.end();
}

// [any thread] the binary form ("bplist00"); empty only if the tree cannot be written (nesting deeper than
// the readers accept)
Bytes toBinary(const Value& root);
// [any thread] nothing for anything but a well-formed binary property list
std::optional<Value> fromBinary(std::span<const std::uint8_t> bytes);

// [any thread] the XML form; empty only if the tree cannot be written
std::string toXml(const Value& root);
// [any thread] nothing for anything but a well-formed XML property list
std::optional<Value> fromXml(std::string_view text);

// [any thread] binary or XML, told apart by the first bytes
std::optional<Value> parse(std::span<const std::uint8_t> bytes);

// Limits shared by the readers and writers.
inline constexpr int kMaxDepth = 256;               // nesting of arrays and dictionaries
inline constexpr std::size_t kMaxNodes = 1u << 18;  // values produced by one parse
inline constexpr std::size_t kMaxBytes = 32u << 20; // string and data bytes produced by one parse
// XML comes only from preset files and from other writers' states (ours are binary), and libplist builds
// dictionaries at a cost that grows with the square of their size: a tighter limit for XML keeps every
// accepted text quick to read while holding hundreds of times what a state or preset needs.
inline constexpr std::size_t kMaxXmlNodes = 1u << 15;

} // namespace quarnel::platform::plist
