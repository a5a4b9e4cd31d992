#pragma once
// Renders the shaper editor offscreen after running the effect on the demo audio, so the picture shows a
// live wave lane, lit meters, the playhead and the beat grid. Used by undula-snapshot and by the editor's
// pixel tests.

#include "platform/offscreen/offscreen_canvas.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::tools {

struct SnapshotOptions {
    std::string output; // PNG path
    int width = 720;    // view units
    int height = 420;
    float scale = 2.0f; // pixels per view unit
    std::string preset; // factory preset name or number; empty keeps the effect's start-up state
    std::vector<std::pair<std::string, std::string>> sets; // KEY=VALUE, applied after the preset
    double tempo = 120.0;                                  // BPM of the demo and the host transport
    double seconds = 4.0;                                  // audio run before the picture
    bool split = false;                                    // split L / R wave lanes
};

// Where the last frame put things, in view units, for checks on the picture.
struct SnapshotLayout {
    float curveX = 0, curveY = 0, curveW = 0, curveH = 0;
    float meterX = 0, meterY = 0, meterW = 0, meterH = 0;
    float phase = 0; // the playhead's phase in the last frame
    // The panel's clock at the last meter update, seconds, and the output column's peak and level bars
    // then (the higher of left and right), dB.
    double meterTime = 0;
    float outputPeakDb = -120;
    float outputLevelDb = -120;
};

// Parses the command line (without the program name). False with a message for anything unusable.
// [main thread]
bool parseSnapshotArgs(const std::vector<std::string>& args, SnapshotOptions& options, std::string& error);

// The usage text. [any thread]
const char* snapshotUsage();

// Runs the effect and draws the editor; null with a message when the options do not apply to the effect
// or no offscreen context can be made. [main thread]
std::unique_ptr<platform::OffscreenCanvas> renderSnapshot(const SnapshotOptions& options, std::string& error,
                                                          SnapshotLayout* layout = nullptr);

} // namespace quarnel::tools
