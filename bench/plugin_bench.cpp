// The plug-in's process() through the binary interface (the bundle loaded through its factory, as a DAW
// loads it) at 64-frame blocks with a transport and one automation point per block, next to the bare
// kernel doing the same work: setHostTiming, the same parameter change and 64 frames. The adapter's
// event merge, transport publishing and slicing should cost at most 10 % on top of the kernel.
// "midblock" puts the point at sample 32, so each block is processed in two slices.

#include "common/host_objects.h"
#include "common/plugin_module.h"
#include "common/process_block.h"
#include "shaper/kernel.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quarnel;
using namespace quarnel::vst3;

constexpr int kFrames = 64;
constexpr double kRate = 48000.0;
constexpr ParamID kDepth = 0;

struct Signal {
    Signal() : left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames) {
        for (int i = 0; i < kFrames; ++i) {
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

void bareKernel(benchmark::State& state) {
    shaper::Kernel kernel;
    kernel.prepare(kRate, 2, kFrames);
    Signal signal;
    const float* in[2] = {signal.left.data(), signal.right.data()};
    float* out[2] = {signal.outLeft.data(), signal.outRight.data()};
    std::int64_t block = 0;
    double quarters = 0.0;
    for (auto _ : state) {
        kernel.setHostTiming(true, quarters, 120.0, true);
        kernel.setParameter(kDepth, depthFor(block++));
        kernel.process(in, out, 2, kFrames);
        quarters += kFrames / kRate * 2.0;
        benchmark::DoNotOptimize(signal.outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void pluginProcess(benchmark::State& state, int pointOffset) {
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
    ProcessSetup setup{kRealtime, kSample32, kFrames, kRate};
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
    tools::ProcessBlock call(in, out, 2, kFrames);
    ProcessData& data = call.data;
    data.inputParameterChanges = &changes;
    data.inputEvents = &events;
    data.processContext = &context;

    std::int64_t block = 0;
    for (auto _ : state) {
        changes.clear();
        changes.add(kDepth, pointOffset, depthFor(block++) / 100.0);
        plugin->processor->process(data);
        context.projectTimeMusic += kFrames / kRate * 2.0;
        benchmark::DoNotOptimize(signal.outLeft.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    plugin->processor->setProcessing(0);
    plugin->component->setActive(0);
}

void pluginAutomationAtBlockStart(benchmark::State& state) {
    pluginProcess(state, 0);
}
void pluginAutomationMidblock(benchmark::State& state) {
    pluginProcess(state, kFrames / 2);
}

} // namespace

BENCHMARK(bareKernel)->Name("plugin/kernel_64");
BENCHMARK(pluginAutomationAtBlockStart)->Name("plugin/process_64");
BENCHMARK(pluginAutomationMidblock)->Name("plugin/process_64_midblock");
