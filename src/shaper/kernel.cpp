#include "shaper/kernel.h"

#include "shaper/curve.h"
#include "shaper/param_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarnel::shaper {
namespace {

// Tables are stored with the wrap already in place: one entry before the cycle (the last one) and two
// after it (the first two), so the four-point lookup needs no index masking.
constexpr int kPaddedTableSize = kCurveTableSize + 3;
using PaddedTable = std::array<float, kPaddedTableSize>;

void padTable(const float* table, PaddedTable& padded) noexcept {
    std::copy(table, table + kCurveTableSize, padded.begin() + 1);
    padded[0] = table[kCurveTableSize - 1];
    padded[kCurveTableSize + 1] = table[0];
    padded[kCurveTableSize + 2] = table[1];
}

bool fusedAvailable() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    // A kernel built during static construction may come before the runtime fills in the processor's
    // features; asking it to do so first costs nothing afterwards.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

constexpr int kColumnMask = Kernel::kDisplayColumns - 1;
// A phase that skips up to this many columns per sample still draws a closed trace.
constexpr int kMaxFilledGap = 16;
constexpr double kDefaultRate = 44100.0;
constexpr double kDefaultTempo = 120.0;
constexpr double kClocksPerBeat = 24.0;

float paramMin(unsigned id) noexcept {
    return QNShaperParamInfoAt(id)->min;
}
float paramMax(unsigned id) noexcept {
    return QNShaperParamInfoAt(id)->max;
}

// Halves away from zero, as std::lround, without its library call (several a block); in double the
// addition of 0.5 is exact for every float a parameter can hold.
int roundToInt(float value) noexcept {
    const double v = value;
    return v >= 0.0 ? static_cast<int>(v + 0.5) : -static_cast<int>(0.5 - v);
}

// Depth and mix run as fractions, output as a linear gain.
float smoothedTarget(unsigned id, float plain) noexcept {
    return id == kParamOutput ? std::pow(10.0f, plain / 20.0f) : plain * 0.01f;
}

// Floor for the free phase's wrap, taken once per cycle; truncation is exact while the value fits the
// integer, and values beyond that carry no fraction worth keeping.
double floorFast(double value) noexcept {
    if (!(std::fabs(value) < 4.0e15)) return std::floor(value);
    const double truncated = static_cast<double>(static_cast<int64_t>(value));
    return truncated > value ? truncated - 1.0 : truncated;
}

struct Smoother {
    float value = 1.0f;
    float ramp = 0.0f;
    float step = 0.0f;
    uint32_t rampLeft = 0;
    // Set by setParameter on any thread; the audio thread drops the running ramp at its next block.
    std::atomic<bool> cancelRamp{false};
};

// How the phase advances: a plain running position, the MIDI clock's glide toward its next tick, or the
// free-running oscillator that wraps itself.
enum class Drive { Position, Clock, Free };

struct BlockSetup {
    const float* table;
    const float* left;
    const float* right;
    float* outLeft;
    float* outRight;
    int frames;
    double invBeats;
    double origin;
    double increment;
    double clockLimit;
    double phaseOffset;
    float depthTarget;
    float mixTarget;
    float outputTarget;
    float velocityScale;
    float smoothCoeff;
    float gainCoeff;
    float gateCoeff;
    float gateTarget;
    bool bypassed;
};

// One block's largest magnitudes and sums of squares: input L, input R, output L, output R, and the
// mid and side of the input and of the output.
struct Taps {
    std::array<float, 4> peak{};
    std::array<double, 4> sum{};
    std::array<float, 4> midSidePeak{};
    std::array<double, 4> midSideSum{};
};

// Samples per pass of the block loop; the per-sample scratch arrays hold one chunk.
constexpr int kChunk = 256;

// The factor's dry part, wet part and output gain while they hold still.
struct Mix {
    float dry, wet, out;
};

// One chunk's buffers.
struct ChunkIo {
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    int frames;
};

// The gate envelope moving on its own while depth, mix and output hold still: it advances inside the
// gain pass, where its chain runs beside the gain smoother's instead of before it.
struct GateRun {
    float envelope;
    float target;
    float coeff;
    float depth; // depth * velocity scale
};

// What runs on from one chunk to the next: the gain smoother, the trace column and the block's taps.
struct ChunkRun {
    float gain;
    int column;
    std::array<float, 5> values;
    Taps taps;
};

} // namespace

struct Kernel::Impl {
    std::array<std::atomic<float>, kParamCount> params;
    // Relaxed everywhere: bypass is a lone flag read once per block, ordering nothing else.
    std::atomic<bool> bypass{false};
    std::atomic<double> sampleRate{kDefaultRate};
    double invRate = 1.0 / kDefaultRate;
    float smootherCoeff = 0.0f;
    // Per-block coefficients kept from the last block that needed them: the same inputs give the same
    // values, so the exponentials only run when a parameter, the rate or the block length changes. A NaN
    // key matches nothing, so prepare clears them that way.
    struct BlockCoefficients {
        float smooth = std::numeric_limits<float>::quiet_NaN();
        float gain = 0.0f;
        float gate = 0.0f;
        float outputDb = std::numeric_limits<float>::quiet_NaN();
        float outputGain = 1.0f;
        int frames = 0;
        float level = 0.0f;
    } cached;

    std::array<PaddedTable, kCurveShapeCount> factoryTables;

    // Custom curve: a triple buffer. The writer owns one slot, the audio thread reads another, and the
    // third sits in the middle word with a fresh bit; each side swaps its own slot with the middle, so
    // neither ever touches the slot the other is using.
    std::array<PaddedTable, 3> customTables;
    static constexpr int kFresh = 4;
    std::atomic<int> middleSlot{1};
    int writeSlot = 2; // one publisher at a time, so a plain word
    int readSlot = 0;  // audio thread only

    Smoother depth, mix, output;
    float gain = 1.0f;
    float gateEnvelope = 1.0f;
    // Chosen once at construction, where asking the processor is allowed; tests may turn it off to run
    // the baseline build.
    bool useFused = fusedAvailable();

    // Host transport (audio thread).
    bool wasRolling = false;
    bool hostTempoValid = false;
    double hostTempo = kDefaultTempo;
    double hostPosition = 0.0;
    double playStart = 0.0;
    double freePhase = 0.0;

    // MIDI clock (audio thread).
    bool clockRunning = false;
    bool firstTick = false;
    bool clockSeen = false;
    int64_t tickCount = 0;
    double clockPosition = 0.0;
    double samplesSinceTick = 0.0;
    double averageInterval = 0.0;
    double clockTempo = kDefaultTempo;

    // MIDI notes (audio thread).
    uint8_t held[16][128] = {};
    int heldCount = 0;
    double notePosition = 0.0;
    float lastVelocity = 1.0f;
    int lastNote = -1;

    // Taps: peaks raised by the audio thread and taken by the reader; levels, trace and status are
    // independent words a reader may see from different blocks.
    std::array<std::atomic<float>, 4> peaks{};
    std::array<float, 4> meanSquare{};
    std::array<std::atomic<float>, 4> levels{};
    KSTMidSideMeter inputMeter;
    KSTMidSideMeter outputMeter;
    std::array<std::array<std::atomic<float>, kDisplayColumns>, 5> trace{};
    int column = -1;
    std::array<float, 5> columnValues{};
    std::atomic<float> statusGain{1.0f};
    std::atomic<float> statusPhase{0.0f};
    std::atomic<float> statusTempo{static_cast<float>(kDefaultTempo)};
    std::atomic<int32_t> statusHostTempoValid{0};
    std::atomic<int32_t> statusClockRunning{0};
    std::atomic<int32_t> statusNoteHeld{0};
    std::atomic<int32_t> statusLastNote{-1};
    std::atomic<int32_t> blocks{0};

