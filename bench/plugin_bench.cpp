// The plug-in's process() through the binary interface (the bundle loaded through its factory, as a DAW
// loads it) at 64- and 32-frame blocks with a transport and one automation point per block, next to the
// bare kernel doing the same work: setHostTiming, the same parameter change and the same frames. No
// editor is open, so both run without their taps, past the first second in which a new effect measures
// anyway. "midblock" puts the point in the middle, so each block is processed in two slices. per_frame
// compares with the kernel's own per-frame cost at 512-frame blocks (kernel_bench.cpp).

#include "common/host_objects.h"
#include "common/plugin_module.h"
#include "common/process_block.h"
#include "shaper/kernel.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quarnel;
using namespace quarnel::vst3;

constexpr int kMaxFrames = 64;
constexpr double kRate = 48000.0;
constexpr ParamID kDepth = 0;

struct Signal {
    Signal() : left(kMaxFrames), right(kMaxFrames), outLeft(kMaxFrames), outRight(kMaxFrames) {
        for (int i = 0; i < kMaxFrames; ++i) {
            left[static_cast<std::size_t>(i)] = 0.5f * static_cast<float>((i * 37) % 64 - 32) / 32.0f;
            right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
        }
    }
    std::vector<float> left, right, outLeft, outRight;
};

// Depth swings between 50 % and 60 % so every block really changes the parameter.
float depthFor(std::int64_t block) {
    return (block & 1) != 0 ? 60.0f : 50.0f;
}

void setNsPerFrame(benchmark::State& state, int frames) {
    // Frames per second, inverted: seconds (shown as ns) per stereo frame.
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Blocks of one second of audio, before the timing starts.
int blocksPerSecond(int frames) {
    return static_cast<int>(kRate) / frames + 1;
}

void bareKernel(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    shaper::Kernel kernel;
    kernel.prepare(kRate, 2, frames);
    kernel.setTapsOnDemand(true); // as the effect runs it
    Signal signal;
    const float* in[2] = {signal.left.data(), signal.right.data()};
    float* out[2] = {signal.outLeft.data(), signal.outRight.data()};
    std::int64_t block = 0;
    double quarters = 0.0;
    auto run = [&]() {
        kernel.setHostTiming(true, quarters, 120.0, true);
        kernel.setParameter(kDepth, depthFor(block++));
        kernel.process(in, out, 2, frames);
        quarters += frames / kRate * 2.0;
        benchmark::DoNotOptimize(signal.outLeft.data());
    };
    for (int i = 0; i < blocksPerSecond(frames); ++i)
        run();
    for (auto _ : state)
        run();
    state.SetItemsProcessed(state.iterations() * frames);
    setNsPerFrame(state, frames);
}

void pluginProcess(benchmark::State& state, bool midblock) {
    const int frames = static_cast<int>(state.range(0));
    const int pointOffset = midblock ? frames / 2 : 0;
    const std::string bundle = tools::defaultBundlePath();
    std::string error;
    auto module = tools::PluginModule::open(bundle, error);
    if (!module) {
        state.SkipWithError(("no bundle to load: " + error).c_str());
        return;
    }
    tools::HostApplication host;
    auto plugin = tools::PluginInstance::create(*module, &host, error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    ProcessSetup setup{kRealtime, kSample32, frames, kRate};
    plugin->processor->setupProcessing(setup);
    plugin->component->setActive(1);
    plugin->processor->setProcessing(1);

    Signal signal;
    float* in[2] = {signal.left.data(), signal.right.data()};
    float* out[2] = {signal.outLeft.data(), signal.outRight.data()};
    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kProjectTimeMusicValid |
                    ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                    ProcessContext::kBarPositionValid;
    context.sampleRate = kRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    tools::ParameterChangeList changes;
    tools::EventList events;
    tools::ProcessBlock call(in, out, 2, frames);
    ProcessData& data = call.data;
    data.inputParameterChanges = &changes;
    data.inputEvents = &events;
    data.processContext = &context;

    std::int64_t block = 0;
    auto run = [&]() {
        changes.clear();
        changes.add(kDepth, pointOffset, depthFor(block++) / 100.0);
        plugin->processor->process(data);
        context.projectTimeMusic += frames / kRate * 2.0;
        benchmark::DoNotOptimize(signal.outLeft.data());
    };
    for (int i = 0; i < blocksPerSecond(frames); ++i)
        run();
    for (auto _ : state)
        run();
    state.SetItemsProcessed(state.iterations() * frames);
    setNsPerFrame(state, frames);
    plugin->processor->setProcessing(0);
    plugin->component->setActive(0);
}

void pluginAutomationAtBlockStart(benchmark::State& state) {
    pluginProcess(state, false);
}
void pluginAutomationMidblock(benchmark::State& state) {
    pluginProcess(state, true);
}

} // namespace

// With --benchmark_repetitions the quickest repetition is reported too ("_min"), as in the kernel's table.
double quickest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

BENCHMARK(bareKernel)->Name("plugin/kernel")->Arg(64)->Arg(32)->ComputeStatistics("min", quickest);
BENCHMARK(pluginAutomationAtBlockStart)
    ->Name("plugin/process")
    ->Arg(64)
    ->Arg(32)
    ->ComputeStatistics("min", quickest);
BENCHMARK(pluginAutomationMidblock)
    ->Name("plugin/process_midblock")
    ->Arg(64)
    ->Arg(32)
    ->ComputeStatistics("min", quickest);
