// undula-render: renders audio through the Undula VST3 bundle offline, driving it as a DAW does.

#include "common/audio_file.h"
#include "common/cli.h"
#include "common/demo_audio.h"
#include "common/host_objects.h"
#include "common/plugin_module.h"
#include "common/process_block.h"
#include "desktop/shaper_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quarnel;
using namespace quarnel::vst3;
using quarnel::tools::AudioBuffer;

// The defaults quoted here repeat those in Options and the demo rate used in run(), so they have
// to change together.
constexpr const char* kUsage =
    "usage: undula-render [INPUT] OUTPUT [--preset NAME|N] [--set KEY=VALUE]... [--tempo BPM]\n"
    "                     [--signature N/D] [--block FRAMES] [--rate HZ] [--state FILE]\n"
    "                     [--save-state FILE] [--bypass] [--plugin PATH] [--list]\n"
    "\n"
    "Renders INPUT (WAV, FLAC, AIFF, OGG, ...) through the Undula plug-in into OUTPUT (.wav, .flac,\n"
    ".aif, .aiff or .ogg, chosen by the extension). Without INPUT it renders the built-in demo: eight\n"
    "bars of a pad over a kick, at --rate (default 48000 Hz) and --tempo.\n"
    "\n"
    "  --preset NAME|N     start from a factory preset (see --list)\n"
    "  --set KEY=VALUE     set a parameter by key, in its own unit or by list entry (span='1 bar')\n"
    "  --tempo BPM         host tempo, default 120\n"
    "  --signature N/D     host time signature, default 4/4\n"
    "  --block FRAMES      frames per process call, default 512\n"
    "  --rate HZ           sample rate of the demo, default 48000\n"
    "  --state FILE        restore a saved plug-in state first\n"
    "  --save-state FILE   save the plug-in's state after rendering\n"
    "  --bypass            render with the plug-in bypassed\n"
    "  --plugin PATH       the bundle (Undula.vst3) or its .so; default: next to this tool, else ~/.vst3\n"
    "  --list              print the parameters and presets and exit\n";

// A failure that ends the program with a one-line message.
struct Failure {
    std::string message;
    // The exit code: 1 when the work itself fails, 2 when the command line is wrong.
    int code = 1;
};

// The command line after parsing, before anything is checked against the plug-in. An empty string
// means the option was not given.
struct Options {
    std::vector<std::string> positional;
    std::string preset;
    std::vector<std::string> sets;
    double tempo = 120.0;
    int numerator = 4;
    int denominator = 4;
    int block = 512;
    // Optional rather than preset to 48000, because run() must tell an explicit --rate apart from
    // none in order to reject it alongside an input file.
    std::optional<double> rate;
    std::string stateFile;
    std::string saveStateFile;
    std::string plugin;
    bool bypass = false;
    bool list = false;
    bool help = false;
};