    // Taps on demand. The switch, the watcher count and the read count are lone words set by the main
    // thread; the audio thread only reads them, once per block, and keeps its own copies below.
    std::atomic<bool> tapsOnDemand{false};
    std::atomic<int> tapWatchers{0};
    std::atomic<std::uint32_t> meterReads{0};
    std::uint32_t seenReads = 0;  // audio thread only
    double framesSinceRead = 0.0; // audio thread only
    bool tapsRan = true;          // audio thread only: the previous block measured

    // How often a sample left the cycle held so far and the whole cycles were found anew (audio thread;
    // tests read it to bound the work per block).
    std::uint64_t cycleSearches = 0;

    // Per-sample scratch of one chunk (audio thread only).
    std::array<int, kChunk> entries{};
    std::array<float, kChunk> fractions{};
    // The curve value, then the raw gain.
    std::array<float, kChunk> rawGains{};
    // Depth, mix and output per sample while their smoothers move.
    std::array<float, kChunk> depths{};
    std::array<float, kChunk> dryGains{};
    std::array<float, kChunk> wetGains{};
    std::array<float, kChunk> outputGains{};
    std::array<int, kChunk> columns{};

    Impl() noexcept {
        for (unsigned id = 0; id < params.size(); ++id) {
            // Relaxed: construction happens before any other thread sees the kernel.
            params[id].store(QNShaperParamInfoAt(id)->def, std::memory_order_relaxed);
        }
        for (int id = 0; id < kCurveShapeCount; ++id)
            padTable(renderCurveTable(shapeCurve(id)).data(), factoryTables[id]);
        for (PaddedTable& table : customTables)
            table = factoryTables[1];
    }

    float param(unsigned id) const noexcept {
        // Relaxed: each parameter is a lone word; nothing else is published with it.
        return params[id].load(std::memory_order_relaxed);
    }

    Smoother* smootherFor(unsigned id) noexcept {
        switch (id) {
        case kParamDepth:
            return &depth;
        case kParamMix:
            return &mix;
        case kParamOutput:
            return &output;
        default:
            return nullptr;
        }
    }

    void resetRunningState() noexcept {
        for (unsigned id : {kParamDepth, kParamMix, kParamOutput}) {
            Smoother& s = *smootherFor(id);
            s.value = smoothedTarget(id, param(id));
            s.rampLeft = 0;
            // Relaxed: the ramp is already gone, the flag only has to stop meaning anything.
            s.cancelRamp.store(false, std::memory_order_relaxed);
        }
        gain = 1.0f;
        const int trigger = roundToInt(param(kParamTrigger));
        // The gated modes start closed, so nothing is shaped before a note or a running clock opens them.
        gateEnvelope = (trigger == kTriggerMidiGate || trigger == kTriggerMidiClock) ? 0.0f : 1.0f;
        wasRolling = false;
        notePosition = 0.0;
        hostPosition = 0.0;
        playStart = 0.0;
        freePhase = 0.0;
        std::memset(held, 0, sizeof held);
        heldCount = 0;
        column = -1;
    }

    const float* takeCustomTable() noexcept {
        // Relaxed probe: the exchange below carries the ordering when there is something to take.
        if (middleSlot.load(std::memory_order_relaxed) & kFresh) {
            // Acquire-release: acquire sees the writer's copy into the slot; release hands our old slot
            // back only after we stopped reading it.
            readSlot = middleSlot.exchange(readSlot, std::memory_order_acq_rel) & 3;
        }
        return customTables[readSlot].data();
    }

    // Whether this block runs the taps, and a fresh start for them when they come back on.
    bool takeTaps(int frames) noexcept {
        // Relaxed, all three: lone words that order nothing; a change is seen at most a block late.
        bool wanted = true;
        if (tapsOnDemand.load(std::memory_order_relaxed)) {
            const std::uint32_t reads = meterReads.load(std::memory_order_relaxed);
            if (reads != seenReads) {
                seenReads = reads;
                framesSinceRead = 0.0;
            }
            wanted = tapWatchers.load(std::memory_order_relaxed) > 0 ||
                     framesSinceRead < sampleRate.load(std::memory_order_relaxed);
            framesSinceRead += frames;
        }
        if (!wanted && tapsRan) clearTaps();
        tapsRan = wanted;
        return wanted;
    }

    // The taps going off leave silence and an empty trace behind, not figures that grow stale: a reader
    // that comes back sees the meters rise from silence and the trace fill over one cycle.
    [[gnu::noinline]] void clearTaps() noexcept {
        // Relaxed everywhere: independent words, as in every other tap write.
        for (int s = 0; s < 4; ++s) {
            peaks[s].store(0.0f, std::memory_order_relaxed);
            meanSquare[s] = 0.0f;
            levels[s].store(0.0f, std::memory_order_relaxed);
        }
        for (KSTMidSideMeter* m : {&inputMeter, &outputMeter}) {
            m->peakMid.store(0.0f, std::memory_order_relaxed);
            m->peakSide.store(0.0f, std::memory_order_relaxed);
            m->levelMid.store(0.0f, std::memory_order_relaxed);
            m->levelSide.store(0.0f, std::memory_order_relaxed);
            m->stateMid = 0.0f;
            m->stateSide = 0.0f;
        }
        for (auto& array : trace)
            for (std::atomic<float>& entry : array)
                entry.store(0.0f, std::memory_order_relaxed);
        column = -1;
    }

    void flushColumn(int index) noexcept {
        for (int a = 0; a < 5; ++a) {
            // Relaxed: trace entries are independent words; a frame may mix columns of two blocks.
            trace[a][index].store(columnValues[a], std::memory_order_relaxed);
        }
    }

    // Leaves the running column for column k; rare next to the samples, so kept out of the loop.
    [[gnu::noinline]] void enterColumn(int& current, std::array<float, 5>& values, int k, float left,
                                       float right, float outMagnitude) noexcept {
        if (current >= 0) {
            columnValues = values;
            flushColumn(current);
            const int gap = (k - current) & kColumnMask;
            if (gap >= 2 && gap <= kMaxFilledGap) {
                for (int g = 1; g < gap; ++g)
                    flushColumn((current + g) & kColumnMask);
            }
        }
        current = k;
        values = {left, left, right, right, outMagnitude};
    }

    template <Drive drive, bool settled, bool withTaps, bool fused>
    void run(const BlockSetup& b, double& position, double& lastPhase) noexcept;
    template <Drive drive, bool withTaps, bool fused>
    void runBlock(const BlockSetup& b, double& position, double& lastPhase) noexcept {
        const bool settled = depth.rampLeft == 0 && depth.value == b.depthTarget && mix.rampLeft == 0 &&
                             mix.value == b.mixTarget && output.rampLeft == 0 &&
                             output.value == b.outputTarget && gateEnvelope == b.gateTarget;
        if (settled) {
            run<drive, true, withTaps, fused>(b, position, lastPhase);
        } else {
            run<drive, false, withTaps, fused>(b, position, lastPhase);
        }
    }
    template <bool settled>
    void interpolate(const float* table, float depth, int n) noexcept;
    template <bool settled, bool withTaps, bool outputStereo, bool outputReadBack, bool fused,
              bool gateInLoop>
    void finishChunk(const ChunkIo& io, float gainCoeff, Mix settledMix, ChunkRun& run,
                     GateRun* gate = nullptr) noexcept;
    void publishTaps(const Taps& taps, int frames) noexcept;

    template <bool withTaps, bool fused>
    void process(const float* const* in, float* const* out, int channels, int frames) noexcept;
    // Picks the fused-multiply-add build of the block loop when the processor has it.
    template <bool withTaps>
    void dispatch(const float* const* in, float* const* out, int channels, int frames) noexcept;
};

