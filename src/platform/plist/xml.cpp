// The XML form. Writing is done here so that reals keep every digit of their width; parsing goes through
// libplist, behind a nesting check made before it sees the text and the same node and byte limits as the
// binary reader.

#include "platform/plist/plist.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <locale.h>
#include <memory>
#include <plist/plist.h>

namespace quarnel::platform::plist {
namespace {

// Seconds between 1970-01-01 and the property-list epoch 2001-01-01.
constexpr double kEpochOffset = 978307200.0;

void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
}

void appendBase64(std::string& out, const Bytes& data) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8) | data[i + 2];
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], kDigits[v & 63]};
    }
    if (i + 1 == data.size()) {
        const unsigned v = unsigned{data[i]} << 16;
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == data.size()) {
        const unsigned v = (unsigned{data[i]} << 16) | (unsigned{data[i + 1]} << 8);
        out += {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63], '='};
    }
}

void appendReal(std::string& out, const Real& real) {
    if (std::isnan(real.value)) {
        out += "nan";
        return;
    }
    if (std::isinf(real.value)) {
        out += real.value > 0 ? "+infinity" : "-infinity";
        return;
    }
    char text[40];
    // 17 significant digits give back the exact double, and so the exact float of a 32-bit real; to_chars
    // writes a '.' whatever the process locale.
    const auto result = std::to_chars(text, text + sizeof text, real.value, std::chars_format::general, 17);
    out.append(text, result.ec == std::errc{} ? result.ptr : text);
}

void appendDate(std::string& out, const Date& date) {
    const double unixSeconds = std::floor(date.seconds + kEpochOffset);
    std::tm parts{};
    const std::time_t t = std::isfinite(unixSeconds) && std::abs(unixSeconds) < 1e15
                              ? static_cast<std::time_t>(unixSeconds)
                              : 0;
    if (gmtime_r(&t, &parts) == nullptr) {
        parts = std::tm{};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    out += text;
}

bool appendValue(std::string& out, const Value& value, int depth) {
    if (depth > kMaxDepth) {
        return false;
    }
    const std::string indent(static_cast<std::size_t>(depth), '\t');
    out += indent;
    switch (value.type()) {
    case Type::Boolean:
        out += *value.boolean() ? "<true/>\n" : "<false/>\n";
        return true;
    case Type::Integer:
        out += "<integer>" + std::to_string(*value.integer()) + "</integer>\n";
        return true;
    case Type::Real:
        out += "<real>";
        appendReal(out, *value.real());
        out += "</real>\n";
        return true;
    case Type::Date:
        out += "<date>";
        appendDate(out, *value.date());
        out += "</date>\n";
        return true;
    case Type::String:
        out += "<string>";
        appendEscaped(out, *value.string());
        out += "</string>\n";
        return true;
    case Type::Data:
        out += "<data>";
        appendBase64(out, *value.data());
        out += "</data>\n";
        return true;
    case Type::Array:
        if (value.array()->empty()) {
            out += "<array/>\n";
            return true;
        }
        out += "<array>\n";
        for (const Value& item : *value.array()) {
            if (!appendValue(out, item, depth + 1)) {
                return false;
            }
        }
        out += indent + "</array>\n";
        return true;
    case Type::Dictionary:
        if (value.dictionary()->empty()) {
            out += "<dict/>\n";
            return true;
        }
        out += "<dict>\n";
        for (const auto& [key, item] : *value.dictionary()) {
            out += indent + "\t<key>";
            appendEscaped(out, key);
            out += "</key>\n";
            if (!appendValue(out, item, depth + 1)) {
                return false;
            }
        }
        out += indent + "</dict>\n";
        return true;
    }
    return false;
}

// Nesting depth of the text's arrays and dictionaries, counted on the raw tags before the parser sees
// them; stops counting once the limit is passed.
bool nestingWithinLimit(std::string_view text) {
    int depth = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        const bool closing = rest.starts_with('/');
        const std::string_view name = closing ? rest.substr(1) : rest;
        if (!name.starts_with("array") && !name.starts_with("dict")) {
            continue;
        }
        const std::size_t end = rest.find('>');
        if (end == std::string_view::npos) {
            return true; // unterminated: the parser rejects it
        }
        if (closing) {
            --depth;
        } else if (rest[end - 1] != '/') {
            if (++depth > kMaxDepth) {
                return false;
            }
        }
    }
    return true;
}

// The values (and keys) the text's tags would produce, counted before the parser sees them, against the
// XML node limit that converting applies anyway: libplist builds every node before that check could run,
// which for megabytes of small elements costs seconds. Only tags named exactly like a value count, so
// the count is never above what libplist would build from the same tags.
bool nodesWithinLimit(std::string_view text) {
    static constexpr std::string_view kValueTags[] = {"array", "dict", "key",   "string", "integer",
                                                      "real",  "true", "false", "date",   "data"};
    std::size_t nodes = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        for (const std::string_view tag : kValueTags) {
            if (!rest.starts_with(tag)) continue;
            const char after = rest.size() > tag.size() ? rest[tag.size()] : '\0';
            if (after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\r' ||
                after == '\n') {
                if (++nodes > kMaxXmlNodes) return false;
            }
            break;
        }
    }
    return true;
}

