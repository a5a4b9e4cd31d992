// The plug-in's process() through the binary interface (the bundle loaded through its factory, as a DAW
// loads it) at 64- and 32-frame blocks with a transport and one automation point per block, next to the
// bare kernel doing the same work: setHostTiming, the same parameter change and the same frames. No
// editor is open, so both run without their taps, past the first second in which a new effect measures
// anyway. "midblock" puts the point in the middle, so each block is processed in two slices. per_frame
// compares with the kernel's own per-frame cost at 512-frame blocks (kernel_bench.cpp).

#include "block_pair.h"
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
using namespace quarnel::bench;

void setNsPerFrame(benchmark::State& state, int frames) {
    // Frames per second, inverted: seconds (shown as ns) per stereo frame.
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The bundle loaded as a DAW loads it, processing blocks with a rolling transport and one automation point
// each; null when the bundle cannot be loaded (error says why).
class PluginBlocks {
public:
    static std::unique_ptr<PluginBlocks> open(int frames, bool midblock, std::string& error) {
        auto module = tools::PluginModule::open(tools::defaultBundlePath(), error);
        if (!module) {
            error = "no bundle to load: " + error;
            return nullptr;
        }
        auto blocks = std::unique_ptr<PluginBlocks>(new PluginBlocks(std::move(module), frames, midblock));
        blocks->plugin_ = tools::PluginInstance::create(*blocks->module_, &blocks->host_, error);
        if (!blocks->plugin_) return nullptr;
        blocks->start();
        return blocks;
    }
    ~PluginBlocks() {
        if (!plugin_) return;
        plugin_->processor->setProcessing(0);
        plugin_->component->setActive(0);
    }
    void run() {
        // The host's lists are filled before the timing starts: filling them is the host's work, whatever
        // the plug-in; reading them through the interface is the plug-in's.
        call_.data.inputParameterChanges = &changes_[block_++ & 1];
        plugin_->processor->process(call_.data);
        context_.projectTimeMusic += frames_ / kRate * 2.0;
        benchmark::DoNotOptimize(signal_.outLeft.data());
    }

private:
    PluginBlocks(std::unique_ptr<tools::PluginModule> module, int frames, bool midblock)
        : module_(std::move(module)), frames_(frames), pointOffset_(midblock ? frames / 2 : 0),
          call_(in_, out_, 2, frames) {}
    void start() {
        ProcessSetup setup{kRealtime, kSample32, frames_, kRate};
        plugin_->processor->setupProcessing(setup);
        plugin_->component->setActive(1);
        plugin_->processor->setProcessing(1);
        context_.state = ProcessContext::kPlaying | ProcessContext::kProjectTimeMusicValid |
                         ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                         ProcessContext::kBarPositionValid;
        context_.sampleRate = kRate;
        context_.tempo = 120.0;
        context_.timeSigNumerator = 4;
        context_.timeSigDenominator = 4;
        for (std::int64_t parity = 0; parity < 2; ++parity)
            changes_[parity].add(kDepth, pointOffset_, depthFor(parity) / 100.0);
        call_.data.inputEvents = &events_;
        call_.data.processContext = &context_;
    }

    std::unique_ptr<tools::PluginModule> module_;
    tools::HostApplication host_;
    std::unique_ptr<tools::PluginInstance> plugin_;
    int frames_;
    int pointOffset_;
    Signal signal_;
    float* in_[2] = {signal_.left.data(), signal_.right.data()};
    float* out_[2] = {signal_.outLeft.data(), signal_.outRight.data()};
    ProcessContext context_{};
    tools::ParameterChangeList changes_[2]; // one for even blocks, one for odd, as depthFor alternates
    tools::EventList events_;
    tools::ProcessBlock call_;
    std::int64_t block_ = 0;
};

void bareKernel(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    KernelBlocks kernel(frames);
    for (int i = 0; i < blocksPerSecond(frames); ++i)
        kernel.run();
    for (auto _ : state)
        kernel.run();
    state.SetItemsProcessed(state.iterations() * frames);
    setNsPerFrame(state, frames);
}

void pluginProcess(benchmark::State& state, bool midblock) {
    const int frames = static_cast<int>(state.range(0));
    std::string error;
    auto plugin = PluginBlocks::open(frames, midblock, error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (int i = 0; i < blocksPerSecond(frames); ++i)
        plugin->run();
    for (auto _ : state)
        plugin->run();
    state.SetItemsProcessed(state.iterations() * frames);
    setNsPerFrame(state, frames);
}

void pluginAutomationAtBlockStart(benchmark::State& state) {
    pluginProcess(state, false);
}
void pluginAutomationMidblock(benchmark::State& state) {
    pluginProcess(state, true);
}

// The adapter's share of a block: process − the bare kernel, block by block (block_pair.h).
void pluginAdapterShare(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    std::string error;
    auto plugin = PluginBlocks::open(frames, false, error);
    if (!plugin) {
        state.SkipWithError(error.c_str());
        return;
    }
    KernelBlocks kernel(frames);
    for (int i = 0; i < blocksPerSecond(frames); ++i) {
        kernel.run();
        plugin->run();
    }
    bench::medianDifference(
        state, [&] { kernel.run(); }, [&] { plugin->run(); }, "adapter_ns");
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
// "_min" here is the quietest repetition's median difference: the figure of a machine with nothing else
// to do, beside the median repetition's.
BENCHMARK(pluginAdapterShare)
    ->Name("plugin/adapter_ns")
    ->Arg(64)
    ->Arg(32)
    ->ComputeStatistics("min", quickest);