namespace {

// A smoother's per-sample step with its ramp, on local copies so that the loop keeps them in registers
// (the output buffers are floats too, and the compiler could not otherwise prove they do not alias).
struct LocalSmoother {
    float value, ramp, step, target;
    uint32_t rampLeft;
    // A one-pole at its target with no ramp returns the target exactly, so it can be skipped.
    bool moving() const noexcept { return rampLeft != 0 || value != target; }
    void advance(float coeff) noexcept {
        float goal = target;
        if (rampLeft != 0) {
            if (--rampLeft == 0) {
                ramp = target;
            } else {
                ramp += step;
            }
            goal = ramp;
        }
        value = (value - goal) * coeff + goal;
    }
};

// The gain smoother's one-pole step, g * c + raw * (1 - c), with the raw share computed beforehand. The
// fused form rounds once where the plain form rounds twice; both stay within float rounding of each other.
template <bool fused>
inline float smoothStep(float previous, float coeff, float share) noexcept {
    if constexpr (fused) {
        return __builtin_fmaf(previous, coeff, share);
    } else {
        return previous * coeff + share;
    }
}

LocalSmoother local(const Smoother& s, float target) noexcept {
    return {s.value, s.ramp, s.step, target, s.rampLeft};
}

void store(Smoother& s, const LocalSmoother& l) noexcept {
    s.value = l.value;
    s.ramp = l.ramp;
    s.rampLeft = l.rampLeft;
}

// Maximum that ignores a NaN sample; std::fmax is a library call here.
inline float maxMagnitude(float current, float magnitude) noexcept {
    return magnitude > current ? magnitude : current;
}

// Four-lane helpers for the taps, which are independent per sample. Compiler vector types keep this
// portable; each lane follows the same rules as the scalar code (a NaN sample never wins a comparison).
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

inline F4 load4(const float* p) noexcept {
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, F4 v) noexcept {
    std::memcpy(p, &v, sizeof v);
}
inline F4 broadcast4(float v) noexcept {
    return F4{v, v, v, v};
}
inline F4 abs4(F4 v) noexcept {
    return (F4)((I4)v & 0x7fffffff);
}
// Written as conditionals so that the compilers see minima and maxima (one instruction each).
inline F4 select4(I4 take, F4 v, F4 keep) noexcept {
    return take ? v : keep;
}
inline F4 larger4(F4 current, F4 v) noexcept {
    return v > current ? v : current;
}
inline F4 smaller4(F4 current, F4 v) noexcept {
    return v < current ? v : current;
}
inline float largestLane(F4 v, float current) noexcept {
    for (int i = 0; i < 4; ++i)
        current = maxMagnitude(current, v[i]);
    return current;
}
inline float smallestLane(F4 v, float current) noexcept {
    for (int i = 0; i < 4; ++i)
        current = v[i] < current ? v[i] : current;
    return current;
}
inline bool allLanes(I4 mask) noexcept {
#if defined(__SSE2__)
    return _mm_movemask_ps((__m128)mask) == 0xf;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}
// Sums of squares run in float lanes within one chunk (at most a quarter of a chunk per lane, so the
// error stays at float rounding of the chunk's sum) and are folded into the double accumulators at the
// chunk's end; widening every sample to double costs more than the rest of the taps together.
struct SquareSum {
    F4 lanes{};
    void add(F4 v) noexcept { lanes += v * v; }
    double total() const noexcept {
        return (static_cast<double>(lanes[0]) + lanes[1]) + (static_cast<double>(lanes[2]) + lanes[3]);
    }
};

// The whole cycles and fraction of a position past the cycle held so far: a floor, so the work is the
// same however many cycles one sample advances (a tempo of 1e20 or a sample rate of 1e-45 crosses
// billions), and beyond 2^53, where no fraction is left to keep, the phase is simply 0. A fraction that
// rounds up to 1 (a position a hair below a cycle's start) belongs to the next cycle, as stepping one
// cycle at a time would have it, and the hair below 0 that leaves is taken as 0; a position that is
// infinite or not a number plays the curve's start, so the output stays finite until the next block
// brings a usable position.
// Returned by value, so the caller's whole cycles stay in a register rather than in memory.
struct Cycle {
    double whole, fraction;
};
[[gnu::noinline]] Cycle newCycle(double shifted) noexcept {
    double whole = std::floor(shifted);
    double fraction = shifted - whole;
    if (fraction >= 1.0) {
        whole += 1.0;
        fraction = shifted - whole;
    }
    return {whole, fraction < 1.0 && fraction >= 0.0 ? fraction : 0.0};
}

} // namespace

template <Drive drive, bool settled, bool withTaps, bool fused>
void Kernel::Impl::run(const BlockSetup& setup, double& position, double& lastPhase) noexcept {
    const BlockSetup b = setup;
    const float* const table = b.table;
    LocalSmoother depthS = local(depth, b.depthTarget);
    LocalSmoother mixS = local(mix, b.mixTarget);
    LocalSmoother outputS = local(output, b.outputTarget);
    const bool depthMoving = depthS.moving();
    const bool mixMoving = mixS.moving();
    const bool outputMoving = outputS.moving();
    float envelope = gateEnvelope;
    const bool gateMoving = envelope != b.gateTarget;
    const float gainCoeff = b.gainCoeff;
    // Settled smoothers and gate hold their values for the whole block: the same products, computed once.
    // Bypass leaves the factor at 1 exactly: (1 + gain * 0) * 1.
    const float settledDepth = envelope * (depthS.value * b.velocityScale);
    const Mix settledMix =
        b.bypassed ? Mix{1.0f, 0.0f, 1.0f} : Mix{1.0f - mixS.value, mixS.value, outputS.value};
    ChunkRun state{gain, column, columnValues, {}};
    // Only the gate moving (the note and clock modes, whose envelope may settle a step short of its
    // target and stay there): it advances inside the gain pass.
    const bool gateOnly = !settled && !depthMoving && !mixMoving && !outputMoving;
    GateRun gateRun{envelope, b.gateTarget, b.gateCoeff, depthS.value * b.velocityScale};
    double pos = position;
    double x = lastPhase;
    double wholeCycles = std::floor((pos - b.origin) * b.invBeats + b.phaseOffset);

    // Chunks keep the per-sample lookups in fixed scratch arrays: the phase and the curve lookups run as
    // simple loops, and the one true recursion (the gain smoother, kept in its exact one-pole form) runs
    // together with the multiply, the trace and the input taps, whose work fills the time the chain waits
    // on itself; the output taps follow in a pass of their own.
    for (int start = 0; start < b.frames; start += kChunk) {
        const int n = std::min(kChunk, b.frames - start);
        // Each mode reads its position before advancing it.
        auto advance = [&]() noexcept {
            if constexpr (drive == Drive::Position) {
                pos += b.increment;
            } else if constexpr (drive == Drive::Clock) {
                // The position glides toward the next tick but never runs past it.
                pos = std::min(b.clockLimit, pos + b.increment);
            } else {
                pos += b.increment;
                if (pos >= 1.0) pos -= floorFast(pos);
            }
        };
        // Positions only move forward within a block (the free phase wraps below 2), so the whole cycles
        // are found once per block and kept while the position stays in their cycle; the subtraction is
        // exact, which makes this the same fraction as shifted - floor(shifted).
        auto fractionOf = [&](double shifted) noexcept {
            if constexpr (drive == Drive::Free) {
                return shifted >= 1.0 ? shifted - 1.0 : shifted;
            } else {
                const double fraction = shifted - wholeCycles;
                if (fraction < 1.0 && fraction >= 0.0) return fraction;
                ++cycleSearches;
                const Cycle cycle = newCycle(shifted);
                wholeCycles = cycle.whole;
                return cycle.fraction;
            }
        };
        // Moving smoothers step in this pass, beside the position: each is a chain that waits on its own
        // previous value, and here their waits overlap with the position's instead of adding to them.
        // The values they reach are kept for the pass that mixes them in.
        auto moveSmoothers = [&](int j) noexcept {
            if (depthMoving) depthS.advance(b.smoothCoeff);
            depths[j] = depthS.value;
            if (mixMoving) mixS.advance(b.smoothCoeff);
            wetGains[j] = mixS.value;
            if (outputMoving) outputS.advance(b.smoothCoeff);
            outputGains[j] = outputS.value;
        };
        const bool smoothersHere = !settled && !gateOnly;
        int i = 0;
#if defined(__SSE2__)
        // Two samples at a time after the serial position steps: the same operations, lane by lane.
        const __m128d origin = _mm_set1_pd(b.origin), invBeats = _mm_set1_pd(b.invBeats);
        const __m128d offset = _mm_set1_pd(b.phaseOffset), one = _mm_set1_pd(1.0);
        const __m128d tableSize = _mm_set1_pd(kCurveTableSize);
        for (; i + 2 <= n; i += 2) {
            const double first = pos;
            advance();
            const __m128d positions = _mm_set_pd(pos, first);
            advance();
            if (smoothersHere) {
                moveSmoothers(i);
                moveSmoothers(i + 1);
            }
            const __m128d shifted = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(positions, origin), invBeats), offset);
            __m128d fraction;
            if constexpr (drive == Drive::Free) {
                const __m128d wraps = _mm_cmpge_pd(shifted, one);
                fraction =
                    _mm_or_pd(_mm_and_pd(wraps, _mm_sub_pd(shifted, one)), _mm_andnot_pd(wraps, shifted));
            } else {
                fraction = _mm_sub_pd(shifted, _mm_set1_pd(wholeCycles));
                // "Not below 1" also catches a position that is no longer a number.
                const __m128d outside =
                    _mm_or_pd(_mm_cmpnlt_pd(fraction, one), _mm_cmplt_pd(fraction, _mm_setzero_pd()));
                if (_mm_movemask_pd(outside) != 0) {
                    // A new cycle begins here: find the whole cycles sample by sample.
                    const double low = fractionOf(_mm_cvtsd_f64(shifted));
                    const double high = fractionOf(_mm_cvtsd_f64(_mm_unpackhi_pd(shifted, shifted)));
                    fraction = _mm_set_pd(high, low);
                }
            }
            x = _mm_cvtsd_f64(_mm_unpackhi_pd(fraction, fraction));
            const __m128d scaled = _mm_mul_pd(fraction, tableSize);
            const __m128i k = _mm_cvttpd_epi32(scaled);
            // The mask only guards memory should x ever be broken.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(entries.data() + i),
                             _mm_and_si128(k, _mm_set1_epi32(kCurveTableSize - 1)));
            _mm_storel_pi(reinterpret_cast<__m64*>(fractions.data() + i),
                          _mm_cvtpd_ps(_mm_sub_pd(scaled, _mm_cvtepi32_pd(k))));
            // x * 512, from the table index already at hand.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(columns.data() + i),
                             _mm_and_si128(_mm_srai_epi32(k, 1), _mm_set1_epi32(kColumnMask)));
        }
