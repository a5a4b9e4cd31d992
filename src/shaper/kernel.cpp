#include "shaper/kernel.h"

#include "shaper/curve.h"
#include "shaper/param_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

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

int roundToInt(float value) noexcept {
    return static_cast<int>(std::lround(value));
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

} // namespace

struct Kernel::Impl {
    std::array<std::atomic<float>, kParamCount> params;
    // Relaxed everywhere: bypass is a lone flag read once per block, ordering nothing else.
    std::atomic<bool> bypass{false};
    std::atomic<double> sampleRate{kDefaultRate};
    double invRate = 1.0 / kDefaultRate;
    float smootherCoeff = 0.0f;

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

    // Per-sample scratch of one chunk (audio thread only).
    std::array<int, kChunk> entries{};
    std::array<float, kChunk> fractions{};
    std::array<float, kChunk> curve{};
    std::array<float, kChunk> factors{};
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

    template <Drive drive, bool settled>
    void run(const BlockSetup& b, double& position, double& lastPhase) noexcept;
    template <Drive drive>
    void runBlock(const BlockSetup& b, double& position, double& lastPhase) noexcept {
        const bool settled = depth.rampLeft == 0 && depth.value == b.depthTarget && mix.rampLeft == 0 &&
                             mix.value == b.mixTarget && output.rampLeft == 0 &&
                             output.value == b.outputTarget && gateEnvelope == b.gateTarget;
        if (settled) {
            run<drive, true>(b, position, lastPhase);
        } else {
            run<drive, false>(b, position, lastPhase);
        }
    }
    void interpolate(const float* table, int n) noexcept;
    static void foldColumn(std::array<float, 5>& values, const float* inL, const float* inR,
                           const float* factor, int n) noexcept;
    template <bool outputStereo>
    void applyChunk(const float* inL, const float* inR, float* outL, float* outR, int n, Taps& taps) noexcept;
    void publishTaps(const Taps& taps, int frames) noexcept;

    void process(const float* const* in, float* const* out, int channels, int frames) noexcept;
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
using D2 = double __attribute__((vector_size(16)));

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
// Sums of squares stay in double precision, two lanes at a time.
struct SquareSum {
    D2 low{0.0, 0.0};
    D2 high{0.0, 0.0};
    void add(F4 v) noexcept {
        const D2 a{v[0], v[1]};
        const D2 b{v[2], v[3]};
        low += a * a;
        high += b * b;
    }
    double total() const noexcept { return (low[0] + low[1]) + (high[0] + high[1]); }
};

} // namespace

