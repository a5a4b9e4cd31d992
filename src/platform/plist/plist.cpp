/*
 * Searches and edits the in-memory property-list tree, and hands raw bytes to the reader for their
 * form. A dictionary is a flat vector of key and value pairs searched from the front, so a lookup
 * costs time in proportion to its size. set() and fromEntries() both keep keys unique, which
 * equality relies on. The typed lookups chain find() with an accessor of the Value found, so an
 * absent key and a value of another type look the same to the caller. Pointers returned by find()
 * and at() point into the vectors, so adding or erasing elements can invalidate them.
 */
#include "platform/plist/plist.h"

#include <algorithm>
#include <functional>

namespace quarnel::platform::plist {

const Value* Array::at(std::size_t index) const noexcept {
    return index < items_.size() ? &items_[index] : nullptr;
}

Value* Array::at(std::size_t index) noexcept {
    return index < items_.size() ? &items_[index] : nullptr;
}

void Array::reserve(std::size_t count) {
    items_.reserve(count);
}

void Array::append(Value value) {
    items_.push_back(std::move(value));
}

bool Array::operator==(const Array& other) const {
    return items_ == other.items_;
}

const Value* Dictionary::find(std::string_view key) const noexcept {
    for (const Entry& entry : entries_) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

Value* Dictionary::find(std::string_view key) noexcept {
    for (Entry& entry : entries_) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

void Dictionary::set(std::string_view key, Value value) {
    // Assigning through the found pointer keeps the entry in its place, so replacing a value never
    // changes the output order.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(std::string(key), std::move(value));
}

bool Dictionary::erase(std::string_view key) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [key](const Entry& entry) { return entry.first == key; });
    if (it == entries_.end()) {
        return false;
    }
    // Later entries shift down by one instead of the last one filling the gap, which keeps the
    // order of first setting.
    entries_.erase(it);
    return true;
}

Dictionary Dictionary::fromEntries(std::vector<Entry> entries) {
    constexpr std::size_t kSmall = 8; // searching a few entries costs less than sorting them
    if (entries.size() <= kSmall) {
        Dictionary dictionary;
        for (Entry& entry : entries)
            dictionary.set(entry.first, std::move(entry.second));
        return dictionary;
    }
    // Sorted by a hash of the key first, so that most comparisons are between two numbers and keys with a
    // long common prefix are read only when their hashes agree; equal keys still end up side by side, and
    // the order stays O(n log n) even if every hash agreed.
    struct Slot {
        std::size_t hash;
        // Place in the unsorted vector. Only the slots are sorted; the entries stay put, so their
        // original order can be restored afterwards.
        std::size_t index;
    };
    std::vector<Slot> order(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        order[i] = {std::hash<std::string_view>{}(entries[i].first), i};
    // Stable, so within a run of equal keys the first place comes first and the last value last.
    std::stable_sort(order.begin(), order.end(), [&entries](const Slot& a, const Slot& b) {
        if (a.hash != b.hash) return a.hash < b.hash;
        return entries[a.index].first < entries[b.index].first;
    });
    std::vector<bool> kept(entries.size(), false);
    // Each pass handles one run of equal keys. If a key stands at places 0 and 9, its run holds
    // those two slots: place 0 is kept and takes the value from place 9, and place 9 stays
    // unmarked, so it is dropped below.
    for (std::size_t run = 0; run < order.size();) {
        const std::size_t first = order[run].index;
        std::size_t end = run + 1;
        while (end < order.size() && order[end].hash == order[run].hash &&
               entries[order[end].index].first == entries[first].first)
            ++end;
        kept[first] = true;
        if (end - run > 1) entries[first].second = std::move(entries[order[end - 1].index].second);
        run = end;
    }
    Dictionary dictionary;
    std::size_t next = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!kept[i]) continue;
        // Closes the gaps in original order: with places 0, 1 and 3 kept, entry 3 moves to place
        // 2. next never passes i, so the target was either dropped or already moved out. The test
        // avoids moving an entry onto itself, which could lose its contents.
        if (next != i) entries[next] = std::move(entries[i]);
        ++next;
    }
    entries.resize(next);
    dictionary.entries_ = std::move(entries);
    return dictionary;
}