// Checks syntax and ranges that need no plug-in; parameter and preset names are left for run().
// Throws Failure with code 2 on the first bad argument.
Options parseOptions(int argc, char** argv) {
    Options options;
    // Takes the index by reference and moves it onto the value, so the loop does not read the
    // value as an option. The next argument is taken as it is, even if it starts with a dash.
    auto valueOf = [&](int& i, const char* name) -> std::string {
        if (i + 1 >= argc) throw Failure{std::string(name) + " needs a value", 2};
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--list") {
            options.list = true;
        } else if (arg == "--bypass") {
            options.bypass = true;
        } else if (arg == "--preset") {
            options.preset = valueOf(i, "--preset");
        } else if (arg == "--set") {
            // Repeats accumulate in command-line order, whereas a repeated single-value option
            // keeps its last value.
            options.sets.push_back(valueOf(i, "--set"));
        } else if (arg == "--tempo") {
            const std::string text = valueOf(i, "--tempo");
            const auto tempo = tools::parseNumber(text);
            if (!tempo || *tempo <= 0.0 || *tempo >= 1000.0)
                throw Failure{"--tempo '" + text + "' is not a tempo between 0 and 1000 BPM", 2};
            options.tempo = *tempo;
        } else if (arg == "--signature") {
            const std::string text = valueOf(i, "--signature");
            const auto signature = tools::parseSignature(text);
            if (!signature || signature->first > 64 || signature->second > 64)
                throw Failure{"--signature '" + text + "' is not N/D with N and D from 1 to 64", 2};
            options.numerator = signature->first;
            options.denominator = signature->second;
        } else if (arg == "--block") {
            const std::string text = valueOf(i, "--block");
            const auto block = tools::parseInteger(text);
            if (!block || *block < 1 || *block > 65536)
                throw Failure{"--block '" + text + "' is not a frame count from 1 to 65536", 2};
            options.block = static_cast<int>(*block);
        } else if (arg == "--rate") {
            const std::string text = valueOf(i, "--rate");
            const auto rate = tools::parseNumber(text);
            // The comparison with floor() demands a whole number of hertz, so 44100.5 is refused.
            if (!rate || *rate < 8000.0 || *rate > 384000.0 || *rate != std::floor(*rate))
                throw Failure{"--rate '" + text + "' is not a sample rate from 8000 to 384000 Hz", 2};
            options.rate = *rate;
        } else if (arg == "--state") {
            options.stateFile = valueOf(i, "--state");
        } else if (arg == "--save-state") {
            options.saveStateFile = valueOf(i, "--save-state");
        } else if (arg == "--plugin") {
            options.plugin = valueOf(i, "--plugin");
        } else if (arg.size() > 1 && arg[0] == '-') {
            throw Failure{"unknown option '" + arg + "' (see --help)", 2};
        } else {
            // A lone "-" also ends up here, since the option test above needs at least two
            // characters.
            options.positional.push_back(arg);
        }
    }
    return options;
}

// What the host knows about one parameter, all of it asked through the controller except the key.
struct HostParameter {
    ParamID id = 0;
    std::string key;
    std::string title;
    std::string units;
    // Counts the steps between values, so a list has stepCount + 1 entries; 0 means a continuous
    // parameter.
    int32 stepCount = 0;
    bool isList = false;
    double defaultNormalized = 0.0;
    // The plain values at normalized 0 and 1. The first may be the larger one, so parseSet() sorts
    // them before its range check.
    double minPlain = 0.0;
    double maxPlain = 1.0;
    // Entry k sits at normalized k / stepCount. Stays empty for a parameter that is not a list.
    std::vector<std::string> entries;
    std::string defaultText;
};

// The plug-in's own display text for a normalized value, or an empty string if it declines to give
// one.
std::string valueText(IEditController* controller, ParamID id, double normalized) {
    String128 text{};
    if (controller->getParamStringByValue(id, normalized, text) != kResultOk) return {};
    return tools::utf8FromUtf16(text);
}

// Builds the table that --list prints and --set is checked against. A parameter whose info call
// fails is left out, so positions in the result need not match the controller's indexes; use the
// id instead.
std::vector<HostParameter> hostParameters(IEditController* controller, const desktop::Effect& catalogue) {
    std::vector<HostParameter> list;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk) continue;
        HostParameter p;
        p.id = info.id;
        p.title = tools::utf8FromUtf16(info.title);
        p.units = tools::utf8FromUtf16(info.units);
        p.stepCount = info.stepCount;
        p.isList = (info.flags & ParameterInfo::kIsList) != 0;
        p.defaultNormalized = info.defaultNormalizedValue;
        // ParameterInfo carries no plain range, so it is found by converting both ends of the
        // normalized one.
        p.minPlain = controller->normalizedParamToPlain(info.id, 0.0);
        p.maxPlain = controller->normalizedParamToPlain(info.id, 1.0);
        // The binary interface has titles only; the effect model names the stable keys.
        const desktop::ParamSpec* spec = catalogue.param(info.id);
        // Falls back from the model's key to "bypass" for a parameter flagged as such, then to the
        // title, so a parameter unknown to the model can still be addressed.
        p.key =
            spec != nullptr ? spec->key : ((info.flags & ParameterInfo::kIsBypass) != 0 ? "bypass" : p.title);
        p.defaultText = valueText(controller, info.id, info.defaultNormalizedValue);
        // The stepCount test also guards the division. With stepCount 3 the loop asks for the
        // texts at 0, 1/3, 2/3 and 1, which makes four entries.
        if (p.isList && p.stepCount > 0)
            for (int32 k = 0; k <= p.stepCount; ++k)
                p.entries.push_back(valueText(controller, info.id, static_cast<double>(k) / p.stepCount));
        list.push_back(std::move(p));
    }
    return list;
}