template <Drive drive, bool settled>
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
    // Settled smoothers and gate hold their values for the whole block: the same products, computed once.
    const float settledDepth = envelope * (depthS.value * b.velocityScale);
    const float settledDry = 1.0f - mixS.value;
    const float settledWet = mixS.value;
    const float settledOutput = outputS.value;
    float previousGain = gain;
    double pos = position;
    double x = lastPhase;
    Taps taps;
    double wholeCycles = std::floor((pos - b.origin) * b.invBeats + b.phaseOffset);
    int col = column;
    std::array<float, 5> values = columnValues;

    // Chunks keep the per-sample factors and columns in fixed scratch arrays: the serial gain chain runs
    // alone in registers, and the taps and the multiply run as separate simple loops.
    for (int start = 0; start < b.frames; start += kChunk) {
        const int n = std::min(kChunk, b.frames - start);
        for (int i = 0; i < n; ++i) {
            // Each mode reads its position before advancing it.
            const double cycle = (pos - b.origin) * b.invBeats;
            if constexpr (drive == Drive::Position) {
                pos += b.increment;
            } else if constexpr (drive == Drive::Clock) {
                // The position glides toward the next tick but never runs past it.
                pos = std::min(b.clockLimit, pos + b.increment);
            } else {
                pos += b.increment;
                if (pos >= 1.0) pos -= floorFast(pos);
            }

            // Positions only move forward within a block (the free phase wraps below 2), so the whole
            // cycles are found once per block and stepped here; the subtraction is exact, which makes
            // this the same fraction as shifted - floor(shifted).
            const double shifted = cycle + b.phaseOffset;
            if constexpr (drive == Drive::Free) {
                x = shifted >= 1.0 ? shifted - 1.0 : shifted;
            } else {
                x = shifted - wholeCycles;
                while (x >= 1.0) {
                    wholeCycles += 1.0;
                    x = shifted - wholeCycles;
                }
            }
            const double p = x * kCurveTableSize;
            const int k = static_cast<int>(p);
            // The mask only guards memory should x ever be broken.
            entries[i] = k & (kCurveTableSize - 1);
            fractions[i] = static_cast<float>(p - k);
            columns[i] = (k >> 1) & kColumnMask; // x * 512, from the table index already at hand
        }
        interpolate(table, n);

        // The gain chain in its own loop: each sample waits only on the previous gain, so the curve
        // lookups above overlap freely instead of stretching every step of the chain.
        for (int i = 0; i < n; ++i) {
            const float v = curve[i];
            float rawGain;
            if constexpr (settled) {
                rawGain = 1.0f - settledDepth * (1.0f - v);
            } else {
                if (depthMoving) depthS.advance(b.smoothCoeff);
                const float d = depthS.value * b.velocityScale;
                if (gateMoving) envelope = (envelope - b.gateTarget) * b.gateCoeff + b.gateTarget;
                rawGain = 1.0f - envelope * d * (1.0f - v);
            }
            // With smoothing off the coefficient is 0 and this is the raw gain exactly.
            previousGain = (previousGain - rawGain) * b.gainCoeff + rawGain;

            float dry, wet, out;
            if constexpr (settled) {
                dry = settledDry;
                wet = settledWet;
                out = settledOutput;
            } else {
                if (mixMoving) mixS.advance(b.smoothCoeff);
                if (outputMoving) outputS.advance(b.smoothCoeff);
                dry = 1.0f - mixS.value;
                wet = mixS.value;
                out = outputS.value;
            }
            // The smoothers keep running while bypassed, so leaving bypass does not jump.
            factors[i] = b.bypassed ? 1.0f : (dry + previousGain * wet) * out;
        }

        const float* const inL = b.left + start;
        const float* const inR = b.right + start;
        // The trace reads the input before the multiply below may overwrite it in place. A column spans
        // many samples, so each run of one column is folded in at once.
        for (int i = 0; i < n;) {
            const int c = columns[i];
            if (c != col) {
                const float outMagnitude =
                    std::max(std::fabs(inL[i] * factors[i]), std::fabs(inR[i] * factors[i]));
                enterColumn(col, values, c, inL[i], inR[i], outMagnitude);
                ++i;
                continue;
            }
            int end = i + 1;
            while (end < n && columns[end] == c)
                ++end;
            foldColumn(values, inL + i, inR + i, factors.data() + i, end - i);
            i = end;
        }
        if (b.outRight != nullptr) {
            applyChunk<true>(inL, inR, b.outLeft + start, b.outRight + start, n, taps);
        } else {
            applyChunk<false>(inL, inR, b.outLeft + start, nullptr, n, taps);
        }
    }

    store(depth, depthS);
    store(mix, mixS);
    store(output, outputS);
    gateEnvelope = envelope;
    gain = previousGain;
    position = pos;
    lastPhase = x;
    column = col;
    columnValues = values;
    publishTaps(taps, b.frames);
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

} // namespace

void Kernel::Impl::interpolate(const float* table, int n) noexcept {
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const float* const w0 = table + entries[i];
        const float* const w1 = table + entries[i + 1];
        const float* const w2 = table + entries[i + 2];
        const float* const w3 = table + entries[i + 3];
        const F4 y0{w0[0], w1[0], w2[0], w3[0]};
        const F4 y1{w0[1], w1[1], w2[1], w3[1]};
        const F4 y2{w0[2], w1[2], w2[2], w3[2]};
        const F4 y3{w0[3], w1[3], w2[3], w3[3]};
        store4(curve.data() + i,
               clampBetween(catmullRom(y0, y1, y2, y3, load4(fractions.data() + i)), y1, y2));
    }
    for (; i < n; ++i) {
        const float* const w = table + entries[i];
        curve[i] = clampBetween(catmullRom(w[0], w[1], w[2], w[3], fractions[i]), w[1], w[2]);
    }
}