#endif
        for (; i < n; ++i) {
            const double cycle = (pos - b.origin) * b.invBeats;
            advance();
            if (smoothersHere) moveSmoothers(i);
            x = fractionOf(cycle + b.phaseOffset);
            const double p = x * kCurveTableSize;
            const int k = static_cast<int>(p);
            entries[i] = k & (kCurveTableSize - 1);
            fractions[i] = static_cast<float>(p - k);
            columns[i] = (k >> 1) & kColumnMask;
        }

        if constexpr (settled) {
            interpolate<true>(table, settledDepth, n);
        } else if (gateOnly) {
            interpolate<false>(table, 0.0f, n);
        } else {
            interpolate<false>(table, 0.0f, n);
            for (int i = 0; i < n; ++i) {
                const float d = depths[i] * b.velocityScale;
                if (gateMoving) envelope = (envelope - b.gateTarget) * b.gateCoeff + b.gateTarget;
                rawGains[i] = 1.0f - envelope * d * (1.0f - rawGains[i]);
                // The smoothers keep running while bypassed, so leaving bypass does not jump.
                const float wet = wetGains[i];
                dryGains[i] = b.bypassed ? 1.0f : 1.0f - wet;
                wetGains[i] = b.bypassed ? 0.0f : wet;
                outputGains[i] = b.bypassed ? 1.0f : outputGains[i];
            }
        }

        const ChunkIo io{b.left + start, b.right + start, b.outLeft + start,
                         b.outRight != nullptr ? b.outRight + start : nullptr, n};
        auto finish = [&]<bool mixHeld, bool gateInLoop>() noexcept {
            GateRun* const g = gateInLoop ? &gateRun : nullptr;
            if (b.outRight == nullptr) {
                finishChunk<mixHeld, withTaps, false, false, fused, gateInLoop>(io, gainCoeff, settledMix,
                                                                                state, g);
            } else if (b.outRight == b.outLeft) {
                // One buffer for both outputs holds only the right channel afterwards; measure as computed.
                finishChunk<mixHeld, withTaps, true, false, fused, gateInLoop>(io, gainCoeff, settledMix,
                                                                               state, g);
            } else {
                finishChunk<mixHeld, withTaps, true, true, fused, gateInLoop>(io, gainCoeff, settledMix,
                                                                              state, g);
            }
        };
        if constexpr (settled) {
            finish.template operator()<true, false>();
        } else if (gateOnly) {
            finish.template operator()<true, true>();
        } else {
            finish.template operator()<false, false>();
        }
    }
    if (gateOnly) envelope = gateRun.envelope;

    store(depth, depthS);
    store(mix, mixS);
    store(output, outputS);
    gateEnvelope = envelope;
    gain = state.gain;
    position = pos;
    lastPhase = x;
    if constexpr (withTaps) {
        column = state.column;
        columnValues = state.values;
        publishTaps(state.taps, b.frames);
    }
}

namespace {

// Catmull-Rom through entries k - 1 to k + 2 (w points at k - 1 in the padded table), clamped so the curve
// never overshoots between its two middle entries. Written once for scalars and four-lane vectors, so
// both compute the same operations in the same order.
template <typename T>
T catmullRom(T y0, T y1, T y2, T y3, T f) noexcept {
    return y1 + 0.5f * f *
                    ((y2 - y0) +
                     f * ((2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3) + f * (3.0f * (y1 - y2) + y3 - y0)));
}

inline float clampBetween(float v, float y1, float y2) noexcept {
    return std::clamp(v, std::min(y1, y2), std::max(y1, y2));
}

inline F4 clampBetween(F4 v, F4 y1, F4 y2) noexcept {
    // The same comparisons as std::min, std::max and std::clamp, lane by lane.
    const F4 lo = select4(y2 < y1, y2, y1);
    const F4 hi = select4(y1 < y2, y2, y1);
    return select4(v < lo, lo, select4(hi < v, hi, v));
}

// The settled raw gain from the curve value; scalars and lanes alike.
template <typename T>
T settledRawGain(T v, float depth) noexcept {
    return 1.0f - depth * (1.0f - v);
}

} // namespace

template <bool settled>
void Kernel::Impl::interpolate(const float* table, float depth, int n) noexcept {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // The four neighbours of each sample sit side by side in the padded table: one load per sample,
        // then a transpose into one vector per neighbour.
        const F4 a = load4(table + entries[i]);
        const F4 b = load4(table + entries[i + 1]);
        const F4 c = load4(table + entries[i + 2]);
        const F4 d = load4(table + entries[i + 3]);
        const F4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
        const F4 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        const F4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
        const F4 cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
        const F4 y0 = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
        const F4 y1 = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
        const F4 y2 = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
        const F4 y3 = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
        const F4 v = clampBetween(catmullRom(y0, y1, y2, y3, load4(fractions.data() + i)), y1, y2);
        store4(rawGains.data() + i, settled ? settledRawGain(v, depth) : v);
    }
    for (; i < n; ++i) {
        const float* const w = table + entries[i];
        const float v = clampBetween(catmullRom(w[0], w[1], w[2], w[3], fractions[i]), w[1], w[2]);
        rawGains[i] = settled ? settledRawGain(v, depth) : v;
    }
}