// %g keeps up to six significant digits and drops trailing zeros, so 48000.0 becomes "48000" and
// 0.50 becomes "0.5".
std::string formatNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Ranges and defaults come from the loaded plug-in by way of the table, while preset names come
// from the effect model.
void printList(const std::vector<HostParameter>& parameters, const desktop::Effect& catalogue) {
    std::printf("Parameters (--set KEY=VALUE):\n");
    for (const HostParameter& p : parameters) {
        std::string range;
        if (p.isList) {
            for (std::size_t k = 0; k < p.entries.size(); ++k)
                range += (k == 0 ? "" : ", ") + std::string("'") + p.entries[k] + "'";
        } else {
            range = formatNumber(p.minPlain) + " .. " + formatNumber(p.maxPlain);
            if (!p.units.empty()) range += " " + p.units;
        }
        std::string shownDefault = p.defaultText;
        // List entries are printed as the plug-in words them; other defaults get the unit
        // appended, as the range does.
        if (!p.isList && !p.units.empty()) shownDefault += " " + p.units;
        std::printf("  %-15s %-14s default %-13s %s\n", p.key.c_str(), p.title.c_str(), shownDefault.c_str(),
                    range.c_str());
    }
    std::printf("Presets (--preset NAME or N):\n");
    // The number shown is the zero-based index that --preset accepts.
    for (std::size_t i = 0; i < catalogue.presets.size(); ++i)
        std::printf("  %2zu  %s\n", i, catalogue.presets[i].name.c_str());
}

std::string keyList(const std::vector<HostParameter>& parameters) {
    std::string keys;
    for (const HostParameter& p : parameters)
        keys += (keys.empty() ? "" : ", ") + p.key;
    return keys;
}

// "key=value" as the parameter's id and normalized value, checked through the controller.
std::pair<ParamID, double> parseSet(const std::string& text, const std::vector<HostParameter>& parameters,
                                    IEditController* controller) {
    // The reference binding below needs a value, so text that does not split is rejected first.
    const auto split = tools::splitKeyValue(text);
    if (!split) throw Failure{"--set '" + text + "' is not KEY=VALUE", 2};
    const auto& [key, value] = *split;
    // Key and title both match, in any letter case, and the first parameter in the table that fits
    // wins.
    const auto found = std::find_if(parameters.begin(), parameters.end(), [&](const HostParameter& p) {
        return tools::equalsIgnoringCase(p.key, key) || tools::equalsIgnoringCase(p.title, key);
    });
    if (found == parameters.end())
        throw Failure{"unknown parameter '" + key + "' (valid: " + keyList(parameters) + ")", 2};
    const HostParameter& p = *found;

    // Entry texts are tried before numbers, so an entry that reads like a number is chosen by its
    // text. The third of five entries has k = 2 and stepCount 4, giving 0.5.
    if (p.isList) {
        for (std::size_t k = 0; k < p.entries.size(); ++k)
            if (tools::equalsIgnoringCase(p.entries[k], value))
                return {p.id, static_cast<double>(k) / p.stepCount};
    }
    // A list value that matched no entry may still be a plain number and then goes through the
    // same range check as other parameters.
    const auto number = tools::parseNumber(value);
    if (!number) {
        std::string valid;
        if (p.isList)
            for (const std::string& e : p.entries)
                valid += (valid.empty() ? "" : ", ") + std::string("'") + e + "'";
        else if (p.stepCount == 1)
            valid = "On, Off, 0 or 1";
        // Reached when the value is not a number, so 0 and 1 have already gone the numeric way.
        // The words on and off work for any parameter with a single step, including a two-entry
        // list.
        if (p.stepCount == 1) {
            if (tools::equalsIgnoringCase(value, "on")) return {p.id, 1.0};
            if (tools::equalsIgnoringCase(value, "off")) return {p.id, 0.0};
        }
        throw Failure{"bad value '" + value + "' for " + p.key +
                          (valid.empty() ? " (expected a number)" : " (valid: " + valid + ")"),
                      2};
    }
    // Sorting the ends lets a range that runs downwards pass the same test. The 1e-9 slack keeps a
    // value typed exactly at a limit from failing on rounding in the plug-in's conversion.
    const double low = std::min(p.minPlain, p.maxPlain), high = std::max(p.minPlain, p.maxPlain);
    if (*number < low - 1e-9 || *number > high + 1e-9)
        throw Failure{"value " + value + " for " + p.key + " is outside " + formatNumber(low) + " .. " +
                          formatNumber(high),
                      2};
    // The plug-in's own text parsing gives exactly the value its host parameter would take.
    String128 typed{};
    tools::utf16FromUtf8(formatNumber(*number), typed);
    ParamValue normalized = 0.0;
    // If the plug-in cannot parse the text, the numeric conversion stands in for it.
    if (controller->getParamValueByString(p.id, typed, normalized) != kResultOk)
        normalized = controller->plainParamToNormalized(p.id, *number);
    return {p.id, normalized};
}

