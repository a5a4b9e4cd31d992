/*
 * Turns command-line text into snapshot options and renders the editor from them. The render sets
 * up an effect, feeds it demo audio block by block and, near the end of the run, draws its panel
 * into one offscreen canvas, so the last frame drawn is the picture. Panel clock, host timing and
 * beat slot are all derived from the sample offset, which keeps the drawing in step with the audio
 * however fast the loop runs. Failures come back as false or null with a message in the caller's
 * error string.
 */
#include "snapshot/snapshot.h"

#include "common/cli.h"
#include "common/demo_audio.h"
#include "desktop/effect.h"
#include "desktop/shaper_effect.h"
#include "desktop/shaper_panel_link.h"
#include "editor/entry_points.h"
#include "editor/shaper_panel.h"
#include "panels/records/panel_records.h"
#include "panels/theme.h"
#include "platform/offscreen/test_fonts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quarnel::tools {

namespace {

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;
// At 48000 samples per second a frame spans 800 samples, more than one 512-sample block, so at
// most one frame falls due per block and the loop never has to catch up.
constexpr double kFrameRate = 60.0;
// Frames drawn at the end of the run, so meters and the wave lane's zoom have settled as on screen.
constexpr int kDrawnFrames = 30;

bool parseSize(const std::string& text, int& width, int& height) {
    // Both "720x420" and "720×420" (the multiplication sign in UTF-8).
    std::size_t at = text.find("\xC3\x97");
    // The multiplication sign takes two bytes in UTF-8, the letter x one; skip moves past
    // whichever was found.
    std::size_t skip = 2;
    if (at == std::string::npos) {
        at = text.find_first_of("xX");
        skip = 1;
    }
    if (at == std::string::npos) return false;
    const auto w = parseInteger(std::string_view(text).substr(0, at));
    const auto h = parseInteger(std::string_view(text).substr(at + skip));
    // The range is checked before the narrowing casts, and width and height stay untouched on
    // failure.
    if (!w || !h || *w < 16 || *h < 16 || *w > 8192 || *h > 8192) return false;
    width = static_cast<int>(*w);
    height = static_cast<int>(*h);
    return true;
}

// Looks through the parameters in order and takes the first whose key or name matches, ignoring
// case. The result points into effect.params, so it holds only while that list is unchanged. Null
// means no match.
const desktop::ParamSpec* findParam(const desktop::Effect& effect, const std::string& key) {
    for (const desktop::ParamSpec& spec : effect.params)
        if (equalsIgnoringCase(spec.key, key) || equalsIgnoringCase(spec.name, key)) return &spec;
    return nullptr;
}

bool applyPreset(desktop::Effect& effect, const std::string& preset, std::string& error) {
    int index = -1;
    // Text that parses as an integer is only ever an index, so a preset whose name is a plain
    // number has to be chosen by its position. An index out of range leaves -1 and ends in the
    // error below.
    if (const auto number = parseInteger(preset)) {
        if (*number >= 0 && static_cast<std::size_t>(*number) < effect.presets.size())
            index = static_cast<int>(*number);
    } else {
        // The search does not stop at a match, so among equal names the last one wins.
        for (std::size_t i = 0; i < effect.presets.size(); ++i)
            if (equalsIgnoringCase(effect.presets[i].name, preset)) index = static_cast<int>(i);
    }
    if (index < 0) {
        // The message lists each preset with the number that would select it.
        error = "unknown preset \"" + preset + "\"; the factory presets are:";
        for (std::size_t i = 0; i < effect.presets.size(); ++i)
            error += "\n  " + std::to_string(i) + " " + effect.presets[i].name;
        return false;
    }
    for (const auto& [id, value] : effect.presetValues(index))
        effect.setValue(id, value);
    effect.setCurrentPreset({index, effect.presets[static_cast<std::size_t>(index)].name});
    return true;
}

bool applySet(desktop::Effect& effect, const std::string& key, const std::string& text, std::string& error) {
    const desktop::ParamSpec* spec = findParam(effect, key);
    if (!spec) {
        error = "unknown parameter \"" + key + "\"; the parameters are:";
        for (const desktop::ParamSpec& p : effect.params)
            error += " " + p.key;
        return false;
    }
    // List entries are tried before numbers, so an entry whose label looks like a number is
    // matched as a label. The value is the entry's position counted from the parameter's minimum:
    // with a minimum of 0, the third entry gives 2.
    for (std::size_t i = 0; i < spec->items.size(); ++i) {
        if (equalsIgnoringCase(spec->items[i], text)) {
            effect.setValue(spec->id, spec->min + static_cast<float>(i));
            return true;
        }
    }
    const auto value = parseNumber(text);
    if (!value) {
        error = "\"" + text + "\" is no value of " + spec->key;
        return false;
    }
    effect.setValue(spec->id, static_cast<float>(*value));
    return true;
}

// The playhead phase of the last frame record the effect handed its panel, seen by a pass-through draw
// entry point.
float gLastPhase = 0.0f;
int32_t drawAndNotePhase(void* panel, NVGcontext* vg, const QNPanelInput* input,
                         const QNPanelCallbacks* callbacks, const QNShaperFrame* frame,
                         QNShaperCurveCallback setCurve, float width, float height) {
    // A call without a frame record keeps the phase noted before; the draw is forwarded either
    // way.
    if (frame) gLastPhase = frame->phase;
    return QNShaperPanelDraw(panel, vg, input, callbacks, frame, setCurve, width, height);
}

// The host's side of the value bridge: the effect's own values, edits applied at once.
float hostValue(void* user, uint32_t id) {
    return static_cast<desktop::Effect*>(user)->value(id);
}
void hostSetValue(void* user, uint32_t id, float value, int32_t phase) {
    // Only calls with phase 1 change the effect; calls with other phases are ignored.
    if (phase == 1) static_cast<desktop::Effect*>(user)->setValue(id, value);
}

} // namespace