// libplist asserts that its strings hold no NUL, so text that could produce one (a raw NUL byte, which
// XML forbids anyway, or a character reference to 0) never reaches it.
bool mayHoldNul(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) {
        return true;
    }
    for (std::size_t at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2)) {
        std::size_t i = at + 2;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        i += hex ? 1 : 0;
        bool nonZero = false;
        bool digits = false;
        for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) != 0 &&
               (hex || std::isdigit(static_cast<unsigned char>(text[i])) != 0);
             ++i) {
            digits = true;
            nonZero = nonZero || text[i] != '0';
        }
        if (!digits || !nonZero) {
            return true; // a reference to 0, or one the parser may read as 0
        }
    }
    return false;
}

struct Budget {
    std::size_t nodes = 0;
    std::size_t bytes = 0;
    bool spend(std::size_t size) {
        if (++nodes > kMaxXmlNodes || size > kMaxBytes - bytes) {
            return false;
        }
        bytes += size;
        return true;
    }
};

// Switches the calling thread to the C locale for its lifetime (the process locale and other threads are
// left alone); if the C locale cannot be had, nothing changes.
class CLocaleOnThisThread {
public:
    CLocaleOnThisThread() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        if (c != static_cast<locale_t>(nullptr)) previous_ = uselocale(c);
    }
    ~CLocaleOnThisThread() {
        if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
    }
    CLocaleOnThisThread(const CLocaleOnThisThread&) = delete;
    CLocaleOnThisThread& operator=(const CLocaleOnThisThread&) = delete;

private:
    locale_t previous_ = static_cast<locale_t>(nullptr);
};

struct FreeWithFree {
    void operator()(void* p) const { std::free(p); }
};

bool convert(plist_t node, int depth, Budget& budget, Value& out) {
    if (node == nullptr || depth > kMaxDepth) {
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        out = Value(value != 0);
        return budget.spend(0);
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        out = Value(static_cast<std::int64_t>(value)); // negative integers arrive as their two's complement
        return budget.spend(0);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        out = Value::ofDouble(value);
        return budget.spend(0);
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        out = Value(Date{static_cast<double>(seconds) + static_cast<double>(micros) * 1e-6});
        return budget.spend(0);
    }
    case PLIST_STRING: {
        char* raw = nullptr;
        plist_get_string_val(node, &raw);
        const std::unique_ptr<char, FreeWithFree> text(raw);
        const std::string_view view = raw != nullptr ? std::string_view(raw) : std::string_view();
        out = Value(view);
        return budget.spend(view.size());
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        std::uint64_t size = 0;
        plist_get_data_val(node, &raw, &size);
        const std::unique_ptr<char, FreeWithFree> data(raw);
        if (raw == nullptr) {
            size = 0;
        }
        if (!budget.spend(static_cast<std::size_t>(size))) {
            return false;
        }
        out = Value(Bytes(reinterpret_cast<const std::uint8_t*>(raw),
                          reinterpret_cast<const std::uint8_t*>(raw) + size));
        return true;
    }
    case PLIST_ARRAY: {
        if (!budget.spend(0)) {
            return false;
        }
        Array array;
        const std::uint32_t size = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < size; ++i) {
            Value item;
            if (!convert(plist_array_get_item(node, i), depth + 1, budget, item)) {
                return false;
            }
            array.append(std::move(item));
        }
        out = Value(std::move(array));
        return true;
    }
    case PLIST_DICT: {
        if (!budget.spend(0)) {
            return false;
        }
        std::vector<Dictionary::Entry> entries;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        const std::unique_ptr<void, FreeWithFree> iterOwner(iter);
        for (;;) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &rawKey, &item);
            const std::unique_ptr<char, FreeWithFree> key(rawKey);
            if (item == nullptr) {
                break;
            }
            Value value;
            if (rawKey == nullptr || !budget.spend(std::char_traits<char>::length(rawKey)) ||
                !convert(item, depth + 1, budget, value)) {
                return false;
            }
            entries.emplace_back(rawKey, std::move(value));
        }
        out = Value(Dictionary::fromEntries(std::move(entries)));
        return true;
    }
    default:
        return false; // keys outside dictionaries, UIDs and empty nodes are not values
    }
}

} // namespace

std::string toXml(const Value& root) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n";
    if (!appendValue(out, root, 0)) {
        return {};
    }
    out += "</plist>\n";
    return out;
}

std::optional<Value> fromXml(std::string_view text) {
    if (text.empty() || text.size() > std::numeric_limits<std::uint32_t>::max() ||
        !nestingWithinLimit(text) || !nodesWithinLimit(text) || mayHoldNul(text)) {
        return std::nullopt;
    }
    // libplist reads up to the length it is given, but a terminated copy costs little and rules out any
    // read past the end.
    const std::string terminated(text);
    plist_t root = nullptr;
    {
        // libplist reads reals with the C library, which follows the locale: under a comma-decimal one
        // "0.5" would read 0. This thread reads in the C locale while libplist parses.
        const CLocaleOnThisThread cLocale;
        plist_from_xml(terminated.data(), static_cast<std::uint32_t>(terminated.size()), &root);
    }
    if (root == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<void, decltype(&plist_free)> owner(root, &plist_free);
    Budget budget;
    Value value;
    if (!convert(root, 0, budget, value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace quarnel::platform::plist
