#pragma once

// Drives one QNVST3Effect object the way a host's audio engine does: setup, activation and blocks with
// parameter changes, events and a transport, over buffers whose samples are their own indices.

#include "common/host_objects.h"
#include "vst3/component.h"

#include <memory>
#include <vector>

namespace quarnel::plugins::testing {

struct Block {
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inPointers;
    std::vector<float*> outPointers;
    vst3::AudioBusBuffers inputBus{};
    vst3::AudioBusBuffers outputBus{};
    vst3::ProcessData data{};

    Block(int channels, int frames)
        : in(channels, std::vector<float>(frames)), out(channels, std::vector<float>(frames)) {
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < frames; ++i)
                in[c][i] = static_cast<float>(i + 1);
            inPointers.push_back(in[c].data());
            outPointers.push_back(out[c].data());
        }
        inputBus.numChannels = channels;
        inputBus.channelBuffers32 = inPointers.data();
        outputBus.numChannels = channels;
        outputBus.channelBuffers32 = outPointers.data();
        outputBus.silenceFlags = ~vst3::uint64{0};
        data.processMode = vst3::kRealtime;
        data.symbolicSampleSize = vst3::kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
    }
};

// Owns a component over an effect of the test's choosing (null: the real shaper effect); terminated and
// released at the end.
class Adapter {
public:
    explicit Adapter(std::unique_ptr<desktop::Effect> effect, vst3::FUnknown* context = nullptr)
        : component_(new QNVST3Effect(std::move(effect))) {
        effect_ = &component_->effect();
        component_->initialize(context);
        component_->setComponentHandler(&handler);
    }
    ~Adapter() {
        component_->terminate();
        component_->release();
    }
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    QNVST3Effect& operator*() const { return *component_; }
    QNVST3Effect* operator->() const { return component_; }
    desktop::Effect& effect() const { return *effect_; }

    void activate(int maxBlock = 4096, double rate = 48000.0) {
        vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample32, maxBlock, rate};
        component_->setupProcessing(setup);
        component_->setActive(1);
    }

    // One block of the given frames with the fixture's changes, events and (if given) transport.
    Block run(int frames, vst3::ProcessContext* context = nullptr, int channels = 2) {
        Block block(channels, frames);
        block.data.inputParameterChanges = &changes;
        block.data.inputEvents = &events;
        block.data.processContext = context;
        component_->process(block.data);
        changes.clear();
        events.clear();
        return block;
    }

    tools::ParameterChangeList changes;
    tools::EventList events;
    tools::ComponentHandler handler;

private:
    QNVST3Effect* component_;
    desktop::Effect* effect_;
};

} // namespace quarnel::plugins::testing
