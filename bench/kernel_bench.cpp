#include "shaper/kernel.h"
#include "shaper/param_table.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

namespace {

using quarnel::shaper::Kernel;
using quarnel::shaper::KernelTestAccess;
using Clock = std::chrono::steady_clock;

// Four buffers in one allocation, each 64-byte aligned and set apart by an odd number of cache lines, so
// that no output store shares its address bits below 4 KiB with the input loads that follow it (which
// the processor would take for a dependency and which made timings depend on where the allocator put
// the buffers).
struct StereoBuffers {
    explicit StereoBuffers(int frames)
        : stride((frames + 15) / 16 * 16 + 16 * 3), storage(static_cast<size_t>(stride) * 4 + 16),
          inL(aligned() + 0 * stride), inR(aligned() + 1 * stride), outL(aligned() + 2 * stride),
          outR(aligned() + 3 * stride) {
        for (int i = 0; i < frames; ++i) {
            inL[i] = std::sin(i * 0.031f) * 0.7f;
            inR[i] = std::cos(i * 0.027f) * 0.6f;
        }
    }
    float* aligned() {
        const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
        return storage.data() + ((64 - address % 64) % 64) / sizeof(float);
    }
    int stride;
    std::vector<float> storage;
    float* inL;
    float* inR;
    float* outL;
    float* outR;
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
void runKernel(benchmark::State& state, bool taps, bool baseline = false) {
    const int trigger = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    Kernel kernel;
    kernel.prepare(48000.0, 2, frames);
    KernelTestAccess::useBaselineLoop(kernel, baseline);
    kernel.setParameter(5, static_cast<float>(trigger));
    kernel.setParameter(8, 1.0f);
    kernel.setParameter(1, 2.0f);
    kernel.setParameter(0, 90.0f);
    kernel.setParameter(2, 95.0f);
    kernel.setParameter(3, -1.0f);
    kernel.reset();
    kernel.midiStart();
    kernel.noteOn(0, 60, 0.8f);
    // As the effect runs it: the taps measured while a panel is open, skipped when nobody looks.
    kernel.setTapsOnDemand(true);
    if (taps) kernel.watchTaps();
    StereoBuffers b(frames);
    const float* in[2] = {b.inL, b.inR};
    float* out[2] = {b.outL, b.outR};
    double ppq = 0.0;
    const double beatsPerBlock = 128.0 / 60.0 * frames / 48000.0;
    auto block = [&]() {
        kernel.setHostTiming(true, ppq, 128.0, true);
        if (trigger == 3) kernel.midiClockTick();
        kernel.process(in, out, 2, frames);
        benchmark::DoNotOptimize(b.outL);
        benchmark::DoNotOptimize(b.outR);
        benchmark::ClobberMemory();
        ppq += beatsPerBlock;
    };
    // Past the first second, after which a kernel nobody reads stops measuring.
    for (int done = 0; done < 48000; done += frames)
        block();
    const Clock::time_point begin = Clock::now();
    for (auto _ : state)
        block();
    setRatioToPlain(state, frames, wallNsPerFrame(begin, state, frames));
    setNsPerFrame(state, frames);
    state.SetLabel(QNShaperTriggerName(trigger));
}

void BM_Kernel(benchmark::State& state) {
    runKernel(state, true);
}

// The same processing with no panel open and nobody reading the meters, so the kernel skips its taps:
// the difference is what the taps cost.
void BM_KernelNoTaps(benchmark::State& state) {
    runKernel(state, false);
}

// The full kernel on its baseline build, as processors without AVX2 and FMA run it.
void BM_KernelBaseline(benchmark::State& state) {
    runKernel(state, true, true);
}

// The floor: out = in * g over the same stereo buffers, in the best form a compiler can make of it: the
// pointers declared non-aliasing, the loop inlined into the timed loop and its length a constant, so that
// the build's own flags vectorise it with no overlap checks and no remainder loop. It is built for the
// same instruction set as the kernel's block loop that runs on this machine (AVX2 and FMA where the
// kernel picks its fused build), so every ratio compares like with like.
template <int frames>
[[gnu::always_inline]] inline void plainGain(const float* __restrict inL, const float* __restrict inR,
                                             float* __restrict outL, float* __restrict outR, float g) {
    for (int i = 0; i < frames; ++i) {
        outL[i] = inL[i] * g;
        outR[i] = inR[i] * g;
    }
}

template <int frames>
[[gnu::always_inline]] inline void timePlainGain(benchmark::State& state, StereoBuffers& b) {
    float g = 0.8f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g);
        plainGain<frames>(b.inL, b.inR, b.outL, b.outR, g);
        benchmark::DoNotOptimize(b.outL);
        benchmark::DoNotOptimize(b.outR);
        benchmark::ClobberMemory();
    }
}

template <int frames>
void timePlainGainPortable(benchmark::State& state, StereoBuffers& b) {
    timePlainGain<frames>(state, b);
}

#if defined(__x86_64__) || defined(__i386__)
template <int frames>
[[gnu::target("avx2,fma")]] void timePlainGainFused(benchmark::State& state, StereoBuffers& b) {
    timePlainGain<frames>(state, b);
}
#endif

template <int frames>
void BM_PlainGain(benchmark::State& state) {
    StereoBuffers b(frames);
    const Clock::time_point begin = Clock::now();
#if defined(__x86_64__) || defined(__i386__)
    if (KernelTestAccess::fusedLoopAvailable()) {
        timePlainGainFused<frames>(state, b);
    } else {
        timePlainGainPortable<frames>(state, b);
    }
#else
    timePlainGainPortable<frames>(state, b);
#endif
    // The quickest of repeated runs: the floor is what the loop can do, not what a busy machine let it.
    const double nsPerFrame = wallNsPerFrame(begin, state, frames);
    double& floor = plainNsPerFrame()[frames];
    if (floor <= 0.0 || nsPerFrame < floor) floor = nsPerFrame;
    setNsPerFrame(state, frames);
}

// With --benchmark_repetitions the quickest repetition is reported too ("_min"), which is steadier than
// the mean on a machine shared with other work.
double quickest(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

} // namespace

BENCHMARK(BM_PlainGain<8>)->Name("BM_PlainGain/8")->ComputeStatistics("min", quickest);
BENCHMARK(BM_PlainGain<32>)->Name("BM_PlainGain/32")->ComputeStatistics("min", quickest);
BENCHMARK(BM_PlainGain<64>)->Name("BM_PlainGain/64")->ComputeStatistics("min", quickest);
BENCHMARK(BM_PlainGain<512>)->Name("BM_PlainGain/512")->ComputeStatistics("min", quickest);
// 8 and 32 frames show the cost per block, which 64 and 512 spread over more samples.
BENCHMARK(BM_Kernel)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {8, 32, 64, 512}})->ComputeStatistics("min", quickest);
BENCHMARK(BM_KernelNoTaps)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {8, 32, 64, 512}})
    ->ComputeStatistics("min", quickest);
BENCHMARK(BM_KernelBaseline)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {64, 512}})
    ->ComputeStatistics("min", quickest);