namespace {

// One signal pair's taps: peaks and sums of squares of left, right, mid and side.
struct PairMeasure {
    float peak[4];
    double sum[4];
};

// A left/right pair's taps four lanes at a time, with the mid and side the meters use: a mono pair
// (right = left) gives mid = left and side = 0 exactly. Named accumulators rather than arrays, so that
// they stay in registers.
struct PairLanes {
    F4 peakL{}, peakR{}, peakMid{}, peakSide{};
    SquareSum sumL, sumR, sumMid, sumSide;

    void add(F4 l, F4 r) noexcept {
        const F4 mid = (l + r) * 0.5f;
        const F4 side = (l - r) * 0.5f;
        peakL = larger4(peakL, abs4(l));
        peakR = larger4(peakR, abs4(r));
        peakMid = larger4(peakMid, abs4(mid));
        peakSide = larger4(peakSide, abs4(side));
        sumL.add(l);
        sumR.add(r);
        sumMid.add(mid);
        sumSide.add(side);
    }
    // The lanes' totals; samples after the last whole group follow with addSample.
    PairMeasure total() const noexcept {
        return {{largestLane(peakL, 0.0f), largestLane(peakR, 0.0f), largestLane(peakMid, 0.0f),
                 largestLane(peakSide, 0.0f)},
                {sumL.total(), sumR.total(), sumMid.total(), sumSide.total()}};
    }
};

void addSample(PairMeasure& m, float left, float right) noexcept {
    const float signals[4] = {left, right, (left + right) * 0.5f, (left - right) * 0.5f};
    for (int s = 0; s < 4; ++s) {
        m.peak[s] = maxMagnitude(m.peak[s], std::fabs(signals[s]));
        m.sum[s] += static_cast<double>(signals[s]) * signals[s];
    }
}

void measurePair(const float* left, const float* right, int n, PairMeasure& m) noexcept {
    PairLanes lanes;
    int i = 0;
    for (; i + 4 <= n; i += 4)
        lanes.add(load4(left + i), load4(right + i));
    m = lanes.total();
    for (; i < n; ++i)
        addSample(m, left[i], right[i]);
}

// Adds a pair's figures to the block's: first = 0 for the input, 2 for the output.
void takePair(Taps& taps, const PairMeasure& m, int first) noexcept {
    for (int s = 0; s < 2; ++s) {
        taps.peak[first + s] = maxMagnitude(taps.peak[first + s], m.peak[s]);
        taps.sum[first + s] += m.sum[s];
        taps.midSidePeak[first + s] = maxMagnitude(taps.midSidePeak[first + s], m.peak[2 + s]);
        taps.midSideSum[first + s] += m.sum[2 + s];
    }
}

} // namespace

template <bool settled, bool withTaps, bool outputStereo, bool outputReadBack, bool fused, bool gateInLoop>
void Kernel::Impl::finishChunk(const ChunkIo& io, float gainCoeff, Mix settledMix, ChunkRun& run,
                               GateRun* gate) noexcept {
    // With the gate in the loop the scratch array holds the curve values; otherwise the raw gains.
    float envelope = 0.0f, gateTarget = 0.0f, gateCoeff = 0.0f, gateDepth = 0.0f;
    if constexpr (gateInLoop) {
        envelope = gate->envelope;
        gateTarget = gate->target;
        gateCoeff = gate->coeff;
        gateDepth = gate->depth;
    }
    // Off the chain and rounded once per chunk; with smoothing off it is 1 and the gain is the raw gain.
    const F4 rawShare = broadcast4(1.0f - gainCoeff);
    const float* const inL = io.inL;
    const float* const inR = io.inR;
    float* const outL = io.outL;
    float* const outR = io.outR;
    const int n = io.frames;
    float previous = run.gain;
    int col = run.column;
    // The running column's values, kept four lanes wide while whole groups stay in that column.
    F4 minL = broadcast4(run.values[0]), maxL = broadcast4(run.values[1]);
    F4 minR = broadcast4(run.values[2]), maxR = broadcast4(run.values[3]);
    F4 outMax = broadcast4(run.values[4]);
    // Output lanes measured in the loop when they cannot be read back from the buffers: output L, R, mid,
    // side.
    F4 peak[4] = {};
    SquareSum sum[4];
    // The input, measured in the loop below before the output may overwrite it in place; its work fills
    // the time the gain chain waits on itself.
    PairLanes inLanes;
    const F4 dry = broadcast4(settledMix.dry), wet = broadcast4(settledMix.wet),
             out = broadcast4(settledMix.out);

    // Trace for one sample outside the vector runs; the lanes are folded into the scalars first.
    auto traceSample = [&](int c, float left, float right, float outMagnitude) noexcept {
        if (c != col) {
            enterColumn(col, run.values, c, left, right, outMagnitude);
        } else {
            run.values[0] = std::min(run.values[0], left);
            run.values[1] = std::max(run.values[1], left);
            run.values[2] = std::min(run.values[2], right);
            run.values[3] = std::max(run.values[3], right);
            run.values[4] = std::max(run.values[4], outMagnitude);
        }
    };
    auto foldLanes = [&]() noexcept {
        run.values = {smallestLane(minL, run.values[0]), largestLane(maxL, run.values[1]),
                      smallestLane(minR, run.values[2]), largestLane(maxR, run.values[3]),
                      largestLane(outMax, run.values[4])};
    };
    auto spreadLanes = [&]() noexcept {
        minL = broadcast4(run.values[0]);
        maxL = broadcast4(run.values[1]);
        minR = broadcast4(run.values[2]);
        maxR = broadcast4(run.values[3]);
        outMax = broadcast4(run.values[4]);
    };

    int i = 0;
    for (; i + 4 <= n; i += 4) {
        // With smoothing off the coefficient is 0 and each gain is the raw gain exactly.
        F4 w = load4(rawGains.data() + i);
        if constexpr (gateInLoop) {
            const float e0 = (envelope - gateTarget) * gateCoeff + gateTarget;
            const float e1 = (e0 - gateTarget) * gateCoeff + gateTarget;
            const float e2 = (e1 - gateTarget) * gateCoeff + gateTarget;
            const float e3 = (e2 - gateTarget) * gateCoeff + gateTarget;
            envelope = e3;
            w = 1.0f - F4{e0, e1, e2, e3} * gateDepth * (1.0f - w);
        }
        // The raw gains' share is taken off the chain, four at a time; only one step per sample waits on
        // the previous gain.
        const F4 share = w * rawShare;
        const float g0 = smoothStep<fused>(previous, gainCoeff, share[0]);
        const float g1 = smoothStep<fused>(g0, gainCoeff, share[1]);
        const float g2 = smoothStep<fused>(g1, gainCoeff, share[2]);
        const float g3 = smoothStep<fused>(g2, gainCoeff, share[3]);
        previous = g3;
        const F4 g{g0, g1, g2, g3};
        F4 f;
        if constexpr (settled) {
            f = (dry + g * wet) * out;
        } else {
            f = (load4(dryGains.data() + i) + g * load4(wetGains.data() + i)) * load4(outputGains.data() + i);
        }
        // The input is read before the output is written: hosts may process in place.
        const F4 l = load4(inL + i);
        const F4 r = load4(inR + i);
        const F4 ol = l * f;
        const F4 orr = r * f;
        store4(outL + i, ol);
        if constexpr (outputStereo) store4(outR + i, orr);
        if constexpr (withTaps) {
            const F4 outMagnitude = larger4(abs4(ol), abs4(orr));
            I4 c;
            std::memcpy(&c, columns.data() + i, sizeof c);
            inLanes.add(l, r);
            if (allLanes(c == col)) {
                minL = smaller4(minL, l);
                maxL = larger4(maxL, l);
                minR = smaller4(minR, r);
                maxR = larger4(maxR, r);
                outMax = larger4(outMax, outMagnitude);
            } else {
                foldLanes();
                for (int j = 0; j < 4; ++j)
                    traceSample(c[j], l[j], r[j], outMagnitude[j]);
                spreadLanes();
            }
            if constexpr (!outputReadBack) {
                // A missing right output buffer meters as mono.
                const F4 signals[4] = {ol, orr, outputStereo ? (ol + orr) * 0.5f : ol,
                                       outputStereo ? (ol - orr) * 0.5f : F4{}};
                for (int s = 0; s < 4; ++s) {
                    peak[s] = larger4(peak[s], abs4(signals[s]));
                    sum[s].add(signals[s]);
                }
            }
        }
    }
    PairMeasure outTaps;
    PairMeasure inTaps;
    if constexpr (withTaps) {
        inTaps = inLanes.total();
        foldLanes();
        for (int s = 0; s < 4; ++s) {
            outTaps.peak[s] = largestLane(peak[s], 0.0f);
            outTaps.sum[s] = sum[s].total();
        }
    }
    for (; i < n; ++i) {
        float w = rawGains[i];
        if constexpr (gateInLoop) {
            envelope = (envelope - gateTarget) * gateCoeff + gateTarget;
            w = 1.0f - envelope * gateDepth * (1.0f - w);
        }
        previous = smoothStep<fused>(previous, gainCoeff, w * rawShare[0]);
        const float f = settled ? (settledMix.dry + previous * settledMix.wet) * settledMix.out
                                : (dryGains[i] + previous * wetGains[i]) * outputGains[i];
        const float left = inL[i];
        const float right = inR[i];
        const float oLeft = left * f;
        const float oRight = right * f;
        outL[i] = oLeft;
        if constexpr (outputStereo) outR[i] = oRight;
        if constexpr (withTaps) {
            addSample(inTaps, left, right);
            traceSample(columns[i], left, right, std::max(std::fabs(oLeft), std::fabs(oRight)));
            if constexpr (!outputReadBack) {
                const float signals[4] = {oLeft, oRight, outputStereo ? (oLeft + oRight) * 0.5f : oLeft,
                                          outputStereo ? (oLeft - oRight) * 0.5f : 0.0f};
                for (int s = 0; s < 4; ++s) {
                    outTaps.peak[s] = maxMagnitude(outTaps.peak[s], std::fabs(signals[s]));
                    outTaps.sum[s] += static_cast<double>(signals[s]) * signals[s];
                }
            }
        }
    }
    run.gain = previous;
    if constexpr (gateInLoop) gate->envelope = envelope;
    if constexpr (withTaps) {
        run.column = col;
        // Separate output buffers are measured as written, in a pass of their own.
        if constexpr (outputReadBack) measurePair(outL, outR, n, outTaps);
        takePair(run.taps, inTaps, 0);
        takePair(run.taps, outTaps, 2);
    }
}

