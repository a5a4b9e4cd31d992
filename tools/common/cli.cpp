/*
 * Parses command-line text and draws a progress bar on a terminal. The parsers return an empty
 * optional on bad input; parseSignature builds on parseInteger, which like parseNumber trims the
 * text and then requires every remaining character to be consumed. The bar decides once, at
 * construction, whether it draws at all, and after finish() further updates do nothing.
 */
#include "common/cli.h"

#include <charconv>
#include <cmath>
#include <unistd.h>

namespace quarnel::tools {
namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::optional<double> parseNumber(std::string_view text) {
    text = trim(text);
    // from_chars accepts a leading minus but not a plus, so one plus is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0.0;
    // from_chars is locale-independent, unlike strtod.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test rejects trailing text such as "12x"; isfinite is needed because from_chars also
    // parses "inf" and "nan".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> parseInteger(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::pair<int, int>> parseSignature(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto numerator = parseInteger(text.substr(0, slash));
    const auto denominator = parseInteger(text.substr(slash + 1));
    // The range is checked on the long long values, so the casts to int below cannot truncate.
    if (!numerator || !denominator || *numerator <= 0 || *denominator <= 0 || *numerator > 1024 ||
        *denominator > 1024)
        return std::nullopt;
    return std::pair<int, int>{static_cast<int>(*numerator), static_cast<int>(*denominator)};
}

std::optional<std::pair<std::string, std::string>> splitKeyValue(std::string_view text) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = trim(text.substr(0, equals));
    if (key.empty()) return std::nullopt;
    // Only the key is trimmed: " a = b=c" gives "a" and " b=c".
    return std::pair<std::string, std::string>{std::string(key), std::string(text.substr(equals + 1))};
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

ProgressBar::ProgressBar(std::FILE* stream, std::string label)
    : stream_(stream), label_(std::move(label)), enabled_(stream != nullptr && isatty(fileno(stream)) == 1) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::update(double fraction) {
    if (!enabled_ || finished_) return;
    // NaN and both infinities become 0; casting a non-finite value to int would be undefined.
    fraction = std::isfinite(fraction) ? std::fmin(1.0, std::fmax(0.0, fraction)) : 0.0;
    const int percent = static_cast<int>(fraction * 100.0);
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int width = 30;
    // Integer division: 50 percent fills 15 of the 30 cells, 99 percent fills 29.
    const int filled = percent * width / 100;
    // The carriage return and fixed-width percentage let each redraw cover the previous one
    // exactly.
    std::fprintf(stream_, "\r%s [", label_.c_str());
    for (int i = 0; i < width; ++i)
        std::fputc(i < filled ? '#' : '.', stream_);
    std::fprintf(stream_, "] %3d%%", percent);
    std::fflush(stream_);
}

void ProgressBar::finish() {
    if (!enabled_ || finished_) return;
    finished_ = true;
    // shown_ is still -1 if nothing was drawn, and then no stray newline is printed.
    if (shown_ >= 0) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
}

} // namespace quarnel::tools