void Kernel::Impl::foldColumn(std::array<float, 5>& values, const float* inL, const float* inR,
                              const float* factor, int n) noexcept {
    int i = 0;
    if (n >= 8) {
        F4 minL = broadcast4(values[0]), maxL = broadcast4(values[1]);
        F4 minR = broadcast4(values[2]), maxR = broadcast4(values[3]);
        F4 outMax = broadcast4(values[4]);
        for (; i + 4 <= n; i += 4) {
            const F4 l = load4(inL + i);
            const F4 r = load4(inR + i);
            const F4 f = load4(factor + i);
            minL = smaller4(minL, l);
            maxL = larger4(maxL, l);
            minR = smaller4(minR, r);
            maxR = larger4(maxR, r);
            outMax = larger4(outMax, larger4(abs4(l * f), abs4(r * f)));
        }
        values = {smallestLane(minL, values[0]), largestLane(maxL, values[1]), smallestLane(minR, values[2]),
                  largestLane(maxR, values[3]), largestLane(outMax, values[4])};
    }
    for (; i < n; ++i) {
        const float left = inL[i];
        const float right = inR[i];
        values[0] = std::min(values[0], left);
        values[1] = std::max(values[1], left);
        values[2] = std::min(values[2], right);
        values[3] = std::max(values[3], right);
        values[4] = std::max(values[4], std::max(std::fabs(left * factor[i]), std::fabs(right * factor[i])));
    }
}

template <bool outputStereo>
void Kernel::Impl::applyChunk(const float* inL, const float* inR, float* outL, float* outR, int n,
                              Taps& taps) noexcept {
    const float* const factor = factors.data();
    // Lanes: input L, input R, output L, output R, then input mid, side, output mid, side.
    F4 peak[8] = {};
    SquareSum sum[8];
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const F4 l = load4(inL + i);
        const F4 r = load4(inR + i);
        const F4 f = load4(factor + i);
        const F4 ol = l * f;
        const F4 orr = r * f;
        store4(outL + i, ol);
        if constexpr (outputStereo) store4(outR + i, orr);
        // Mid and side as the meters measure the buffers: a mono input arrives here with right = left,
        // which gives mid = left and side = 0 exactly; a missing right output buffer meters as mono.
        const F4 signals[8] = {l,
                               r,
                               ol,
                               orr,
                               (l + r) * 0.5f,
                               (l - r) * 0.5f,
                               outputStereo ? (ol + orr) * 0.5f : ol,
                               outputStereo ? (ol - orr) * 0.5f : F4{}};
        for (int s = 0; s < 8; ++s) {
            peak[s] = larger4(peak[s], abs4(signals[s]));
            sum[s].add(signals[s]);
        }
    }
    float peaks[8];
    double sums[8];
    for (int s = 0; s < 8; ++s) {
        peaks[s] = largestLane(peak[s], 0.0f);
        sums[s] = sum[s].total();
    }
    for (; i < n; ++i) {
        const float left = inL[i];
        const float right = inR[i];
        const float oLeft = left * factor[i];
        const float oRight = right * factor[i];
        outL[i] = oLeft;
        if constexpr (outputStereo) outR[i] = oRight;
        const float signals[8] = {left,
                                  right,
                                  oLeft,
                                  oRight,
                                  (left + right) * 0.5f,
                                  (left - right) * 0.5f,
                                  outputStereo ? (oLeft + oRight) * 0.5f : oLeft,
                                  outputStereo ? (oLeft - oRight) * 0.5f : 0.0f};
        for (int s = 0; s < 8; ++s) {
            peaks[s] = maxMagnitude(peaks[s], std::fabs(signals[s]));
            sums[s] += static_cast<double>(signals[s]) * signals[s];
        }
    }
    for (int s = 0; s < 4; ++s) {
        taps.peak[s] = maxMagnitude(taps.peak[s], peaks[s]);
        taps.sum[s] += sums[s];
        taps.midSidePeak[s] = maxMagnitude(taps.midSidePeak[s], peaks[4 + s]);
        taps.midSideSum[s] += sums[4 + s];
    }
}