#if defined(__x86_64__) || defined(__i386__)
namespace {
// The whole block loop built again for processors with AVX2 and FMA: everything it calls is inlined
// into this one function, so the fused instructions reach the gain chain.
[[gnu::target("avx2,fma"), gnu::flatten]] void
processFused(Kernel::Impl& k, const float* const* in, float* const* out, int channels, int frames) noexcept {
    k.process<true, true>(in, out, channels, frames);
}
[[gnu::target("avx2,fma"), gnu::flatten]] void processFusedWithoutTaps(Kernel::Impl& k,
                                                                       const float* const* in,
                                                                       float* const* out, int channels,
                                                                       int frames) noexcept {
    k.process<false, true>(in, out, channels, frames);
}
} // namespace
#endif

template <bool withTaps>
void Kernel::Impl::dispatch(const float* const* in, float* const* out, int channels, int frames) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if (useFused) {
        if constexpr (withTaps) {
            processFused(*this, in, out, channels, frames);
        } else {
            processFusedWithoutTaps(*this, in, out, channels, frames);
        }
        return;
    }
#endif
    process<withTaps, false>(in, out, channels, frames);
}

void Kernel::Impl::publishTaps(const Taps& taps, int frames) noexcept {
    for (int s = 0; s < 4; ++s)
        raisePeak(peaks[s], taps.peak[s]);
    // Relaxed: the rate is written only by prepare.
    const double rate = sampleRate.load(std::memory_order_relaxed);
    if (frames != cached.frames) {
        cached.frames = frames;
        // The mid/side meters smooth with the same 0.3 s coefficient: -frames / (0.3 * rate) is this
        // quotient exactly.
        cached.level = static_cast<float>(1.0 - std::exp(frames / (-0.3 * rate)));
    }
    const float a = cached.level;
    inputMeter.publishWithCoefficient(taps.midSidePeak[0], taps.midSidePeak[1], taps.midSideSum[0],
                                      taps.midSideSum[1], frames, a, 1.0f);
    outputMeter.publishWithCoefficient(taps.midSidePeak[2], taps.midSidePeak[3], taps.midSideSum[2],
                                       taps.midSideSum[3], frames, a, 1.0f);
    for (int s = 0; s < 4; ++s) {
        const double ms = taps.sum[s] / frames;
        // A block with a NaN or infinite sample would otherwise hold the level there for good.
        if (std::isfinite(ms)) meanSquare[s] += (static_cast<float>(ms) - meanSquare[s]) * a;
        // Relaxed: levels are independent words.
        levels[s].store(meanSquare[s], std::memory_order_relaxed);
    }
}