const char* snapshotUsage() {
    // The escape for the sign ends at H because H is no hex digit; a letter from A to F right
    // after it would be read as part of the escape.
    return "usage: undula-snapshot OUTPUT.png [--size W\xC3\x97H] [--scale S] [--preset NAME|N]\n"
           "                       [--set KEY=VALUE]... [--tempo BPM] [--seconds S] [--split]\n"
           "Runs the effect on the demo audio and renders its editor into a PNG.\n"
           "  --size     view size in view units (default 720x420; 'x' works as well)\n"
           "  --scale    pixels per view unit (default 2)\n"
           "  --preset   factory preset by name or number\n"
           "  --set      parameter by key or name; a number or a list entry (repeatable)\n"
           "  --tempo    tempo of the demo and the host transport (default 120)\n"
           "  --seconds  audio run before the picture (default 4)\n"
           "  --split    split L / R wave lanes\n";
}

// Options are written as they are read, so after a false return they may be partly filled. A
// repeated single-value option keeps its last value, while each --set is appended in order.
bool parseSnapshotArgs(const std::vector<std::string>& args, SnapshotOptions& options, std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Advances i past the value, so the loop does not see it again as an argument. The value
        // is taken even if it starts with a dash: "--tempo -5" fails on the range, not as an
        // unknown option.
        auto needValue = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                error = arg + " needs " + what;
                return nullptr;
            }
            return &args[++i];
        };
        if (arg == "--size") {
            const std::string* v = needValue("a size like 720x420");
            if (!v) return false;
            if (!parseSize(*v, options.width, options.height)) {
                error = "bad size \"" + *v + "\" (want W\xC3\x97H or WxH, 16 to 8192 each)";
                return false;
            }
        } else if (arg == "--scale") {
            const std::string* v = needValue("a number");
            if (!v) return false;
            const auto s = parseNumber(*v);
            if (!s || *s < 0.25 || *s > 8.0) {
                error = "bad scale \"" + *v + "\" (want 0.25 to 8)";
                return false;
            }
            options.scale = static_cast<float>(*s);
        } else if (arg == "--preset") {
            const std::string* v = needValue("a preset name or number");
            if (!v) return false;
            options.preset = *v;
        } else if (arg == "--set") {
            const std::string* v = needValue("KEY=VALUE");
            if (!v) return false;
            const auto kv = splitKeyValue(*v);
            if (!kv) {
                error = "bad --set \"" + *v + "\" (want KEY=VALUE)";
                return false;
            }
            options.sets.push_back(*kv);
        } else if (arg == "--tempo") {
            const std::string* v = needValue("a tempo in BPM");
            if (!v) return false;
            const auto t = parseNumber(*v);
            if (!t || *t < 20.0 || *t > 400.0) {
                error = "bad tempo \"" + *v + "\" (want 20 to 400 BPM)";
                return false;
            }
            options.tempo = *t;
        } else if (arg == "--seconds") {
            const std::string* v = needValue("a duration in seconds");
            if (!v) return false;
            const auto s = parseNumber(*v);
            if (!s || *s < 0.1 || *s > 120.0) {
                error = "bad duration \"" + *v + "\" (want 0.1 to 120 seconds)";
                return false;
            }
            options.seconds = *s;
        } else if (arg == "--split") {
            options.split = true;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (options.output.empty()) {
            options.output = arg;
        } else {
            error = "more than one output file (" + options.output + ", " + arg + ")";
            return false;
        }
    }
    // Also reached when the only output argument was an empty string, since that leaves output
    // empty.
    if (options.output.empty()) {
        error = "no output file given";
        return false;
    }
    return true;
}