// Stream buffer iterators copy the raw bytes; formatted input would skip those that look like
// white space.
std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure{"cannot read state file '" + path + "'"};
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One test covers opening and writing, because a stream that failed to open stays failed
    // through write().
    if (!file) throw Failure{"cannot write state file '" + path + "'"};
}

// Works in a fixed order: options, plug-in, requested values, audio, state and presets, processing
// setup, block loop, output. Failures leave by exception, so cleanup rests on the locals'
// destructors, and module, host and plugin must stay declared in that order for the plug-in to go
// first.
int run(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // --list needs no files, so the file checks are skipped for it and both names may stay empty.
    if (!options.list && (options.positional.empty() || options.positional.size() > 2))
        throw Failure{options.positional.empty() ? "no OUTPUT file given (see --help)"
                                                 : "too many files given (see --help)",
                      2};
    // The output is the last name given. "a.wav b.flac" reads a.wav and writes b.flac; "b.flac"
    // alone renders the demo into it.
    const std::string output = options.positional.empty() ? "" : options.positional.back();
    const std::string input = options.positional.size() == 2 ? options.positional.front() : "";
    if (!options.list && !tools::isWritableAudioName(output))
        throw Failure{"cannot write '" + output + "': unknown output format (use " +
                          tools::writableAudioExtensions() + ")",
                      2};
    if (!input.empty() && options.rate)
        throw Failure{"--rate sets the demo's rate; an input file is rendered at its own rate", 2};

    // An explicit --plugin path replaces the search and is not checked until open() tries it.
    const std::string bundle = options.plugin.empty() ? tools::defaultBundlePath() : options.plugin;
    if (bundle.empty())
        throw Failure{"no Undula.vst3 next to undula-render or in ~/.vst3 (build it, or use --plugin PATH)"};
    std::string error;
    auto module = tools::PluginModule::open(bundle, error);
    if (!module) throw Failure{error};
    // Declared before the plug-in instance, which receives its address, so it outlives it.
    tools::HostApplication host;
    auto plugin = tools::PluginInstance::create(*module, &host, error);
    if (!plugin) throw Failure{error};
    IEditController* controller = plugin->controller;

    // Supplies the stable keys and the preset table, which the binary interface is not asked for.
    // Its parameter ids have to agree with those of the loaded plug-in.
    const auto catalogue = desktop::createEffect();
    const std::vector<HostParameter> parameters = hostParameters(controller, *catalogue);
    // Comes after loading because the ranges, units and default texts are asked from the plug-in.
    if (options.list) {
        printList(parameters, *catalogue);
        return 0;
    }

    // Everything the command line asks for is checked before any audio is touched.
    std::vector<std::pair<ParamID, double>> sets;
    // Parsed now so that a bad value stops the run early; the results are not sent until the first
    // block.
    for (const std::string& text : options.sets)
        sets.push_back(parseSet(text, parameters, controller));
    int presetIndex = -1;
    if (!options.preset.empty()) {
        const auto number = tools::parseInteger(options.preset);
        // Stops at the first preset that matches by name or by index, so a preset whose name is a
        // number can win over a later one with that index.
        for (std::size_t i = 0; i < catalogue->presets.size() && presetIndex < 0; ++i)
            if (tools::equalsIgnoringCase(catalogue->presets[i].name, options.preset) ||
                (number && *number == static_cast<long long>(i)))
                presetIndex = static_cast<int>(i);
        if (presetIndex < 0) {
            std::string names;
            for (std::size_t i = 0; i < catalogue->presets.size(); ++i)
                names += (i == 0 ? "" : ", ") + std::to_string(i) + " '" + catalogue->presets[i].name + "'";
            throw Failure{"unknown preset '" + options.preset + "' (valid: " + names + ")", 2};
        }
    }

    AudioBuffer audio;
    if (input.empty()) {
        // The demo is made at the same tempo the transport reports in the block loop.
        audio = tools::makeDemo({.sampleRate = options.rate.value_or(48000.0), .tempo = options.tempo});
    } else {
        auto read = tools::readAudioFile(input, error);
        if (!read) throw Failure{error};
        audio = std::move(*read);
    }
    // The pointer arrays in the block loop hold two channels, so more must not get past this
    // point.
    if (audio.channelCount() > 2)
        throw Failure{"'" + input + "' has " + std::to_string(audio.channelCount()) +
                      " channels; the effect takes mono or stereo"};

    // State comes first, then the preset, then bypass, and the --set values arrive with the first
    // block. This order lets the more specific request be applied on top of the restored state.
    if (!options.stateFile.empty()) {
        tools::MemoryStream stream(readBytes(options.stateFile));
        if (plugin->component->setState(&stream) != kResultOk)
            throw Failure{"the plug-in refused the state in '" + options.stateFile + "'"};
    }
    if (presetIndex >= 0) {
        // Each preset value is set as the host would when the user picks it: through the controller.
        for (const auto& [id, plain] : catalogue->presetValues(presetIndex))
            controller->setParamNormalized(id, controller->plainParamToNormalized(id, plain));
    }
    // The id is written out rather than looked up in the table, so it must stay equal to the
    // plug-in's bypass parameter.
    if (options.bypass) controller->setParamNormalized(1000, 1.0);

    // Input and output get the same layout. Arrangement and setup are both settled before
    // setActive(), as VST3 expects them while the component is inactive.
    SpeakerArrangement arrangement = audio.channelCount() == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    if (plugin->processor->setBusArrangements(&arrangement, 1, &arrangement, 1) != kResultTrue)
        throw Failure{"the plug-in refused a " + std::string(audio.channelCount() == 1 ? "mono" : "stereo") +
                      " layout"};
    // options.block is the largest block announced; the loop may send a shorter one but not a
    // longer one.
    ProcessSetup setup{kOffline, kSample32, options.block, audio.sampleRate};
    if (plugin->processor->setupProcessing(setup) != kResultOk)
        throw Failure{"the plug-in refused to process 32-bit audio at " + formatNumber(audio.sampleRate) +
                      " Hz"};
    // Activation comes before processing starts, and the two are undone in reverse order after the
    // loop.
    plugin->component->setActive(1);
    plugin->processor->setProcessing(1);

    const std::size_t frames = audio.frames();
    const int channels = audio.channelCount();
    // As long as the source, so whatever the effect would still sound after the last input frame
    // is not rendered.
    AudioBuffer rendered = tools::makeSilence(audio.sampleRate, channels, frames);
    tools::ParameterChangeList changes;
    // Stays empty for the whole run; it gives the plug-in a valid list instead of a null pointer.
    tools::EventList events;
    // VST3 counts musical time in quarter notes, whatever the denominator: 4/4 gives 4 and 6/8
    // gives 6 * 4 / 8 = 3.
    const double quartersPerBar = options.numerator * 4.0 / options.denominator;
    tools::ProgressBar progress(stderr, "rendering");
    // The bar appears for more than ten seconds of audio.
    const bool showProgress = frames > static_cast<std::size_t>(audio.sampleRate * 10);

    for (std::size_t start = 0; start < frames; start += static_cast<std::size_t>(options.block)) {
        // The last block takes what is left: 1000 frames at 512 per block give 512 and then 488.
        const auto count = static_cast<int32>(std::min<std::size_t>(options.block, frames - start));
        float* in[2] = {};
        float* out[2] = {};
        // Points straight into the buffers at the block's offset, without copying. For mono the
        // second pointer stays null, and the bus reports one channel.
        for (int c = 0; c < channels; ++c) {
            in[c] = audio.channels[static_cast<std::size_t>(c)].data() + start;
            out[c] = rendered.channels[static_cast<std::size_t>(c)].data() + start;
        }
        ProcessContext context{};
        // These flags tell the plug-in which fields it may read, so a field added below needs its
        // flag here as well.
        context.state = ProcessContext::kPlaying | ProcessContext::kProjectTimeMusicValid |
                        ProcessContext::kTempoValid | ProcessContext::kBarPositionValid |
                        ProcessContext::kTimeSigValid | ProcessContext::kContTimeValid;
        context.sampleRate = audio.sampleRate;
        context.projectTimeSamples = static_cast<int64>(start);
        context.continousTimeSamples = static_cast<int64>(start);
        // Computed from the frame position each time rather than summed, so rounding does not
        // build up. At 48000 Hz and 120 BPM, frame 96000 is 2 seconds, or 4 quarters.
        context.projectTimeMusic = static_cast<double>(start) / audio.sampleRate * options.tempo / 60.0;
        // The start of the current bar in quarters: in 4/4, position 5.5 gives floor(1.375) * 4 =
        // 4. The 1e-9 keeps a position that rounding left just below a bar line from reporting the
        // bar before.
        context.barPositionMusic =
            std::floor(context.projectTimeMusic / quartersPerBar + 1e-9) * quartersPerBar;
        context.tempo = options.tempo;
        context.timeSigNumerator = options.numerator;
        context.timeSigDenominator = options.denominator;

        // Emptied for each block, so the --set values are sent once, at sample offset 0 of the
        // first block, and take part in the render from its first frame.
        changes.clear();
        if (start == 0)
            for (const auto& [id, normalized] : sets)
                changes.add(id, 0, normalized);

        // The mode matches the one given to setupProcessing(). The block and the context live for
        // one iteration, so their pointers are valid just for this process() call.
        tools::ProcessBlock block(in, out, channels, count, kOffline);
        block.data.inputParameterChanges = &changes;
        block.data.inputEvents = &events;
        block.data.processContext = &context;
        plugin->processor->process(block.data);
        if (showProgress)
            progress.update(static_cast<double>(start + static_cast<std::size_t>(count)) /
                            static_cast<double>(frames));
    }
    progress.finish();
    plugin->processor->setProcessing(0);
    plugin->component->setActive(0);

    // Audio is written before the state, so a failure to save the state still leaves the rendered
    // file in place.
    if (!tools::writeAudioFile(output, rendered, error)) throw Failure{error};
    if (!options.saveStateFile.empty()) {
        tools::MemoryStream stream;
        // Asked for after the render, when the plug-in has been handed the --set changes.
        if (plugin->component->getState(&stream) != kResultOk)
            throw Failure{"the plug-in could not save its state"};
        writeBytes(options.saveStateFile, stream.bytes());
    }
    // The summary goes to stdout, while progress and errors use stderr, so the two can be
    // redirected separately.
    std::printf("wrote %s: %zu frames, %d channel%s at %s Hz through %s\n", output.c_str(), frames, channels,
                channels == 1 ? "" : "s", formatNumber(audio.sampleRate).c_str(),
                module->libraryPath().c_str());
    return 0;
}

} // namespace

// Failure does not derive from std::exception and needs its own handler to keep its exit code. By
// the time a handler prints, unwinding has already destroyed the plug-in and unloaded its module.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "undula-render: %s\n", failure.message.c_str());
        return failure.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "undula-render: %s\n", e.what());
        return 1;
    }
}
