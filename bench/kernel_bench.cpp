#include "shaper/kernel.h"
#include "shaper/param_table.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <map>
#include <vector>

namespace {

using quarnel::shaper::Kernel;
using quarnel::shaper::KernelBenchAccess;
using Clock = std::chrono::steady_clock;

struct StereoBuffers {
    explicit StereoBuffers(int frames) : inL(frames), inR(frames), outL(frames), outR(frames) {
        for (int i = 0; i < frames; ++i) {
            inL[i] = std::sin(i * 0.031f) * 0.7f;
            inR[i] = std::cos(i * 0.027f) * 0.6f;
        }
    }
    std::vector<float> inL, inR, outL, outR;
};

// The plain loop's time per frame by block length, from BM_PlainGain earlier in the same run.
std::map<int, double>& plainNsPerFrame() {
    static std::map<int, double> times;
    return times;
}

// Wall time per frame of the whole timed loop, the same way for every case, so that the ratio to the
// plain loop compares like with like.
double wallNsPerFrame(Clock::time_point begin, const benchmark::State& state, int frames) {
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - begin).count();
    return state.iterations() > 0 ? ns / (static_cast<double>(state.iterations()) * frames) : 0.0;
}

void setNsPerFrame(benchmark::State& state, int frames) {
    // Frames per second, inverted: seconds (shown as ns) per stereo frame.
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void setRatioToPlain(benchmark::State& state, int frames, double nsPerFrame) {
    const auto plain = plainNsPerFrame().find(frames);
    if (plain != plainNsPerFrame().end() && plain->second > 0.0)
        state.counters["x_plain"] = nsPerFrame / plain->second;
}

// The kernel in one trigger mode, "Duck", 2 ms gain smoothing, with the host or MIDI events a real
// session sends before each block; with or without the meter and trace taps.
void runKernel(benchmark::State& state, bool taps) {
    const int trigger = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    Kernel kernel;
    kernel.prepare(48000.0, 2, frames);
    kernel.setParameter(5, static_cast<float>(trigger));
    kernel.setParameter(8, 1.0f);
    kernel.setParameter(1, 2.0f);
    kernel.setParameter(0, 90.0f);
    kernel.setParameter(2, 95.0f);
    kernel.setParameter(3, -1.0f);
    kernel.reset();
    kernel.midiStart();
    kernel.noteOn(0, 60, 0.8f);
    StereoBuffers b(frames);
    const float* in[2] = {b.inL.data(), b.inR.data()};
    float* out[2] = {b.outL.data(), b.outR.data()};
    double ppq = 0.0;
    const double beatsPerBlock = 128.0 / 60.0 * frames / 48000.0;
    const Clock::time_point begin = Clock::now();
    for (auto _ : state) {
        kernel.setHostTiming(true, ppq, 128.0, true);
        if (trigger == 3) kernel.midiClockTick();
        if (taps) {
            kernel.process(in, out, 2, frames);
        } else {
            KernelBenchAccess::processWithoutTaps(kernel, in, out, 2, frames);
        }
        benchmark::DoNotOptimize(b.outL.data());
        benchmark::DoNotOptimize(b.outR.data());
        benchmark::ClobberMemory();
        ppq += beatsPerBlock;
    }
    setRatioToPlain(state, frames, wallNsPerFrame(begin, state, frames));
    setNsPerFrame(state, frames);
    state.SetLabel(QNShaperTriggerName(trigger));
}

void BM_Kernel(benchmark::State& state) {
    runKernel(state, true);
}

// The same processing with the meters and the trace left out: the difference is what the taps cost.
void BM_KernelNoTaps(benchmark::State& state) {
    runKernel(state, false);
}

// The floor: one multiply per sample over the same stereo buffers.
void BM_PlainGain(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    StereoBuffers b(frames);
    float g = 0.8f;
    const Clock::time_point begin = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(g);
        for (int i = 0; i < frames; ++i) {
            b.outL[i] = b.inL[i] * g;
            b.outR[i] = b.inR[i] * g;
        }
        benchmark::DoNotOptimize(b.outL.data());
        benchmark::DoNotOptimize(b.outR.data());
        benchmark::ClobberMemory();
    }
    plainNsPerFrame()[frames] = wallNsPerFrame(begin, state, frames);
    setNsPerFrame(state, frames);
}

} // namespace

BENCHMARK(BM_PlainGain)->Arg(64)->Arg(512);
BENCHMARK(BM_Kernel)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {64, 512}});
BENCHMARK(BM_KernelNoTaps)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {64, 512}});