void Kernel::Impl::publishTaps(const Taps& taps, int frames) noexcept {
    for (int s = 0; s < 4; ++s)
        raisePeak(peaks[s], taps.peak[s]);
    // Relaxed: the rate is written only by prepare.
    const double rate = sampleRate.load(std::memory_order_relaxed);
    inputMeter.publishMeasured(taps.midSidePeak[0], taps.midSidePeak[1], taps.midSideSum[0],
                               taps.midSideSum[1], frames, rate, 1.0f);
    outputMeter.publishMeasured(taps.midSidePeak[2], taps.midSidePeak[3], taps.midSideSum[2],
                                taps.midSideSum[3], frames, rate, 1.0f);
    const float a = static_cast<float>(1.0 - std::exp(frames / (-0.3 * rate)));
    for (int s = 0; s < 4; ++s) {
        const double ms = taps.sum[s] / frames;
        // A block with a NaN or infinite sample would otherwise hold the level there for good.
        if (std::isfinite(ms)) meanSquare[s] += (static_cast<float>(ms) - meanSquare[s]) * a;
        // Relaxed: levels are independent words.
        levels[s].store(meanSquare[s], std::memory_order_relaxed);
    }
}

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
        // Relaxed: the flag carries no data; the ramp it cancels is audio-thread state.
        if (s->cancelRamp.exchange(false, std::memory_order_relaxed)) s->rampLeft = 0;
    }
    b.depthTarget = smoothedTarget(kParamDepth, param(kParamDepth));
    b.mixTarget = smoothedTarget(kParamMix, param(kParamMix));
    b.outputTarget = smoothedTarget(kParamOutput, param(kParamOutput));

    const bool noteMode = trigger == kTriggerMidiNote || trigger == kTriggerMidiGate;
    b.velocityScale = noteMode ? 1.0f - param(kParamVelocity) * 0.01f * (1.0f - lastVelocity) : 1.0f;

    const float smooth = param(kParamSmooth);
    b.smoothCoeff = smootherCoeff;
    b.gainCoeff = smooth > 0.01f ? static_cast<float>(std::exp(-1.0 / (rate * smooth * 0.001))) : 0.0f;
    // The gate never opens or closes faster than 2 ms, which would click.
    b.gateCoeff = static_cast<float>(std::exp(-1.0 / (std::max(smooth, 2.0f) * rate * 0.001)));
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
        runBlock<Drive::Position>(b, hostPosition, phase);
        break;
    case kTriggerFree:
        b.invBeats = 1.0; // the free phase counts cycles, not beats
        b.increment = param(kParamRate) * invRate;
        runBlock<Drive::Free>(b, freePhase, phase);
        break;
    case kTriggerMidiClock:
        if (clockRunning) {
            b.increment = clockTempo / 60.0 * invRate;
            b.clockLimit = static_cast<double>(tickCount + 1) / kClocksPerBeat;
            runBlock<Drive::Clock>(b, clockPosition, phase);
        } else {
            b.increment = 0.0;
            runBlock<Drive::Position>(b, clockPosition, phase);
        }
        break;
    case kTriggerMidiNote:
        b.increment = tempoIncrement;
        runBlock<Drive::Position>(b, notePosition, phase);
        break;
    case kTriggerMidiGate:
        b.increment = heldCount > 0 ? tempoIncrement : 0.0;
        runBlock<Drive::Position>(b, notePosition, phase);
        break;
    default: // "Host Sync" and any value it does not know
        b.increment = tempoIncrement;
        runBlock<Drive::Position>(b, hostPosition, phase);
        break;
    }

    samplesSinceTick += frames;
    if (column >= 0) flushColumn(column);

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
    impl_->process(in, out, channels, frames);
}

Kernel::Meters Kernel::readMeters() noexcept {
    Impl& k = *impl_;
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
