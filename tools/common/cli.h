#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Small command-line helpers shared by the tools: strict number parsing, KEY=VALUE splitting and a
// terminal progress bar.
namespace quarnel::tools {

// The whole text as a finite decimal number (C locale, surrounding spaces allowed); nothing otherwise.
std::optional<double> parseNumber(std::string_view text); // [any thread]

// The whole text as a decimal integer (surrounding spaces allowed); nothing otherwise or on overflow.
std::optional<long long> parseInteger(std::string_view text); // [any thread]

// "N/D" with two positive integers; nothing otherwise.
std::optional<std::pair<int, int>> parseSignature(std::string_view text); // [any thread]

// "key=value" split at the first '='; nothing without '=' or with an empty key.
std::optional<std::pair<std::string, std::string>> splitKeyValue(std::string_view text); // [any thread]

// Equal ignoring ASCII case.
bool equalsIgnoringCase(std::string_view a, std::string_view b); // [any thread]

// A one-line progress bar redrawn in place; silent unless the stream is a terminal, so files and pipes
// get clean output.
class ProgressBar {
public:
    explicit ProgressBar(std::FILE* stream, std::string label); // [main thread]
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    bool enabled() const { return enabled_; } // [main thread]
    // Redraws when the shown percentage changes; fraction is clamped to 0..1.
    void update(double fraction); // [main thread]
    // Completes the line; called by the destructor if not called before.
    void finish(); // [main thread]

private:
    std::FILE* stream_;
    std::string label_;
    bool enabled_;
    bool finished_ = false;
    int shown_ = -1;
};

} // namespace quarnel::tools
