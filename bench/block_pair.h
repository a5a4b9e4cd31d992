#pragma once

// What the plug-in benchmarks share: their block (stereo at 48 kHz, one depth change each block), the bare
// kernel doing the same work, and the measurement of the adapters' own cost per block that a loaded
// machine does not drown: runs of the bare kernel's blocks and of the plug-in's whole blocks alternate,
// each run timed on its own, and the counter is the median over the benchmark of their difference per
// block. Both halves of a pair see the same load, the median ignores the pairs that a context switch or
// a neighbour's burst hit, and runs of 16 blocks let each half work from its own warm cache, as separate
// benchmarks of the two would.

#include "shaper/kernel.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <vector>

namespace quarnel::bench {

// At most 64 frames a block.
inline constexpr int kMaxFrames = 64;
inline constexpr double kRate = 48000.0;
inline constexpr unsigned kDepth = 0;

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
inline float depthFor(std::int64_t block) {
    return (block & 1) != 0 ? 60.0f : 50.0f;
}

// Blocks of one second of audio, before the timing starts.
inline int blocksPerSecond(int frames) {
    return static_cast<int>(kRate) / frames + 1;
}

// The bare kernel doing the plug-in's work: the host timing, the same parameter change and the frames.
class KernelBlocks {
public:
    explicit KernelBlocks(int frames) : frames_(frames) {
        kernel_.prepare(kRate, 2, frames);
        kernel_.setTapsOnDemand(true); // as the effect runs it
    }
    void run() {
        kernel_.setHostTiming(true, quarters_, 120.0, true);
        kernel_.setParameterOnAudioThread(kDepth, depthFor(block_++)); // as the adapters apply automation
        kernel_.process(in_, out_, 2, frames_);
        quarters_ += frames_ / kRate * 2.0;
        benchmark::DoNotOptimize(signal_.outLeft.data());
    }

private:
    int frames_;
    shaper::Kernel kernel_;
    Signal signal_;
    const float* in_[2] = {signal_.left.data(), signal_.right.data()};
    float* out_[2] = {signal_.outLeft.data(), signal_.outRight.data()};
    std::int64_t block_ = 0;
    double quarters_ = 0.0;
};

inline constexpr int kBlocksPerRun = 16;

// [main thread] per iteration, kBlocksPerRun calls of base() then as many of whole(); counters, ns per
// block: `counter`, the median of whole − base, and kernel_ns, the median of base alone. A shared machine
// moves both together (a busy neighbour can halve the clock), so their ratio is the figure to compare.
template <class Base, class Whole>
void medianDifference(benchmark::State& state, Base&& base, Whole&& whole, const char* counter) {
    std::vector<double> differences;
    std::vector<double> bases;
    differences.reserve(static_cast<std::size_t>(state.max_iterations));
    bases.reserve(static_cast<std::size_t>(state.max_iterations));
    using Clock = std::chrono::steady_clock;
    using Nanoseconds = std::chrono::duration<double, std::nano>;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kBlocksPerRun; ++i)
            base();
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kBlocksPerRun; ++i)
            whole();
        const Clock::time_point end = Clock::now();
        differences.push_back(Nanoseconds((end - middle) - (middle - start)).count() / kBlocksPerRun);
        bases.push_back(Nanoseconds(middle - start).count() / kBlocksPerRun);
    }
    auto median = [](std::vector<double>& values) {
        const auto at = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
        std::nth_element(values.begin(), at, values.end());
        return *at;
    };
    if (differences.empty()) return;
    state.counters[counter] = median(differences);
    state.counters["kernel_ns"] = median(bases);
}

} // namespace quarnel::bench
