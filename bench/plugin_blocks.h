#pragma once

// The bundle loaded through its factory, as a DAW loads it, processing blocks of the plug-in benchmarks'
// shape (block_pair.h): a rolling transport and one depth automation point each, no editor open. Shared
// by the timed benchmarks and the instruction count (counts/plugin_count.cpp).

#include "block_pair.h"
#include "common/host_objects.h"
#include "common/plugin_module.h"
#include "common/process_block.h"

#include <memory>
#include <string>

namespace quarnel::bench {

using namespace quarnel::vst3;

// The bundle loaded as a DAW loads it, processing blocks with a rolling transport and one automation point
// each; null when the bundle cannot be loaded (error says why).
class PluginBlocks {
public:
    // automated false: blocks without any automation point, the fixed cost alone
    static std::unique_ptr<PluginBlocks> open(int frames, bool midblock, std::string& error,
                                              bool automated = true) {
        auto module = tools::PluginModule::open(tools::defaultBundlePath(), error);
        if (!module) {
            error = "no bundle to load: " + error;
            return nullptr;
        }
        auto blocks =
            std::unique_ptr<PluginBlocks>(new PluginBlocks(std::move(module), frames, midblock, automated));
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
    PluginBlocks(std::unique_ptr<tools::PluginModule> module, int frames, bool midblock, bool automated)
        : module_(std::move(module)), frames_(frames), pointOffset_(midblock ? frames / 2 : 0),
          automated_(automated), call_(in_, out_, 2, frames) {}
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
        for (std::int64_t parity = 0; parity < 2 && automated_; ++parity)
            changes_[parity].add(kDepth, pointOffset_, depthFor(parity) / 100.0);
        call_.data.inputEvents = &events_;
        call_.data.processContext = &context_;
    }

    std::unique_ptr<tools::PluginModule> module_;
    tools::HostApplication host_;
    std::unique_ptr<tools::PluginInstance> plugin_;
    int frames_;
    int pointOffset_;
    bool automated_;
    Signal signal_;
    float* in_[2] = {signal_.left.data(), signal_.right.data()};
    float* out_[2] = {signal_.outLeft.data(), signal_.outRight.data()};
    ProcessContext context_{};
    tools::ParameterChangeList changes_[2]; // one for even blocks, one for odd, as depthFor alternates
    tools::EventList events_;
    tools::ProcessBlock call_;
    std::int64_t block_ = 0;
};

} // namespace quarnel::bench