template <bool withTaps, bool fused>
void Kernel::Impl::process(const float* const* in, float* const* out, int channels, int frames) noexcept {
    if (frames < 1 || channels < 1 || out == nullptr || out[0] == nullptr) return;
    float* outLeft = out[0];
    float* outRight = channels >= 2 ? out[1] : nullptr;

    const float* left;
    const float* rightInput;
    if (in == nullptr || in[0] == nullptr) {
        // A missing input is silence; the output buffers serve as that silence, processed in place.
        std::fill(outLeft, outLeft + frames, 0.0f);
        if (outRight != nullptr) std::fill(outRight, outRight + frames, 0.0f);
        left = outLeft;
        rightInput = outRight;
    } else {
        left = in[0];
        rightInput = channels >= 2 ? in[1] : nullptr;
    }
    const float* right = rightInput != nullptr ? rightInput : left;

    const double rate = sampleRate.load(std::memory_order_relaxed); // Relaxed: written only by prepare

    BlockSetup b;
    b.left = left;
    b.right = right;
    b.outLeft = outLeft;
    b.outRight = outRight;
    b.frames = frames;

    const float* custom = takeCustomTable();
    const int trigger = roundToInt(param(kParamTrigger));
    const int curve = roundToInt(param(kParamCurve));
    b.table = (curve >= 1 && curve <= 11) ? factoryTables[curve].data() : custom;
    b.invBeats = 1.0 / QNShaperSpanBeats(roundToInt(param(kParamSpan)));

    for (Smoother* s : {&depth, &mix, &output}) {
        // Relaxed: the flag carries no data; the ramp it cancels is audio-thread state. Looked at before
        // it is taken, so a block without a change costs no read-modify-write.
        if (s->cancelRamp.load(std::memory_order_relaxed) &&
            s->cancelRamp.exchange(false, std::memory_order_relaxed))
            s->rampLeft = 0;
    }
    b.depthTarget = smoothedTarget(kParamDepth, param(kParamDepth));
    b.mixTarget = smoothedTarget(kParamMix, param(kParamMix));
    const float outputDb = param(kParamOutput);
    if (!(outputDb == cached.outputDb)) {
        cached.outputDb = outputDb;
        cached.outputGain = smoothedTarget(kParamOutput, outputDb);
    }
    b.outputTarget = cached.outputGain;

    const bool noteMode = trigger == kTriggerMidiNote || trigger == kTriggerMidiGate;
    b.velocityScale = noteMode ? 1.0f - param(kParamVelocity) * 0.01f * (1.0f - lastVelocity) : 1.0f;

    const float smooth = param(kParamSmooth);
    b.smoothCoeff = smootherCoeff;
    if (!(smooth == cached.smooth)) {
        cached.smooth = smooth;
        cached.gain = smooth > 0.01f ? static_cast<float>(std::exp(-1.0 / (rate * smooth * 0.001))) : 0.0f;
        // The gate never opens or closes faster than 2 ms, which would click.
        cached.gate = static_cast<float>(std::exp(-1.0 / (std::max(smooth, 2.0f) * rate * 0.001)));
    }
    b.gainCoeff = cached.gain;
    b.gateCoeff = cached.gate;
    if (trigger == kTriggerMidiGate) {
        b.gateTarget = heldCount > 0 ? 1.0f : 0.0f;
    } else if (trigger == kTriggerMidiClock) {
        b.gateTarget = clockRunning ? 1.0f : 0.0f;
    } else {
        b.gateTarget = 1.0f;
    }
    // Relaxed: a lone flag, read once per block.
    b.bypassed = bypass.load(std::memory_order_relaxed);

    const double tempo = hostTempoValid ? hostTempo : (clockSeen ? clockTempo : kDefaultTempo);
    const double tempoIncrement = tempo / 60.0 * invRate;
    b.phaseOffset = param(kParamPhase) / 360.0;
    b.origin = 0.0;
    b.clockLimit = 0.0;

    double phase = 0.0;
    switch (trigger) {
    case kTriggerRestartOnPlay:
        b.origin = playStart;
        b.increment = tempoIncrement;
        runBlock<Drive::Position, withTaps, fused>(b, hostPosition, phase);
        break;
    case kTriggerFree:
        b.invBeats = 1.0; // the free phase counts cycles, not beats
        b.increment = param(kParamRate) * invRate;
        runBlock<Drive::Free, withTaps, fused>(b, freePhase, phase);
        break;
    case kTriggerMidiClock:
        if (clockRunning) {
            b.increment = clockTempo / 60.0 * invRate;
            b.clockLimit = static_cast<double>(tickCount + 1) / kClocksPerBeat;
            runBlock<Drive::Clock, withTaps, fused>(b, clockPosition, phase);
        } else {
            b.increment = 0.0;
            runBlock<Drive::Position, withTaps, fused>(b, clockPosition, phase);
        }
        break;
    case kTriggerMidiNote:
        b.increment = tempoIncrement;
        runBlock<Drive::Position, withTaps, fused>(b, notePosition, phase);
        break;
    case kTriggerMidiGate:
        b.increment = heldCount > 0 ? tempoIncrement : 0.0;
        runBlock<Drive::Position, withTaps, fused>(b, notePosition, phase);
        break;
    default: // "Host Sync" and any value it does not know
        b.increment = tempoIncrement;
        runBlock<Drive::Position, withTaps, fused>(b, hostPosition, phase);
        break;
    }

    samplesSinceTick += frames;
    if (withTaps && column >= 0) flushColumn(column);

    // Relaxed: status words are independent; a reader may see them from different blocks.
    statusGain.store(gain, std::memory_order_relaxed);
    statusPhase.store(static_cast<float>(phase), std::memory_order_relaxed);
    const double shownTempo =
        trigger == kTriggerFree ? 0.0 : (trigger == kTriggerMidiClock ? clockTempo : tempo);
    statusTempo.store(static_cast<float>(shownTempo), std::memory_order_relaxed);
    statusHostTempoValid.store(hostTempoValid ? 1 : 0, std::memory_order_relaxed);
    statusClockRunning.store(clockRunning ? 1 : 0, std::memory_order_relaxed);
    statusNoteHeld.store(heldCount > 0 ? 1 : 0, std::memory_order_relaxed);
    statusLastNote.store(lastNote, std::memory_order_relaxed);

    // Relaxed: the count is taken by exchange and orders nothing else.
    blocks.fetch_add(1, std::memory_order_relaxed);
}

Kernel::Kernel() : impl_(new Impl) {
    prepare(kDefaultRate, 2, 0);
}

Kernel::~Kernel() {
    delete impl_;
}

void Kernel::prepare(double sampleRate, int, int) noexcept {
    // A rate that is not a positive finite number would stall or explode every increment.
    const double rate = (sampleRate > 0.0 && std::isfinite(sampleRate)) ? sampleRate : kDefaultRate;
    // Relaxed: prepare runs while the audio thread is stopped; readers only show the value.
    impl_->sampleRate.store(rate, std::memory_order_relaxed);
    impl_->invRate = 1.0 / rate;
    impl_->smootherCoeff = std::exp(-1.0f / std::max(static_cast<float>(rate) * 5.0f * 0.001f, 1.0f));
    impl_->hostTempoValid = false;
    impl_->cached = Impl::BlockCoefficients{};
    reset();
}

void Kernel::reset() noexcept {
    impl_->resetRunningState();
}

void Kernel::setParameter(unsigned id, float value) noexcept {
    if (id >= static_cast<unsigned>(kParamCount) || std::isnan(value)) return;
    // Relaxed: a lone word, read once per block.
    impl_->params[id].store(std::clamp(value, paramMin(id), paramMax(id)), std::memory_order_relaxed);
    if (Smoother* s = impl_->smootherFor(id)) {
        // Relaxed: see Smoother::cancelRamp.
        s->cancelRamp.store(true, std::memory_order_relaxed);
    }
}

float Kernel::parameter(unsigned id) const noexcept {
    return id < static_cast<unsigned>(kParamCount) ? impl_->param(id) : 0.0f;
}

void Kernel::rampParameter(unsigned id, float value, unsigned samples) noexcept {
    if (id >= static_cast<unsigned>(kParamCount) || std::isnan(value)) return;
    const float old = impl_->param(id);
    setParameter(id, value);
    Smoother* s = impl_->smootherFor(id);
    if (s == nullptr || samples == 0) return;
    const float from = smoothedTarget(id, old);
    const float to = smoothedTarget(id, impl_->param(id));
    s->ramp = from;
    s->step = (to - from) / static_cast<float>(samples);
    s->rampLeft = samples;
    // Relaxed: this thread just raised the flag; the new ramp replaces the one it meant to cancel.
    s->cancelRamp.store(false, std::memory_order_relaxed);
}

void Kernel::setBypass(bool on) noexcept {
    // Relaxed: a lone flag, read once per block.
    impl_->bypass.exchange(on, std::memory_order_relaxed);
}

bool Kernel::bypass() const noexcept {
    // Relaxed: a lone flag.
    return impl_->bypass.load(std::memory_order_relaxed);
}

double Kernel::sampleRate() const noexcept {
    // Relaxed: a lone word written by prepare.
    return impl_->sampleRate.load(std::memory_order_relaxed);
}

void Kernel::setCustomTable(const float* table) noexcept {
    if (table == nullptr) return;
    Impl& k = *impl_;
    std::array<float, kCurveTableSize> clean;
    for (int i = 0; i < kCurveTableSize; ++i) {
        // Entries outside 0-1 would turn the gain negative or above unity; not a number means no shaping.
        const float v = table[i];
        clean[i] = std::isnan(v) ? 1.0f : std::clamp(v, 0.0f, 1.0f);
    }
    padTable(clean.data(), k.customTables[k.writeSlot]);
    // Acquire-release: release publishes the copy; acquire makes sure the slot we get back is one the
    // audio thread has finished reading. An untaken table in the middle comes back and is overwritten
    // next time, so the latest publish always wins.
    k.writeSlot = k.middleSlot.exchange(k.writeSlot | Impl::kFresh, std::memory_order_acq_rel) & 3;
}