const Dictionary* Dictionary::dictionary(std::string_view key) const noexcept {
    const Value* value = find(key);
    return value != nullptr ? value->dictionary() : nullptr;
}

const Array* Dictionary::array(std::string_view key) const noexcept {
    const Value* value = find(key);
    return value != nullptr ? value->array() : nullptr;
}

const std::string* Dictionary::string(std::string_view key) const noexcept {
    const Value* value = find(key);
    return value != nullptr ? value->string() : nullptr;
}

std::optional<bool> Dictionary::boolean(std::string_view key) const noexcept {
    const Value* value = find(key);
    return value != nullptr ? value->boolean() : std::nullopt;
}

std::optional<std::int64_t> Dictionary::integer(std::string_view key) const noexcept {
    const Value* value = find(key);
    return value != nullptr ? value->integer() : std::nullopt;
}

std::optional<double> Dictionary::number(std::string_view key) const noexcept {
    const Value* value = find(key);
    return value != nullptr ? value->number() : std::nullopt;
}

void Dictionary::setBoolean(std::string_view key, bool value) {
    set(key, Value(value));
}

void Dictionary::setInteger(std::string_view key, std::int64_t value) {
    set(key, Value(value));
}

void Dictionary::setFloat(std::string_view key, float value) {
    set(key, Value::ofFloat(value));
}

void Dictionary::setDouble(std::string_view key, double value) {
    set(key, Value::ofDouble(value));
}

void Dictionary::setString(std::string_view key, std::string_view value) {
    set(key, Value(value));
}

void Dictionary::setData(std::string_view key, Bytes value) {
    set(key, Value(std::move(value)));
}

bool Dictionary::operator==(const Dictionary& other) const {
    if (entries_.size() != other.entries_.size()) {
        return false;
    }
    // Equal sizes and unique keys make one direction enough: if every key here is found there, the
    // other side has no room for an extra one. Values compare by content, so a 32-bit and a 64-bit
    // real of the same number differ, and so do an integer 1 and a real 1.0.
    for (const Entry& entry : entries_) {
        const Value* theirs = other.find(entry.first);
        if (theirs == nullptr || !(*theirs == entry.second)) {
            return false;
        }
    }
    return true;
}

std::optional<bool> Value::boolean() const noexcept {
    if (const bool* value = std::get_if<bool>(&content_)) {
        return *value;
    }
    return std::nullopt;
}

// No conversion takes place: a real gives nothing even when it holds a whole number such as 3.0.
std::optional<std::int64_t> Value::integer() const noexcept {
    if (const std::int64_t* value = std::get_if<std::int64_t>(&content_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> Value::number() const noexcept {
    if (const std::int64_t* value = std::get_if<std::int64_t>(&content_)) {
        // Integers beyond 2^53 in magnitude may round, for example 9007199254740993 becomes
        // 9007199254740992. Callers that need the exact value use integer().
        return static_cast<double>(*value);
    }
    if (const Real* value = std::get_if<Real>(&content_)) {
        return value->value;
    }
    return std::nullopt;
}

std::optional<Value> parse(std::span<const std::uint8_t> bytes) {
    static constexpr std::string_view kBinaryMagic = "bplist";
    // Only the six letters are compared, so any version after them still goes to fromBinary, and a
    // failure there is not retried as XML. Input shorter than six bytes, empty included, goes to
    // fromXml.
    if (bytes.size() >= kBinaryMagic.size() &&
        std::equal(kBinaryMagic.begin(), kBinaryMagic.end(), bytes.begin())) {
        return fromBinary(bytes);
    }
    return fromXml(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace quarnel::platform::plist