std::unique_ptr<platform::OffscreenCanvas> renderSnapshot(const SnapshotOptions& options, std::string& error,
                                                          SnapshotLayout* layout) {
    desktop::ShaperPanelEntryPoints entryPoints = editor::shaperPanelEntryPoints();
    // The draw entry is replaced before the table is installed, so the panel's draws pass through
    // the function that notes the phase.
    entryPoints.draw = &drawAndNotePhase;
    desktop::installShaperPanel(entryPoints);
    std::unique_ptr<desktop::Effect> effect = desktop::createEffect();
    effect->prepare(kSampleRate, 2, kBlock);
    effect->reset();
    // The preset goes first so that single settings can override its values; among the settings a
    // later one overrides an earlier one for the same parameter.
    if (!options.preset.empty() && !applyPreset(*effect, options.preset, error)) return nullptr;
    for (const auto& [key, value] : options.sets)
        if (!applySet(*effect, key, value, error)) return nullptr;
    // Comes after the settings, so --split wins over a --set of the same parameter.
    if (options.split) effect->setValue(900, 1.0f);

    std::string canvasError;
    auto canvas =
        platform::OffscreenCanvas::create(options.width, options.height, options.scale, &canvasError);
    if (!canvas) {
        error = "no offscreen drawing context could be made: " + canvasError;
        return nullptr;
    }
    if (!platform::registerTestFonts(canvas->vg())) {
        error = std::string("the DejaVu fonts are missing (") + platform::kTestFontRegular + ")";
        return nullptr;
    }
    // The panel is a raw pointer that destroyPanel must release. The failure returns above all
    // come before it exists, and none follows once it does.
    void* panel = effect->createPanel();
    if (!panel) {
        error = "the effect made no editor panel";
        return nullptr;
    }
    // The frames come far quicker than on screen; the panel's clock (and with it the meters' ballistics)
    // follows the audio's time at each frame instead of the wall clock, so the meters fall as they would
    // between real frames.
    double frameTime = 0.0;
    // The clock holds a reference to the local frameTime, so the panel must be destroyed before
    // this function returns. The cast relies on the installed entry points making an
    // editor::ShaperPanel.
    static_cast<editor::ShaperPanel*>(panel)->frame.clock = [&frameTime] { return frameTime; };

    DemoSettings demo;
    demo.sampleRate = kSampleRate;
    demo.tempo = options.tempo;
    // A bar of four beats lasts 240 / tempo seconds. Four seconds at 120 BPM are 2 bars, and the
    // extra one makes 3, so the demo does not end before the run does.
    demo.bars = static_cast<int>(std::ceil(options.seconds * options.tempo / 240.0)) + 1;
    const AudioBuffer audio = makeDemo(demo);
    const std::size_t total =
        std::min(audio.frames(), static_cast<std::size_t>(options.seconds * kSampleRate));
    const std::size_t perFrame = static_cast<std::size_t>(kSampleRate / kFrameRate);
    // For 4 seconds, total is 192000 and drawing starts at sample 168000, 30 frames of 800 before
    // the end. A run shorter than 24000 samples draws from the start.
    const std::size_t firstDrawn = total > perFrame * kDrawnFrames ? total - perFrame * kDrawnFrames : 0;

    // Each block overwrites these buffers and nothing reads them back here; the picture gets its
    // levels through the effect's meters.
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    float* out[2] = {outLeft.data(), outRight.data()};
    // A local copy, so the character pointer put into the callbacks stays valid for every frame.
    const std::string presetName = effect->currentPreset().name;
    QNPanelCallbacks callbacks{};
    callbacks.user = effect.get();
    callbacks.value = &hostValue;
    callbacks.setValue = &hostSetValue;
    callbacks.presetName = presetName.c_str();
    callbacks.pixelScale = options.scale;
    // The panel reads the same slots that the loop writes below, so each frame finds the transport
    // of the block just processed.
    callbacks.beatSlots = effect->beatSlots.data();
    QNPanelInput input{};
    input.x = input.y = -1.0f; // no pointer over the editor

    const double barsPerSecond = options.tempo / 240.0;
    std::size_t nextFrame = firstDrawn;
    for (std::size_t offset = 0; offset < total; offset += kBlock) {
        // The last block may be short: 4800 samples make nine full blocks and one of 192.
        const int frames = static_cast<int>(std::min<std::size_t>(kBlock, total - offset));
        const double seconds = static_cast<double>(offset) / kSampleRate;
        // The effect is given the position of the block's first sample, in beats, before it
        // processes the block: offset 48000 at 120 BPM is beat 2.
        effect->hostTiming(true, seconds * options.tempo / 60.0, options.tempo, true);
        const float* in[2] = {audio.channels[0].data() + offset, audio.channels[1].data() + offset};
        effect->process(in, out, 2, frames);

        // Slot 0 as the host adapter publishes it, stamped with the real clock so the grid finds it fresh.
        const double now = kst_beat_host_seconds();
        // The slot describes the end of the block instead, the moment the frame shows, and counts
        // in bars: 2 seconds at 120 BPM are 1 bar.
        const double end = static_cast<double>(offset + static_cast<std::size_t>(frames)) / kSampleRate;
        const KSTBeatTransport transport{1,   1,  4, 4, options.tempo, end * barsPerSecond, barsPerSecond,
                                         now, now};
        kst_beat_write(&effect->beatSlots[0], &transport);

        // The last block always ends with a frame, so the picture shows the end of the run.
        const bool last = offset + kBlock >= total;
        // Audio is processed for every block, but blocks that end before the next frame is due
        // skip the drawing.
        if (offset + static_cast<std::size_t>(frames) < nextFrame && !last) continue;
        // Advances from the planned time, not from the block's end, so rounding to blocks does not
        // add up. The frame due at 168000 is drawn at 168448, and the next is still due at 168800.
        nextFrame += perFrame;
        // Must be set before the panel is drawn, since its clock reads this variable.
        frameTime = end;
        QNPanelMeter meter{};
        effect->pollMeters(meter);
        for (int k = 0; k < 13; ++k) {
            const unsigned id = 900 + static_cast<unsigned>(k);
            // Covers ids 900 to 912; -1 marks an option this effect does not have.
            callbacks.viewOptions[k] = effect->param(id) ? effect->value(id) : -1.0f;
        }
        callbacks.splitView = effect->value(900) >= 0.5f ? 1 : 0;
        effect->willDraw(callbacks, meter);
        float bottom[3];
        float top[3];
        // The call takes top before bottom; only the bottom colour goes on to the canvas.
        QNPanelBackgroundColors(top, bottom);
        canvas->beginFrame(nvgRGBf(bottom[0], bottom[1], bottom[2]));
        effect->drawPanel(panel, canvas->vg(), static_cast<float>(options.width),
                          static_cast<float>(options.height), &input, &callbacks, &meter);
        canvas->endFrame();
    }
    // Read while the panel still exists. Its rectangles are multiplied by its own scale to get
    // view units, so canvas pixels need options.scale on top.
    if (layout) {
        const auto* shaper = static_cast<const editor::ShaperPanel*>(panel);
        const float s = shaper->scale;
        const editor::Rect& c = shaper->curveRect;
        const editor::Rect& m = shaper->meterRect;
        *layout = {c.x * s, c.y * s, c.w * s, c.h * s, m.x * s, m.y * s, m.w * s, m.h * s, 0.0f};
        layout->phase = gLastPhase;
        layout->meterTime = shaper->meters.lastTime;
        const auto& out = shaper->meters.channels;
        layout->outputPeakDb = std::max(out[4].peakDb, out[5].peakDb);
        layout->outputLevelDb = std::max(out[4].levelDb, out[5].levelDb);
    }
    effect->destroyPanel(panel);
    return canvas;
}

} // namespace quarnel::tools
