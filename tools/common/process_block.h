#pragma once

// The arguments of one process() call as a host hands them over: one input and one output bus over the
// caller's channel pointers, 32-bit samples. The render tool, the bundle tests and the benchmark all call
// the plug-in through this, so they exercise the same wiring a DAW would.

#include "vst3/sdk/interfaces.h"

namespace quarnel::tools {

struct ProcessBlock {
    // [audio thread] Points the busses at `channels` pointers each of `in` and `out`, `frames` long.
    // Parameter changes, events and the transport stay null until the caller sets them on `data`.
    ProcessBlock(float** in, float** out, vst3::int32 channels, vst3::int32 frames,
                 vst3::int32 processMode = vst3::kRealtime) noexcept {
        input.numChannels = channels;
        input.channelBuffers32 = in;
        output.numChannels = channels;
        output.channelBuffers32 = out;
        data.processMode = processMode;
        data.symbolicSampleSize = vst3::kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
    }
    // data points at the busses inside; a copy would point at the original's.
    ProcessBlock(const ProcessBlock&) = delete;
    ProcessBlock& operator=(const ProcessBlock&) = delete;

    vst3::AudioBusBuffers input{};
    vst3::AudioBusBuffers output{};
    vst3::ProcessData data{};
};

} // namespace quarnel::tools