void Kernel::setHostTiming(bool valid, double ppq, double tempo, bool playing) noexcept {
    Impl& k = *impl_;
    if (valid && tempo > 0.0 && std::isfinite(tempo)) {
        k.hostTempo = tempo;
        k.hostTempoValid = true;
    }
    const bool rolling = valid && playing;
    if (rolling && std::isfinite(ppq)) {
        if (!k.wasRolling) k.playStart = ppq;
        k.hostPosition = ppq;
    }
    k.wasRolling = rolling;
}

void Kernel::midiClockTick() noexcept {
    Impl& k = *impl_;
    const double rate = k.sampleRate.load(std::memory_order_relaxed); // Relaxed: written only by prepare
    if (k.clockSeen && k.samplesSinceTick > 0.0 && k.samplesSinceTick < rate) {
        const double interval = k.samplesSinceTick;
        k.averageInterval = k.averageInterval > 0.0 ? 0.95 * k.averageInterval + 0.05 * interval : interval;
        k.clockTempo = std::clamp(rate * 60.0 / (kClocksPerBeat * k.averageInterval), 20.0, 400.0);
    }
    k.clockSeen = true;
    k.samplesSinceTick = 0.0;
    if (k.clockRunning) {
        // The tick after a start or continue marks the position already reached.
        if (k.firstTick) {
            k.firstTick = false;
        } else {
            ++k.tickCount;
        }
        k.clockPosition = static_cast<double>(k.tickCount) / kClocksPerBeat;
    }
}

void Kernel::midiStart() noexcept {
    Impl& k = *impl_;
    k.clockRunning = true;
    k.firstTick = true;
    k.tickCount = 0;
    k.clockPosition = 0.0;
}

void Kernel::midiContinue() noexcept {
    impl_->clockRunning = true;
    impl_->firstTick = true;
}

void Kernel::midiStop() noexcept {
    impl_->clockRunning = false;
}

void Kernel::midiSongPosition(int position) noexcept {
    Impl& k = *impl_;
    k.tickCount = static_cast<int64_t>(std::max(position, 0)) * 6;
    k.clockPosition = static_cast<double>(k.tickCount) / kClocksPerBeat;
}

void Kernel::noteOn(int channel, int note, float velocity) noexcept {
    if (channel < 0 || channel > 15 || note < 0 || note > 127) return;
    Impl& k = *impl_;
    const int wanted = roundToInt(k.param(kParamMidiChannel));
    if (wanted > 0 && wanted != channel + 1) return;
    if (note < roundToInt(k.param(kParamNoteLow)) || note > roundToInt(k.param(kParamNoteHigh))) return;
    if (!k.held[channel][note]) {
        k.held[channel][note] = 1;
        ++k.heldCount;
    }
    // A velocity that is not a number counts as a full-strength note.
    k.lastVelocity = std::isnan(velocity) ? 1.0f : std::clamp(velocity, 0.0f, 1.0f);
    k.lastNote = note;
    k.notePosition = 0.0;
}

void Kernel::noteOff(int channel, int note) noexcept {
    if (channel < 0 || channel > 15 || note < 0 || note > 127) return;
    Impl& k = *impl_;
    if (!k.held[channel][note]) return;
    k.held[channel][note] = 0;
    k.heldCount = std::max(k.heldCount - 1, 0);
}

void Kernel::process(const float* const* in, float* const* out, int channels, int frames) noexcept {
    // A block that processes nothing touches nothing, not even the taps' switch.
    if (frames < 1 || channels < 1 || out == nullptr || out[0] == nullptr) return;
    if (impl_->takeTaps(frames)) {
        impl_->dispatch<true>(in, out, channels, frames);
    } else {
        impl_->dispatch<false>(in, out, channels, frames);
    }
}

void Kernel::setTapsOnDemand(bool on) noexcept {
    // Relaxed: a lone switch read once per block.
    impl_->tapsOnDemand.store(on, std::memory_order_relaxed);
}

void Kernel::watchTaps() noexcept {
    // Relaxed: the count orders nothing; the audio thread only compares it with 0.
    impl_->tapWatchers.fetch_add(1, std::memory_order_relaxed);
}

void Kernel::unwatchTaps() noexcept {
    // Relaxed: see watchTaps. Never below 0, should a caller release more than it took.
    int current = impl_->tapWatchers.load(std::memory_order_relaxed);
    while (current > 0 && !impl_->tapWatchers.compare_exchange_weak(
                              current, current - 1, std::memory_order_relaxed, std::memory_order_relaxed)) {
    }
}

void KernelTestAccess::useBaselineLoop(Kernel& kernel, bool on) noexcept {
    kernel.impl_->useFused = !on && fusedAvailable();
}

bool KernelTestAccess::fusedLoopAvailable() noexcept {
    return fusedAvailable();
}

std::uint64_t KernelTestAccess::cycleSearches(const Kernel& kernel) noexcept {
    return kernel.impl_->cycleSearches;
}

Kernel::Meters Kernel::readMeters() noexcept {
    Impl& k = *impl_;
    // Relaxed: the audio thread only notices that the count moved.
    k.meterReads.fetch_add(1, std::memory_order_relaxed);
    Meters m{};
    for (int s = 0; s < 4; ++s) {
        // Relaxed: the exchange alone keeps a concurrent raise from being lost.
        m.peak[s] = k.peaks[s].exchange(0.0f, std::memory_order_relaxed);
        // Relaxed: levels are independent words.
        m.level[s] = std::sqrt(std::max(k.levels[s].load(std::memory_order_relaxed), 0.0f));
    }
    m.midSidePeak[0] = k.inputMeter.takePeakMid();
    m.midSidePeak[1] = k.inputMeter.takePeakSide();
    m.midSidePeak[2] = k.outputMeter.takePeakMid();
    m.midSidePeak[3] = k.outputMeter.takePeakSide();
    const KSTMidSideMeter* meters[2] = {&k.inputMeter, &k.outputMeter};
    for (int s = 0; s < 2; ++s) {
        // Relaxed: levels are independent words.
        m.midSideLevel[2 * s] =
            std::sqrt(std::max(meters[s]->levelMid.load(std::memory_order_relaxed), 0.0f));
        m.midSideLevel[2 * s + 1] =
            std::sqrt(std::max(meters[s]->levelSide.load(std::memory_order_relaxed), 0.0f));
    }
    // Relaxed: status words are independent; a mix of two blocks is acceptable for display.
    m.gain = k.statusGain.load(std::memory_order_relaxed);
    m.phase = k.statusPhase.load(std::memory_order_relaxed);
    m.tempo = k.statusTempo.load(std::memory_order_relaxed);
    m.hostTempoValid = k.statusHostTempoValid.load(std::memory_order_relaxed);
    m.clockRunning = k.statusClockRunning.load(std::memory_order_relaxed);
    m.noteHeld = k.statusNoteHeld.load(std::memory_order_relaxed);
    m.lastNote = k.statusLastNote.load(std::memory_order_relaxed);
    // Relaxed: the count orders nothing else.
    m.blocks = k.blocks.exchange(0, std::memory_order_relaxed);
    return m;
}

void Kernel::readDisplay(float* minLeft, float* maxLeft, float* minRight, float* maxRight,
                         float* outPeak) const noexcept {
    float* targets[5] = {minLeft, maxLeft, minRight, maxRight, outPeak};
    for (int a = 0; a < 5; ++a) {
        if (targets[a] == nullptr) continue;
        for (int c = 0; c < kDisplayColumns; ++c) {
            // Relaxed: trace entries are independent words.
            targets[a][c] = impl_->trace[a][c].load(std::memory_order_relaxed);
        }
    }
}

} // namespace quarnel::shaper
