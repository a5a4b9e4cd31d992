#include "shaper/kernel.h"

#include "shaper/curve.h"
#include "shaper/param_table.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// Sanitizer builds check the same code without inlining the block loop into one function, which takes
// their compilers minutes for this file.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QN_KERNEL_UNFLATTENED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QN_KERNEL_UNFLATTENED 1
#endif
#endif
#if defined(QN_KERNEL_UNFLATTENED)
#define QN_KERNEL_FLATTEN
#else
#define QN_KERNEL_FLATTEN [[gnu::flatten]]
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
static_assert(kCurveTableSize == 2 * Kernel::kDisplayColumns, "a column is two table entries");
// The block loop hands the trace each lane's column as the lanes reached it, half the group's first entry
// plus the lane's steps: past the last column for the lanes of a group that crosses the table's end,
// which the mask wraps (the loop spares the mask on every group).
[[gnu::always_inline]] inline int wrapped(int32_t column) noexcept {
    return column & kColumnMask;
}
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

// The block loop works on groups of eight samples that keep their place on the kernel's own sample count,
// whatever the host's block lengths: each group's values come from the same numbers in the same
// operations, so the output does not depend on where the blocks are cut.
constexpr int kLanes = 8;
// Groups per pass of the block loop; the scratch arrays hold one pass (10 KB). A 512-frame block, the
// longest most hosts give, runs as one pass and pays the passes' set-up (the taps' most of all) once.
constexpr int kChunkGroups = 64;
constexpr int kChunk = kLanes * kChunkGroups;
// A phase step of up to this many table entries per sample is carried by the lanes in float from the
// group's first sample; faster phases (absurd tempos or rates) take each lane's phase in double.
constexpr double kMaxLaneStep = 16.0;
// The table's entries are the top bits of a phase held in 64 bits.
constexpr int kTableBits = std::countr_zero(static_cast<unsigned>(kCurveTableSize));
static_assert(kCurveTableSize == 1 << kTableBits, "the table's size is a power of two");

using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using F4 = float __attribute__((vector_size(16)));

constexpr F8 kLaneIndex = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr I8 kLaneNumber = {0, 1, 2, 3, 4, 5, 6, 7};

[[gnu::always_inline]] inline F8 load8(const float* p) noexcept {
    F8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline I8 load8(const int32_t* p) noexcept {
    I8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
[[gnu::always_inline]] inline void store8(float* p, F8 v) noexcept {
    std::memcpy(p, &v, sizeof v);
}
[[gnu::always_inline]] inline void store8(int32_t* p, I8 v) noexcept {
    std::memcpy(p, &v, sizeof v);
}
[[gnu::always_inline]] inline F8 splat(float v) noexcept {
    // Subtracting zero leaves every value as it is (-0 included) and makes GCC broadcast the scalar in one
    // instruction, where a list of eight lanes becomes a chain of inserts.
    return v - F8{};
}
[[gnu::always_inline]] inline F8 abs8(F8 v) noexcept {
    return (F8)((I8)v & 0x7fffffff);
}
// Comparisons, choices and shuffles of eight lanes. The fused build has them as single instructions;
// without AVX, GCC takes eight-lane choices and shuffles apart lane by lane, so the portable build works
// them on the two four-lane halves instead (`wide` picks the form).
using I4 = int32_t __attribute__((vector_size(16)));
// The two halves of an eight-lane vector, of floats (F8 into F4) or of integers (I8 into I4).
template <typename Half>
struct Halves {
    Half lo, hi;
};
template <typename V>
using HalfOf = std::conditional_t<std::is_same_v<V, F8>, F4, I4>;
template <typename H>
using WholeOf = std::conditional_t<std::is_same_v<H, F4>, F8, I8>;
// Through memory in the portable build, where GCC then keeps the halves in registers; as shuffles in the
// fused build, where a store of two halves read back as one vector would stall.
template <bool wide, typename V>
[[gnu::always_inline]] inline Halves<HalfOf<V>> halves(V v) noexcept {
    if constexpr (wide) {
        return {__builtin_shufflevector(v, v, 0, 1, 2, 3), __builtin_shufflevector(v, v, 4, 5, 6, 7)};
    } else {
        Halves<HalfOf<V>> h;
        std::memcpy(&h, &v, sizeof v);
        return h;
    }
}
template <bool wide, typename H>
[[gnu::always_inline]] inline WholeOf<H> joined(H lo, H hi) noexcept {
    if constexpr (wide) {
        return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
    } else {
        const Halves<H> h{lo, hi};
        WholeOf<H> v;
        std::memcpy(&v, &h, sizeof v);
        return v;
    }
}
// take ? a : b, lane by lane.
template <bool wide>
[[gnu::always_inline]] inline F8 pick(I8 take, F8 a, F8 b) noexcept {
    if constexpr (wide) {
        return take ? a : b;
    } else {
        const auto t = halves<false>(take);
        const auto x = halves<false>(a), y = halves<false>(b);
        return joined<false>(t.lo ? x.lo : y.lo, t.hi ? x.hi : y.hi);
    }
}
// a < b and a == b, lane by lane (false where either is not a number).
template <bool wide, typename V>
[[gnu::always_inline]] inline I8 below(V a, V b) noexcept {
    if constexpr (wide) {
        return a < b;
    } else {
        const auto x = halves<false>(a), y = halves<false>(b);
        return joined<false>(x.lo < y.lo, x.hi < y.hi);
    }
}
template <bool wide>
[[gnu::always_inline]] inline I8 equal(I8 a, I8 b) noexcept {
    if constexpr (wide) {
        return a == b;
    } else {
        const auto x = halves<false>(a), y = halves<false>(b);
        return joined<false>(x.lo == y.lo, x.hi == y.hi);
    }
}
// Written as choices on comparisons so that the compilers see minima and maxima (one instruction each); a
// NaN sample never wins a comparison.
template <bool wide>
[[gnu::always_inline]] inline F8 larger8(F8 current, F8 v) noexcept {
    return pick<wide>(below<wide>(current, v), v, current);
}
template <bool wide>
[[gnu::always_inline]] inline F8 smaller8(F8 current, F8 v) noexcept {
    return pick<wide>(below<wide>(v, current), v, current);
}
template <bool wide>
[[gnu::always_inline]] inline bool allLanes(I8 mask) noexcept {
    const auto m = halves<wide>(mask);
    I4 h = m.lo & m.hi;
    h &= __builtin_shufflevector(h, h, 2, 3, 0, 1);
    h &= __builtin_shufflevector(h, h, 1, 0, 3, 2);
    return h[0] != 0;
}
// Each half's lanes taken in the order a, b, c, d; moved up by one lane or by two, and the first half's last
// lane in every lane, they are the steps of the gain smoother's prefix sum (the lanes moved in are
// multiplied by zero).
template <bool wide, int a, int b, int c, int d>
[[gnu::always_inline]] inline F8 eachHalf(F8 x) noexcept {
    if constexpr (wide) {
        return __builtin_shufflevector(x, x, a, b, c, d, a + 4, b + 4, c + 4, d + 4);
    } else {
        const auto h = halves<false>(x);
        return joined<false>(__builtin_shufflevector(h.lo, h.lo, a, b, c, d),
                             __builtin_shufflevector(h.hi, h.hi, a, b, c, d));
    }
}
// Eight vectors folded into one whose lane k combines the lanes of vector k: pairs of vectors interleaved
// and combined, then pairs of those, then the two halves, 21 steps where folding each vector on its own
// takes seven. The portable build folds each vector's halves, then quarters and eighths, as GCC would take
// the eight-lane shuffles apart anyway.
template <bool wide, typename Combine>
[[gnu::always_inline]] inline F8 acrossLanes(const std::array<F8, kLanes>& v, Combine combine) noexcept {
    if constexpr (wide) {
        auto pairs = [&](F8 a, F8 b) noexcept {
            return combine(__builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13),
                           __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15));
        };
        auto quads = [&](F8 a, F8 b) noexcept {
            return combine(__builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13),
                           __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15));
        };
        const F8 lo = quads(pairs(v[0], v[1]), pairs(v[2], v[3]));
        const F8 hi = quads(pairs(v[4], v[5]), pairs(v[6], v[7]));
        return combine(__builtin_shufflevector(lo, hi, 0, 1, 2, 3, 8, 9, 10, 11),
                       __builtin_shufflevector(lo, hi, 4, 5, 6, 7, 12, 13, 14, 15));
    } else {
        F8 out;
        for (int k = 0; k < kLanes; ++k) {
            const auto h = halves<false>(v[static_cast<size_t>(k)]);
            F4 t = combine(h.lo, h.hi);
            t = combine(t, __builtin_shufflevector(t, t, 2, 3, 0, 1));
            t = combine(t, __builtin_shufflevector(t, t, 1, 0, 3, 2));
            out[k] = t[0];
        }
        return out;
    }
}
template <bool wide>
[[gnu::always_inline]] inline F8 laneTotals(const std::array<F8, kLanes>& v) noexcept {
    return acrossLanes<wide>(v, [](auto a, auto b) noexcept { return a + b; });
}
// The lanes hold running maxima that a NaN sample never entered, so the order does not matter.
template <bool wide>
[[gnu::always_inline]] inline F8 laneMaxima(const std::array<F8, kLanes>& v) noexcept {
    return acrossLanes<wide>(v, [](auto a, auto b) noexcept { return b > a ? b : a; });
}

// a * b + c. The fused build rounds once where the portable build rounds twice; both stay within float
// rounding of each other. The file is built without contraction, so every value, this or written out,
// comes from the same operations in every lane and every pass.
// The AVX helpers are reached from templates built for any processor and inlined only into the fused
// block loop, whose target allows them: the loop is flattened, so no call that passes eight-lane vectors
// ever crosses from code built without AVX into them (the two sides pass such vectors differently). GCC
// accepts that; clang refuses any such call, and sanitizer builds do not flatten, so both take the
// portable forms there (two roundings, a generic broadcast), which stay within float rounding too.
// A lane's step on a pair row moved on to the row's second pair (see fusedOnPair), in unsigned arithmetic,
// which wraps.
constexpr uint32_t kStepUp = 0x7ffffffe;
[[gnu::always_inline]] inline I8 movedUp(I8 steps) noexcept {
    using U8 = uint32_t __attribute__((vector_size(32)));
    return (I8)((U8)steps + kStepUp);
}
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__clang__) && !defined(QN_KERNEL_UNFLATTENED)
#define QN_KERNEL_AVX_HELPERS 1
// Not forced inline, so that only the fused loop inlines them.
[[gnu::target("avx2,fma")]] inline F8 fusedMulAdd(F8 a, F8 b, F8 c) noexcept {
    return (F8)_mm256_fmadd_ps((__m256)a, (__m256)b, (__m256)c);
}
[[gnu::target("avx2,fma")]] inline F8 fusedBroadcast(float v) noexcept {
    return (F8)_mm256_broadcastss_ps(_mm_set_ss(v));
}
// Two pairs {a, a', b, b'} in both halves, then each lane's a or a' by its step (0 or 1) and its b or b'
// by the same step moved up by kStepUp (two more in the two bits the choice reads): one load for two
// choices within each half.
[[gnu::target("avx2,fma")]] inline void fusedPairs(const float* four, I8 steps, I8 stepsUp, F8& a,
                                                   F8& b) noexcept {
    const __m256 both = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(four));
    a = (F8)_mm256_permutevar_ps(both, (__m256i)steps);
    b = (F8)_mm256_permutevar_ps(both, (__m256i)stepsUp);
}
// Each lane's whole part, rounded toward zero as the conversion to an integer does, but without waiting
// on that conversion and the one back.
[[gnu::target("avx2,fma")]] inline F8 fusedTruncated(F8 v) noexcept {
    return (F8)_mm256_round_ps((__m256)v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}
// Every lane's step 0 or 1. A step s of 0 or 1 moved up by kStepUp is 0x7ffffffe + s, which has every bit
// of s; from 2 on it is 0x80000000 + (s - 2), whose low bits, smaller than s, miss one of them. So one test
// of the moved steps against the steps, and the moved steps serve the choices too.
[[gnu::target("avx2,fma")]] inline bool fusedOnPair(I8 steps) noexcept {
    return _mm256_testc_si256((__m256i)movedUp(steps), (__m256i)steps) != 0;
}
// Lane k in every lane: one shuffle across the halves.
template <int k>
[[gnu::target("avx2,fma")]] inline F8 fusedSpread(F8 v) noexcept {
    return (F8)_mm256_permutevar8x32_ps((__m256)v, _mm256_set1_epi32(k));
}
[[gnu::target("avx2,fma")]] inline I8 fusedBroadcastInt(int v) noexcept {
    return (I8)_mm256_set1_epi32(v);
}
[[gnu::target("avx2,fma")]] inline bool fusedAllZero(I8 v) noexcept {
    return _mm256_testz_si256((__m256i)v, (__m256i)v) != 0;
}
// The last lane in every lane, in two shuffles that need no vector of lane numbers.
[[gnu::target("avx2,fma")]] inline I8 fusedLastLane(I8 v) noexcept {
    return (I8)_mm256_permute4x64_epi64(_mm256_shuffle_epi32((__m256i)v, 0xff), 0xff);
}
// The larger of v and floor, floor where v is not a number (one instruction: the second operand wins a
// comparison with a NaN); the smaller likewise.
[[gnu::target("avx2,fma")]] inline F8 fusedAtLeast(F8 v, F8 floor) noexcept {
    return (F8)_mm256_max_ps((__m256)v, (__m256)floor);
}
[[gnu::target("avx2,fma")]] inline F8 fusedAtMost(F8 v, F8 ceiling) noexcept {
    return (F8)_mm256_min_ps((__m256)v, (__m256)ceiling);
}
[[gnu::target("avx2,fma")]] inline int fusedFirstLane(I8 v) noexcept {
    return _mm_cvtsi128_si32(_mm256_castsi256_si128((__m256i)v));
}
[[gnu::target("avx2,fma")]] inline bool fusedAllSet(I8 mask) noexcept {
    return _mm256_movemask_ps((__m256)mask) == 0xff;
}
#endif
// An integer in every lane, as broadcast below.
template <bool fused>
[[gnu::always_inline]] inline I8 broadcastInt(int v) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (fused) return fusedBroadcastInt(v);
#endif
    return v + I8{};
}
// Every lane of a mask set: in the fused build one instruction gathers the lanes' signs.
template <bool wide>
[[gnu::always_inline]] inline bool everyLane(I8 mask) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (wide) return fusedAllSet(mask);
#endif
    return allLanes<wide>(mask);
}
// Whether every lane of a equals the same lane of b: in the fused build one test of their difference.
template <bool wide>
[[gnu::always_inline]] inline bool sameLanes(I8 a, I8 b) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (wide) return fusedAllZero(a ^ b);
#endif
    return allLanes<wide>(equal<wide>(a, b));
}
// The last lane in every lane.
template <bool fused>
[[gnu::always_inline]] inline I8 lastLane(I8 v) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (fused) return fusedLastLane(v);
#endif
    return v[kLanes - 1] + I8{};
}
template <bool fused>
[[gnu::always_inline]] inline int firstLane(I8 v) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (fused) return fusedFirstLane(v);
#endif
    return v[0];
}
// v where a sample entered it (not skipped, and a number), none elsewhere; above: none is the smallest.
template <bool wide, bool above>
[[gnu::always_inline]] inline F8 entered(I8 skip, F8 v, F8 none) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (wide) return pick<wide>(skip, none, above ? fusedAtLeast(v, none) : fusedAtMost(v, none));
#endif
    const I8 taken = ~skip & (above ? below<wide>(none, v) : below<wide>(v, none));
    return pick<wide>(taken, v, none);
}
// A scalar in every lane. GCC builds a broadcast of a value just computed from a chain of inserts unless
// told; the fused build tells it.
template <bool fused>
[[gnu::always_inline]] inline F8 broadcast(float v) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (fused) return fusedBroadcast(v);
#endif
    return splat(v);
}

// Lane k in every lane.
template <bool fused, int k>
[[gnu::always_inline]] inline F8 spread(F8 v) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (fused) return fusedSpread<k>(v);
#endif
    return splat(v[k]);
}

template <bool wide>
[[gnu::always_inline]] inline F8 firstHalfTotal(F8 x) noexcept {
    if constexpr (wide) {
        return spread<wide, 3>(x);
    } else {
        const F4 lo = halves<false>(x).lo;
        const F4 t = __builtin_shufflevector(lo, lo, 3, 3, 3, 3);
        return joined<false>(t, t);
    }
}

template <bool fused>
[[gnu::always_inline]] inline F8 mulAdd(F8 a, F8 b, F8 c) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (fused) return fusedMulAdd(a, b, c);
#endif
    return a * b + c;
}
// The same in a scalar, rounding as the eight-lane form does in this build: the gain a group starts from
// must equal the last lane of the group before, whichever form worked it out.
template <bool fused>
[[gnu::always_inline]] inline float mulAdd(float a, float b, float c) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (fused) return __builtin_fmaf(a, b, c);
#endif
    return a * b + c;
}

// The cubic through entries k - 1 to k + 2, split into what depends only on the entries and the fraction
// that runs over them: y1 + f * h1 + f^2 * h2 + f^3 * h3 is Catmull-Rom through y0 to y3 (the h are half
// the usual terms, which halving leaves exact), and lo and hi are the two middle entries in order, between
// which the curve is clamped so it never overshoots.
template <typename T>
struct CubicTerms {
    T y1, h1, h2, h3, lo, hi;
};
// The rows take the bounds in scalars, the groups on more than two entries lane by lane, with the same
// comparisons.
template <bool wide, typename T>
[[gnu::always_inline]] inline CubicTerms<T> cubicTerms(T y0, T y1, T y2, T y3) noexcept {
    T lo, hi;
    if constexpr (std::is_same_v<T, float>) {
        lo = std::min(y1, y2);
        hi = std::max(y1, y2);
    } else {
        lo = smaller8<wide>(y1, y2);
        hi = larger8<wide>(y1, y2);
    }
    return {y1,
            0.5f * (y2 - y0),
            0.5f * (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3),
            0.5f * (3.0f * (y1 - y2) + y3 - y0),
            lo,
            hi};
}
// The cubic taken as (y1 + f * h1) + f^2 * (h2 + f * h3): its two halves and f^2 run side by side, one
// multiply-add shorter a wait than the nested form, and the block loop, which holds many groups at once
// waiting on their curves, gets through them that much sooner. Then the same result as std::clamp, lane
// by lane (a NaN stays as it is), as a minimum and then a maximum: a value below lo is below hi too, so
// the minimum leaves it as it was.
template <bool fused>
[[gnu::always_inline]] inline F8 cubicAt(const CubicTerms<F8>& t, F8 f) noexcept {
    const F8 v = mulAdd<fused>(f * f, mulAdd<fused>(f, t.h3, t.h2), mulAdd<fused>(f, t.h1, t.y1));
    return larger8<fused>(smaller8<fused>(v, t.hi), t.lo);
}

// A curve as the block loop reads it: the table with its wrap in place, and for each entry k the cubic's
// terms of entries k and k + 1 side by side ({y1, y1'}, {h1, h1'}, {h2, h2'}, {h3, h3'}, {lo, lo'},
// {hi, hi'}), so that a group of samples on one or two entries takes each term from one row with one
// in-register choice per lane. The last entry's row pairs it with the first.
struct alignas(64) PairRow {
    float v[16];
};
struct CurveLookup {
    PaddedTable padded;
    std::array<PairRow, kCurveTableSize> pairs;
};

void buildLookup(const float* table, CurveLookup& lookup) noexcept {
    padTable(table, lookup.padded);
    auto termsAt = [&](int k) noexcept {
        const float* w = lookup.padded.data() + (k & (kCurveTableSize - 1));
        return cubicTerms<false>(w[0], w[1], w[2], w[3]);
    };
    for (int k = 0; k < kCurveTableSize; ++k) {
        const CubicTerms<float> a = termsAt(k), b = termsAt(k + 1);
        lookup.pairs[static_cast<size_t>(k)] = {
            {a.y1, b.y1, a.h1, b.h1, a.h2, b.h2, a.h3, b.h3, a.lo, b.lo, a.hi, b.hi, 0.0f, 0.0f, 0.0f, 0.0f}};
    }
}

// A one-pole toward its target, (value - goal) * c + goal per sample, or first along a linear ramp. While
// the goal holds still, sample j of a run that started from `base` is goal + c^(j+1) * (base - goal):
// eight of them are one multiply-add from a table of powers, with no wait on the sample before. The run
// starts again from each group's last value, and from the value reached when the goal changes.
struct Smoother {
    float value = 1.0f;
    float base = 1.0f; // the value before the run's first sample
    float goal = 1.0f; // what the run heads for
    int start = 0;     // the run's first lane in the current group
    float ramp = 0.0f;
    float step = 0.0f;
    uint32_t rampLeft = 0;
    // Set by setParameter on any thread; the audio thread drops the running ramp at its next block.
    std::atomic<bool> cancelRamp{false};

    void settleAt(float v) noexcept {
        value = base = goal = v;
        start = 0;
        rampLeft = 0;
    }
};

// Powers c^1 to c^8 of a smoother's coefficient with seven zeros before them: the eight loaded from
// 7 - start are the powers of a run that started at lane `start` (zeros before it).
using SmootherPowers = std::array<float, 15>;
void fillPowers(float c, SmootherPowers& powers) noexcept {
    powers.fill(0.0f);
    double p = 1.0;
    for (int j = 0; j < kLanes; ++j) {
        p *= c;
        powers[static_cast<size_t>(7 + j)] = static_cast<float>(p);
    }
}

// A goal that changed starts a new run from the value reached, at lane `first` of the current group; a
// ramp runs on toward its own end.
inline void aimRun(Smoother& run, bool ramping, float target, int first) noexcept {
    if (!ramping && run.goal != target) {
        run.base = run.value;
        run.start = first;
    }
    run.goal = target;
}

// A smoother's running copy for one block, kept in registers by the loop.
struct LaneSmoother {
    Smoother* s;
    float value, base, goal;
    int start;
    float coeff;
    const float* powers;
    // Only a ramp's last step ends it, inside rampLanes.
    bool ramping = s->rampLeft != 0;

    // Back into the smoother at the block's end.
    [[gnu::always_inline]] void keep() noexcept {
        s->value = value;
        s->base = base;
        s->goal = goal;
        s->start = start;
    }
    // Lanes [from, to) of one group; the others are left undefined. mayRamp: false where the block loop
    // knows that no ramp runs.
    // whole: a whole group, whose run starts at its first lane (only a ramp's end or the block's first
    // lane starts one inside a group).
    template <bool fused, bool mayRamp = true, bool whole = false>
    [[gnu::always_inline]] F8 lanes(int from, int to) noexcept {
        if (mayRamp && ramping) {
            F8 out;
            rampLanes<fused>(from, to, out);
            ramping = s->rampLeft != 0;
            return out;
        }
        if constexpr (whole) start = 0;
        const float gap = base - goal;
        const F8 out =
            mulAdd<fused>(load8(powers + 7 - start), broadcast<fused>(gap), broadcast<fused>(goal));
        // The last lane again in a scalar, the same operation: the next group waits on this, not on taking
        // a lane out of the vector.
        value = mulAdd<fused>(powers[7 - start + to - 1], gap, goal);
        if (to == kLanes) endGroup<mayRamp>();
        return out;
    }
    // The next group runs on from this one's last value. A group that ran from its start and did not move
    // the value has stalled a few float steps short of the goal (the goal plus a correction below half a
    // step rounds back to where it was), where it would hang for good and the block loop would never see
    // the smoother settle: it takes the goal, which is at most a few hundred steps away (-89 dB of the
    // goal with the slowest smoothing). Only at a group's end, so that where blocks are cut changes nothing.
    template <bool mayRamp = true>
    [[gnu::always_inline]] void endGroup() noexcept {
        if (start == 0 && value == base && (!mayRamp || s->rampLeft == 0)) value = goal;
        base = value;
        start = 0;
    }
    // Along a ramp each goal waits on the sample before; rare (only a ramped parameter change).
    template <bool fused>
    [[gnu::noinline]] void rampLanes(int from, int to, F8& out) noexcept {
        out = splat(value);
        for (int j = from; j < to; ++j) {
            if (s->rampLeft != 0) {
                if (--s->rampLeft == 0) {
                    s->ramp = goal;
                } else {
                    s->ramp += s->step;
                }
                value = (value - s->ramp) * coeff + s->ramp;
                if (s->rampLeft == 0) {
                    base = value;
                    start = j + 1;
                }
            } else {
                // As the lanes of a group with no ramp, so that where blocks are cut changes nothing.
                value = mulAdd<fused>(powers[7 - start + j], base - goal, goal);
            }
            out[j] = value;
        }
        if (to == kLanes) endGroup();
    }
};

// One block's constants.
struct BlockSetup {
    const CurveLookup* curve;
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

// A block's buffers, as the loops over them hold them: in a copy of their own the compiler keeps them in
// registers, where it reads them from the block's set-up again and again.
struct Buffers {
    const float* left;
    const float* right;
    float* outLeft;
    // Without a right output, the left output and the left input: both stores then write the same
    // numbers, and the loop needs no test for the missing side.
    float* outRight;

    explicit Buffers(const BlockSetup& b) noexcept
        : left(b.left), right(b.outRight != nullptr ? b.right : b.left), outLeft(b.outLeft),
          outRight(b.outRight != nullptr ? b.outRight : b.outLeft) {}
};
// Eight frames from frame i on, times their factors. Both inputs are read before either store: the output
// may be the input, processed in place.
[[gnu::always_inline]] inline void scaleFrames(const Buffers& io, int i, F8 factor) noexcept {
    const F8 l = load8(io.left + i) * factor;
    const F8 r = load8(io.right + i) * factor;
    store8(io.outLeft + i, l);
    store8(io.outRight + i, r);
}

// The products the block loop takes from depth, mix, output and gate while they hold still. A raw gain is
// 1 - depth * (1 - curve), and the gain smoother takes (1 - c) of it: one multiply-add from the curve, whose
// product is depth times the gate's scale of the share (curveScale) and whose sum is the share less that.
// The factor is (dry + gain * wet) * output, one multiply-add too. Bypass leaves it at 1 exactly.
inline float curveScale(const BlockSetup& b, float gate) noexcept {
    return gate * b.velocityScale * (1.0f - b.gainCoeff);
}
struct HeldFactors {
    F8 shareOfCurve, shareAtSilence, dry, wet;

    template <bool fused>
    static HeldFactors of(const BlockSetup& b, float depth, float mix, float output, float gate) noexcept {
        const float ofCurve = depth * curveScale(b, gate);
        const float out = b.bypassed ? 1.0f : output;
        return {broadcast<fused>(ofCurve), broadcast<fused>((1.0f - b.gainCoeff) - ofCurve),
                broadcast<fused>((b.bypassed ? 1.0f : 1.0f - mix) * out),
                broadcast<fused>((b.bypassed ? 0.0f : mix) * out)};
    }
};

// A position moving by a fixed increment per sample, kept as where it was last set (or its increment
// changed) and how many samples ago: every sample's position is one multiply-add from the same numbers,
// however the blocks are cut, and no rounding piles up from sample to sample. A clock position stops at
// the next tick (limit).
struct PositionLine {
    double anchor = 0.0;
    double increment = 0.0;
    double limit = std::numeric_limits<double>::infinity();
    int64_t since = 0;

    void set(double position) noexcept {
        anchor = position;
        since = 0;
    }
    double at(int64_t offset) const noexcept {
        return anchor + static_cast<double>(since + offset) * increment;
    }
    double clampedAt(int64_t offset) const noexcept { return std::min(limit, at(offset)); }
    // A new increment or limit takes over from the position reached (a position just set stands as set,
    // even past the old limit: a song position moves the clock on); the free phase keeps its anchor
    // within one cycle.
    void follow(double newIncrement, double newLimit, bool wraps) noexcept {
        if (newIncrement == increment && newLimit == limit) return;
        if (since != 0) anchor = clampedAt(0);
        if (wraps && anchor >= 1.0) anchor -= floorFast(anchor);
        since = 0;
        increment = newIncrement;
        limit = newLimit;
    }
};

// Where a clock's line meets its tick within a block, as line offsets (samples from the block's start,
// counted as line.at counts them): the last whose position is still short of or on the tick, and the first
// on or past it. Found once a block from an estimate, with the very comparisons a lane's position would
// make, so each group tests two integers instead of two positions. The line's positions never fall
// along it (the clock's increment is positive), so everything between the two answers is decided too.
struct TickOffsets {
    int64_t lastBefore = 0;
    int64_t firstOn = 0;

    static TickOffsets of(const PositionLine& line, int frames) noexcept {
        // Offsets a block's groups can ask about lie within [lo, hi].
        const int64_t lo = -kLanes, hi = frames + kLanes;
        // A line that is not a number is never short of nor past its tick: every lane is placed alone.
        if (std::isnan(line.at(0))) return {lo - 1, hi + 1};
        const double guess = (line.limit - line.anchor) / line.increment - static_cast<double>(line.since);
        int64_t n = guess > static_cast<double>(lo)
                        ? (guess < static_cast<double>(hi) ? static_cast<int64_t>(guess) : hi)
                        : lo;
        while (n < hi && line.at(n + 1) <= line.limit)
            ++n;
        while (n >= lo && line.at(n) > line.limit)
            --n;
        TickOffsets t{n, n + 1};
        while (t.firstOn > lo && line.at(t.firstOn - 1) >= line.limit)
            --t.firstOn;
        return t;
    }
};

// The whole cycles and fraction of a position: a floor, so the work is the same however many cycles one
// sample advances (a tempo of 1e20 or a sample rate of 1e-45 crosses billions), and beyond 2^53, where no
// fraction is left to keep, the phase is simply 0. A fraction that rounds up to 1 (a position a hair below
// a cycle's start) belongs to the next cycle, and the hair below 0 that leaves is taken as 0; a position
// that is infinite or not a number plays the curve's start, so the output stays finite until a usable
// position comes.
inline double cycleFraction(double shifted) noexcept {
    double whole = floorFast(shifted);
    double fraction = shifted - whole;
    if (fraction >= 1.0) {
        whole += 1.0;
        fraction = shifted - whole;
    }
    return fraction < 1.0 && fraction >= 0.0 ? fraction : 0.0;
}

// A position in cycles as its cycle's fraction in units of 2^-64, the form in which the block loop walks
// its phases: sample n of a line is start + n * step with the wrap at each cycle's end built into the
// integer arithmetic, exact however large n grows, and one shift gives the table entry.
inline uint64_t cycleFixed(double cycles) noexcept {
    // The conversion is signed: 2^63 and one shift.
    return static_cast<uint64_t>(static_cast<int64_t>(cycleFraction(cycles) * 0x1p63)) << 1;
}

// The phase of a group's lanes: the table entry, the fraction within it, and whether every lane stands on
// the first lane's entry or the next (never when each lane was placed on its own).
struct GroupPhase {
    int first; // the first lane's entry
    I8 steps;  // each lane's entry is (first + steps) & (kCurveTableSize - 1)
    F8 fraction;
    bool onPair;
};
[[gnu::always_inline]] inline I8 entriesOf(const GroupPhase& phase) noexcept {
    return (phase.first + phase.steps) & (kCurveTableSize - 1);
}

// One block's taps. The input and output peaks of each side come from the trace: every sample passes
// through a column, and a column's largest l and -l are the largest |l|. Mid and side are taken as l + r
// and l - r, twice their true values: halved and quartered once per block, the figures are the same
// (powers of two scale without rounding).
constexpr float kNoSample = -std::numeric_limits<float>::infinity();
// The largest l, -l, r, -r, |out l| and |out r| of no sample at all.
constexpr F8 kNoColumn = {kNoSample, kNoSample, kNoSample, kNoSample, 0.0f, 0.0f, 0.0f, 0.0f};
struct Taps {
    F8 traced = kNoColumn; // lanes as kNoColumn, over the block's samples
    // |l + r| and |l - r| of the input, then of the output
    std::array<float, 4> midSidePeak{};
    // l^2, r^2, out l^2, out r^2, then (l + r)^2, (l - r)^2 of the input and of the output
    std::array<double, kLanes> sum{};
    bool monoOutput = false; // no right output: the output meters as left in both
};

// The running column's samples, lane by lane: the largest and smallest input of each side and the largest
// output magnitude of each side.
template <bool wide>
struct ColumnLanes {
    F8 maxL, minL, maxR, minR, outL, outR;

    [[gnu::always_inline]] void clear() noexcept {
        maxL = maxR = splat(kNoSample);
        minL = minR = splat(-kNoSample);
        outL = outR = F8{};
    }
    [[gnu::always_inline]] void take(F8 l, F8 r, F8 ol, F8 orr) noexcept {
        maxL = larger8<wide>(maxL, l);
        minL = smaller8<wide>(minL, l);
        maxR = larger8<wide>(maxR, r);
        minR = smaller8<wide>(minR, r);
        outL = larger8<wide>(outL, ol);
        outR = larger8<wide>(outR, orr);
    }
    // Only the lanes taken; the others leave the figures as they are.
    [[gnu::always_inline]] void takeSome(I8 taken, F8 l, F8 r, F8 ol, F8 orr) noexcept {
        maxL = larger8<wide>(maxL, pick<wide>(taken, l, maxL));
        minL = smaller8<wide>(minL, pick<wide>(taken, l, minL));
        maxR = larger8<wide>(maxR, pick<wide>(taken, r, maxR));
        minR = smaller8<wide>(minR, pick<wide>(taken, r, minR));
        outL = larger8<wide>(outL, pick<wide>(taken, ol, outL));
        outR = larger8<wide>(outR, pick<wide>(taken, orr, outR));
    }
    // The lanes not skipped, on empty lanes: the samples compared with the empty figures first, so that a
    // NaN sample never stands in a lane.
    [[gnu::always_inline]] void open(I8 skip, F8 l, F8 r, F8 ol, F8 orr) noexcept {
        const F8 none = splat(kNoSample), noneAbove = splat(-kNoSample), zero{};
        maxL = entered<wide, true>(skip, l, none);
        minL = entered<wide, false>(skip, l, noneAbove);
        maxR = entered<wide, true>(skip, r, none);
        minR = entered<wide, false>(skip, r, noneAbove);
        outL = entered<wide, true>(skip, ol, zero);
        outR = entered<wide, true>(skip, orr, zero);
    }
    // Lanes as kNoColumn.
    [[gnu::always_inline]] F8 folded() const noexcept {
        return laneMaxima<wide>({maxL, -minL, maxR, -minR, outL, outR, outL, outR});
    }
};

// A pass's sums of squares run in float lanes (at most 32 samples a lane, so the error stays at float
// rounding of the pass's sum) and are folded into the block's double sums at its end; widening every
// sample to double costs more than the rest of the taps together.
template <bool wide>
[[gnu::always_inline]] inline void addSums(Taps& taps, const std::array<F8, kLanes>& lanes) noexcept {
    const F8 t = laneTotals<wide>(lanes);
    for (int k = 0; k < kLanes; ++k)
        taps.sum[static_cast<size_t>(k)] += static_cast<double>(t[k]);
}

} // namespace

struct Kernel::Impl {
    std::array<std::atomic<float>, kParamCount> params;
    // Each parameter's range, at hand for the clamp in setParameter (the table is behind a call).
    std::array<float, kParamCount> lowest{}, highest{};
    // Relaxed everywhere: the audio thread reads it after taking its change bit, which carries the order.
    std::atomic<bool> bypass{false};
    std::atomic<double> sampleRate{kDefaultRate};
    double invRate = 1.0 / kDefaultRate;
    float smootherCoeff = 0.0f;
    SmootherPowers smootherPowers{};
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
        int span = -1;
        double invBeats = 1.0;
        struct Quotient {
            double key = std::numeric_limits<double>::quiet_NaN();
            double value = 0.0;
        } tempoIncrement, clockIncrement, phaseOffset;
        SmootherPowers gatePowers{};
        // The gain smoother's eight-lane steps (see prefixShares) and c^1 to c^8 for the gain the group
        // starts from.
        F8 gainStep1{}, gainStep2{}, gainStep4{}, gainPowers{};
    } cached;

    // What changed since the last block: a bit per parameter id, and the bypass and the custom curve. The
    // thread that stores a new value raises its bit right after it; the audio thread takes the bits at the
    // start of a block and works out again only the constants that depend on them, so a block in which
    // nothing changed reads no parameter at all.
    static constexpr std::uint32_t kBypassChanged = 1u << kParamCount;
    static constexpr std::uint32_t kCurveTableChanged = 1u << (kParamCount + 1);
    // The audio thread's own inputs to the phase and the gate: host tempo and play start, MIDI clock and
    // notes.
    static constexpr std::uint32_t kTimingChanged = 1u << (kParamCount + 2);
    static constexpr std::uint32_t kAllChanged = ~0u;
    static constexpr std::uint32_t bitOf(unsigned id) noexcept { return 1u << id; }
    std::atomic<std::uint32_t> changes{0};
    // Changes made by the audio thread itself (or by prepare and reset, while it stands still): a plain word.
    std::uint32_t localChanges = kAllChanged;
    // The constants of the block before, kept until an input changes; each block fills in only its
    // buffers and its length.
    BlockSetup setup{};
    PositionLine* setupLine = &hostLine;
    bool setupClocked = false;
    // The smoothers and the gate sat on their targets through the last block, and no target or ramp moved
    // since: a settled block leaves them as they are, so the next one is settled too.
    bool holding = false;
    // The same for mix, output and gate alone, worked out again when they moved or their inputs changed.
    bool othersHolding = false;

    // The factory shapes never change, so every kernel of the process reads one copy: less memory per
    // instance, and instances playing the same shape share its cache lines.
    using FactoryCurves = std::array<CurveLookup, kCurveShapeCount>;
    static const FactoryCurves& sharedFactoryCurves() noexcept {
        // Built in place by the first kernel, on the thread that constructs it (never the audio thread),
        // so that no thread's stack has to hold most of a megabyte.
        struct Built {
            FactoryCurves curves;
            Built() noexcept {
                for (int id = 0; id < kCurveShapeCount; ++id)
                    buildLookup(renderCurveTable(shapeCurve(id)).data(), curves[static_cast<size_t>(id)]);
            }
        };
        static const Built built;
        return built.curves;
    }
    const FactoryCurves& factoryCurves = sharedFactoryCurves();

    // Custom curve: a triple buffer. The writer owns one slot, the audio thread reads another, and the
    // third sits in the middle word with a fresh bit; each side swaps its own slot with the middle, so
    // neither ever touches the slot the other is using.
    std::array<CurveLookup, 3> customCurves;
    static constexpr int kFresh = 4;
    std::atomic<int> middleSlot{1};
    int writeSlot = 2; // one publisher at a time, so a plain word
    int readSlot = 0;  // audio thread only

    Smoother depth, mix, output;
    std::array<Smoother*, kParamCount> smoothers = [this] {
        std::array<Smoother*, kParamCount> table{};
        table[kParamDepth] = &depth;
        table[kParamMix] = &mix;
        table[kParamOutput] = &output;
        return table;
    }();
    // The note and clock modes' gate, a smoother of its own that opens toward 1 and closes toward 0.
    Smoother gate;
    // The gain smoother: the last gain, the gain before the current group, and the raw shares of the
    // group's lanes already played, so a block that starts inside a group finishes it as one.
    float gain = 1.0f;
    float groupGain = 1.0f;
    std::array<float, kLanes> pendingShares{};
    int groupLane = 0; // the next sample's lane in its group
    // The block loop without and with the taps: the fused build when the processor has it, chosen once at
    // construction, where asking the processor is allowed; tests may choose the baseline build.
    using BlockLoop = void (*)(Impl&, const float* const*, float* const*, int, int) noexcept;
    std::array<BlockLoop, 2> loops{};
    void chooseLoops(bool fused) noexcept;

    // Host transport (audio thread).
    bool wasRolling = false;
    bool hostTempoValid = false;
    double hostTempo = kDefaultTempo;
    PositionLine hostLine;
    double playStart = 0.0;
    PositionLine freeLine;

    // MIDI clock (audio thread).
    bool clockRunning = false;
    bool firstTick = false;
    bool clockSeen = false;
    int64_t tickCount = 0;
    PositionLine clockLine;
    double samplesSinceTick = 0.0;
    double averageInterval = 0.0;
    double clockTempo = kDefaultTempo;

    // MIDI notes (audio thread).
    uint8_t held[16][128] = {};
    int heldCount = 0;
    PositionLine noteLine;
    float lastVelocity = 1.0f;
    int lastNote = -1;

    // Taps: peaks raised by the audio thread and taken by the reader; levels, trace and status are
    // independent words a reader may see from different blocks.
    std::array<std::atomic<float>, 4> peaks{};
    std::array<std::atomic<float>, 4> levels{};
    KSTMidSideMeter inputMeter;
    KSTMidSideMeter outputMeter;
    // The smoothed mean squares behind levels and the two meters' levels, in one vector so that a block
    // smooths all eight at once: input and output of each side, then mid and side of input and output.
    F8 levelState{};
    // The peaks in the same order as levelState.
    std::array<std::atomic<float>*, kLanes> peakWords{&peaks[0],
                                                      &peaks[1],
                                                      &peaks[2],
                                                      &peaks[3],
                                                      &inputMeter.peakMid,
                                                      &inputMeter.peakSide,
                                                      &outputMeter.peakMid,
                                                      &outputMeter.peakSide};
    // Per column: the largest l, -l, r and -r (lanes 0-3 of kNoColumn), then the largest output magnitude.
    std::array<std::array<std::atomic<float>, kDisplayColumns>, 5> trace{};
    int column = -1;
    F8 columnMaxima = kNoColumn; // the running column's figures, lanes as kNoColumn
    std::atomic<float> statusGain{1.0f};
    // The last sample's place in cycles, of which readMeters takes the phase: the fraction is worked out
    // only when someone asks for it.
    std::atomic<double> statusPosition{0.0};
    static_assert(std::atomic<double>::is_always_lock_free);
    std::atomic<float> statusTempo{static_cast<float>(kDefaultTempo)};
    std::atomic<int32_t> statusHostTempoValid{0};
    std::atomic<int32_t> statusClockRunning{0};
    std::atomic<int32_t> statusNoteHeld{0};
    std::atomic<int32_t> statusLastNote{-1};
    // Blocks processed, counted up by the audio thread alone (a plain store, no read-modify-write on every
    // block); the reader takes the difference from the count it saw last.
    std::atomic<std::uint32_t> blocks{0};
    std::uint32_t blocksRead = 0; // main thread only

    // Taps on demand, in one word that the main thread changes and the audio thread reads once per block:
    // the watcher count (the low 32 bits), the switch, and the count of meter readings (from bit 40 up; it
    // only has to move, so a carry out of the word is lost harmlessly). A block that finds the word as
    // the block before found it knows that nothing of the three changed.
    std::atomic<std::uint64_t> tapRequests{0};
    static constexpr std::uint64_t kWatcherMask = 0xffffffffu;
    static constexpr std::uint64_t kOnDemand = 1ull << 32;
    static constexpr int kReadShift = 40;
    // Audio thread only: the word as last seen, and what it said.
    std::uint64_t seenRequests = 0;
    std::uint64_t seenReads = 0; // the read count when the switch was last seen on
    bool onDemand = false;
    bool watched = false;
    double framesSinceRead = 0.0; // audio thread only: counted while on demand
    bool tapsRan = true;          // audio thread only: the previous block measured

    // How often the phase was placed on its cycle: once per group, or once per sample where each lane is
    // placed on its own with a floor (audio thread; tests read it to bound the work per block).
    std::uint64_t cycleSearches = 0;

    // One pass's raw gains (as the shares the gain smoother takes of them), smoother values, gain factors
    // and trace columns (not yet wrapped, see wrapped), lane by lane from the first group's start (audio
    // thread).
    alignas(32) std::array<float, kChunk> rawShares{};
    alignas(32) std::array<float, kChunk> wetGains{};
    alignas(32) std::array<float, kChunk> outputGains{};
    alignas(32) std::array<float, kChunk> factors{};
    alignas(32) std::array<int32_t, kChunk> traceColumns{};

    Impl() noexcept {
        for (unsigned id = 0; id < params.size(); ++id) {
            // Relaxed: construction happens before any other thread sees the kernel.
            params[id].store(QNShaperParamInfoAt(id)->def, std::memory_order_relaxed);
            lowest[id] = paramMin(id);
            highest[id] = paramMax(id);
        }
        for (CurveLookup& curve : customCurves)
            curve = factoryCurves[1];
        chooseLoops(fusedAvailable());
    }

    float param(unsigned id) const noexcept {
        // Relaxed: a lone word; the audio thread reads it after taking its change bit with acquire.
        return params[id].load(std::memory_order_relaxed);
    }

    // What both ways of setting a parameter share: an unknown id or a value that is not a number is
    // ignored (false), any other is clamped to the parameter's range and stored, relaxed. The clamp is
    // std::clamp spelled out: GCC 12 kept its reference arguments in memory.
    bool storeParameter(unsigned id, float value) noexcept {
        if (id >= static_cast<unsigned>(kParamCount) || std::isnan(value)) return false;
        const float low = lowest[id], high = highest[id];
        params[id].store(value < low ? low : (high < value ? high : value), std::memory_order_relaxed);
        return true;
    }
    // Each parameter's smoother (null for the unsmoothed), looked up rather than switched on: automation
    // asks for it with every point. The id must be a parameter's.
    Smoother* smootherFor(unsigned id) noexcept { return smoothers[id]; }

    void resetRunningState() noexcept {
        for (unsigned id : {kParamDepth, kParamMix, kParamOutput}) {
            Smoother& s = *smootherFor(id);
            s.settleAt(smoothedTarget(id, param(id)));
            // Relaxed: the ramp is already gone, the flag only has to stop meaning anything.
            s.cancelRamp.store(false, std::memory_order_relaxed);
        }
        gain = 1.0f;
        groupGain = 1.0f;
        pendingShares.fill(0.0f);
        groupLane = 0;
        const int trigger = roundToInt(param(kParamTrigger));
        // The gated modes start closed, so nothing is shaped before a note or a running clock opens them.
        gate.settleAt((trigger == kTriggerMidiGate || trigger == kTriggerMidiClock) ? 0.0f : 1.0f);
        wasRolling = false;
        // The MIDI clock's position is the sender's, so it survives a reset.
        for (PositionLine* line : {&hostLine, &freeLine, &noteLine})
            line->set(0.0);
        playStart = 0.0;
        std::memset(held, 0, sizeof held);
        heldCount = 0;
        column = -1;
    }

    const CurveLookup* takeCustomCurve() noexcept {
        // Relaxed probe: the exchange below carries the ordering when there is something to take.
        if (middleSlot.load(std::memory_order_relaxed) & kFresh) {
            // Acquire-release: acquire sees the writer's copy into the slot; release hands our old slot
            // back only after we stopped reading it.
            readSlot = middleSlot.exchange(readSlot, std::memory_order_acq_rel) & 3;
        }
        return &customCurves[static_cast<size_t>(readSlot)];
    }

    // Whether this block runs the taps, and a fresh start for them when they come back on.
    bool takeTaps(int frames) noexcept {
        // Relaxed: one word that orders nothing else; a change is seen at most a block late.
        const std::uint64_t requests = tapRequests.load(std::memory_order_relaxed);
        if (requests != seenRequests) takeRequests(requests);
        if (!onDemand) return true;
        // Relaxed: written only by prepare.
        const bool recent = framesSinceRead < sampleRate.load(std::memory_order_relaxed);
        framesSinceRead += frames;
        return watched || recent;
    }
    void takeRequests(std::uint64_t requests) noexcept {
        seenRequests = requests;
        onDemand = (requests & kOnDemand) != 0;
        watched = (requests & kWatcherMask) != 0;
        // Readings count only while on demand: the switch turned on after readings starts a new second.
        if (onDemand && (requests >> kReadShift) != seenReads) {
            seenReads = requests >> kReadShift;
            framesSinceRead = 0.0;
        }
    }

    // The taps going off leave silence and an empty trace behind, not figures that grow stale: a reader
    // that comes back sees the meters rise from silence and the trace fill over one cycle.
    [[gnu::noinline]] void clearTaps() noexcept {
        // Relaxed everywhere: independent words, as in every other tap write.
        for (int s = 0; s < 4; ++s)
            levels[s].store(0.0f, std::memory_order_relaxed);
        for (std::atomic<float>* peak : peakWords)
            peak->store(0.0f, std::memory_order_relaxed);
        for (KSTMidSideMeter* m : {&inputMeter, &outputMeter}) {
            m->levelMid.store(0.0f, std::memory_order_relaxed);
            m->levelSide.store(0.0f, std::memory_order_relaxed);
        }
        levelState = F8{};
        // Empty columns, which show as silence.
        for (int row = 0; row < 5; ++row)
            for (std::atomic<float>& entry : trace[static_cast<size_t>(row)])
                entry.store(kNoColumn[row], std::memory_order_relaxed);
        column = -1;
    }

    void flushColumn(int index) noexcept { flushColumn(index, columnMaxima); }
    // Column index with figures m (lanes as kNoColumn), stored as they are: readDisplay, which runs
    // seldom, turns them into what a panel shows.
    [[gnu::always_inline]] void flushColumn(int index, F8 m) noexcept {
        // Relaxed: trace entries are independent words; a frame may mix columns of two blocks.
        trace[0][index].store(m[0], std::memory_order_relaxed);
        trace[1][index].store(m[1], std::memory_order_relaxed);
        trace[2][index].store(m[2], std::memory_order_relaxed);
        trace[3][index].store(m[3], std::memory_order_relaxed);
        trace[4][index].store(m[5] > m[4] ? m[5] : m[4], std::memory_order_relaxed);
    }

    // Leaves the running column, whose figures are m, for column k, which starts empty.
    [[gnu::always_inline]] void enterColumn(int k, F8 m) noexcept {
        const int from = column;
        if (from >= 0) {
            flushColumn(from, m);
            const int gap = (k - from) & kColumnMask;
            if (gap >= 2 && gap <= kMaxFilledGap) [[unlikely]] {
                columnMaxima = m;
                fillGap(gap);
            }
        }
        column = k;
        columnMaxima = kNoColumn;
    }
    // The columns a phase skipped after the running column, drawn with its figures; rare, so out of the
    // loop, where it would keep the figures on the stack.
    [[gnu::noinline]] void fillGap(int gap) noexcept {
        for (int g = 1; g < gap; ++g)
            flushColumn((column + g) & kColumnMask);
    }
    void enterColumn(int k) noexcept { enterColumn(k, columnMaxima); }
    // The running column closed with the figures folded from its lanes, for column k.
    template <bool wide>
    [[gnu::always_inline]] void closeColumn(F8 folded, int k, Taps& taps) noexcept {
        taps.traced = larger8<wide>(taps.traced, folded);
        enterColumn(k, larger8<wide>(columnMaxima, folded));
    }
    // Figures folded from lanes (as kNoColumn) into the running column and the block's peaks.
    template <bool wide>
    [[gnu::always_inline]] void takeFolded(F8 folded, Taps& taps) noexcept {
        columnMaxima = larger8<wide>(columnMaxima, folded);
        taps.traced = larger8<wide>(taps.traced, folded);
    }
    // One sample into the trace, outside the eight-sample steps.
    void traceSample(int k, float left, float right, float outLeft, float outRight, Taps& taps) noexcept {
        if (k != column) enterColumn(k);
        const float v[6] = {left, -left, right, -right, outLeft, outRight};
        for (int j = 0; j < 6; ++j) {
            // A NaN sample never wins.
            if (v[j] > columnMaxima[j]) columnMaxima[j] = v[j];
            if (v[j] > taps.traced[j]) taps.traced[j] = v[j];
        }
    }

    // The smoothing coefficients that follow the Smooth parameter, worked out again only when it changed.
    void followSmooth(float smooth, double rate) noexcept {
        if (smooth == cached.smooth) return;
        cached.smooth = smooth;
        const float c = smooth > 0.01f ? static_cast<float>(std::exp(-1.0 / (rate * smooth * 0.001))) : 0.0f;
        cached.gain = c;
        // The gate never opens or closes faster than 2 ms, which would click.
        cached.gate = static_cast<float>(std::exp(-1.0 / (std::max(smooth, 2.0f) * rate * 0.001)));
        fillPowers(cached.gate, cached.gatePowers);
        SmootherPowers p;
        fillPowers(c, p);
        cached.gainPowers = load8(p.data() + 7);
        for (int j = 0; j < kLanes; ++j) {
            const int inHalf = j & 3;
            cached.gainStep1[j] = inHalf >= 1 ? p[7] : 0.0f;
            cached.gainStep2[j] = inHalf >= 2 ? p[8] : 0.0f;
            cached.gainStep4[j] = j >= 4 ? p[static_cast<size_t>(7 + j - 4)] : 0.0f;
        }
    }

    // A group whose first lane sits at `phase64` (a cycle's fraction in units of 2^-64) and whose lanes
    // walk on by laneSteps table entries.
    template <bool fused>
    [[gnu::always_inline]] void walkPhase(uint64_t phase64, F8 laneSteps, float lastStep,
                                          GroupPhase& phase) noexcept;
    // Each lane placed on its own, into slowPhase; rare, so kept out of the loop.
    [[gnu::noinline]] void lanePhases(const BlockSetup& b, const PositionLine& line, int64_t offset, int from,
                                      int to) noexcept;
    GroupPhase slowPhase{};
    // The phase step per sample as the block loop walks it, worked out with the block's increment (audio
    // thread).
    struct LaneWalk {
        uint64_t fixed = 0;     // cycles per sample in the loop's fixed point
        F8 laneSteps{};         // each lane's steps in table entries from the group's first sample
        float lastStep = 0.0f;  // the last lane's, as a scalar
        bool lanesWalk = false; // small enough for the lanes to walk in float

        static LaneWalk of(double cyclesPerSample) noexcept {
            const double laneStep = cyclesPerSample * kCurveTableSize;
            return {cycleFixed(cyclesPerSample), kLaneIndex * static_cast<float>(laneStep),
                    static_cast<float>(kLanes - 1) * static_cast<float>(laneStep),
                    laneStep >= 0.0 && laneStep <= kMaxLaneStep};
        }
    } laneWalk;

    // What moves in a block: nothing (the smoothers stand on their targets), depth alone and without a
    // ramp (as automation moves it), or anything; the loop for each keeps only the work it needs.
    enum class Motion { held, depth, any };
    template <bool clocked, Motion motion, bool withTaps, bool fused>
    void run(const BlockSetup& b, PositionLine& line) noexcept;
    // The products the loop takes from the smoothers while they hold still, kept while they do (audio
    // thread).
    HeldFactors holdingFactors{};
    // changed: the inputs whose constants were worked out again, so a target may have moved.
    template <bool clocked, bool withTaps, bool fused>
    void runBlock(const BlockSetup& b, PositionLine& line, std::uint32_t changed) noexcept {
        // Mix, output and gate that held stay held through a block that changed depth alone, as
        // automation of depth does block after block.
        if ((changed & ~bitOf(kParamDepth)) != 0 || !othersHolding)
            othersHolding = mix.rampLeft == 0 && mix.value == b.mixTarget && output.rampLeft == 0 &&
                            output.value == b.outputTarget && gate.value == b.gateTarget;
        if (changed != 0 || !holding) {
            holding = othersHolding && depth.rampLeft == 0 && depth.value == b.depthTarget;
            if (holding)
                holdingFactors = HeldFactors::of<fused>(b, depth.value, mix.value, output.value, gate.value);
        }
        if (holding) {
            run<clocked, Motion::held, withTaps, fused>(b, line);
        } else if (othersHolding && depth.rampLeft == 0) {
            run<clocked, Motion::depth, withTaps, fused>(b, line);
        } else {
            run<clocked, Motion::any, withTaps, fused>(b, line);
        }
    }
    // Eight samples on more than two columns (a phase that moves fast or jumps), into lanes holding the
    // running column so far: the lanes folded, then one sample at a time.
    template <bool wide>
    [[gnu::always_inline]] void scatteredColumns(ColumnLanes<wide>& lanes, Taps& taps, const float* left,
                                                 const float* right, const float* factor,
                                                 const int32_t* columnAt) noexcept {
        takeFolded<wide>(lanes.folded(), taps);
        lanes.clear();
        for (int j = 0; j < kLanes; ++j) {
            const float l = left[j], r = right[j];
            traceSample(wrapped(columnAt[j]), l, r, std::fabs(l * factor[j]), std::fabs(r * factor[j]), taps);
        }
    }
    // One pass of the block loop with its taps.
    template <bool fused>
    void measuredPass(const BlockSetup& b, int begin, int end, const float* factor, const int32_t* columnAt,
                      Taps& taps) noexcept;
    template <bool withTaps, bool fused>
    void applyFactors(const BlockSetup& b, int begin, int end, const float* factor, const int32_t* columnAt,
                      Taps& taps) noexcept;
    void publishTaps(const Taps& taps, int frames) noexcept;
    void raisePeaks(const F8& peak, const F8& seen, const I8& rises) noexcept;

    static constexpr int kMaxSlice = 1 << 20;
    // Blocks longer than kMaxSlice, one slice at a time; kept apart so that the usual block's call costs
    // nothing beyond the call into the loop.
    [[gnu::noinline]] void processSlices(const float* const* in, float* const* out, int channels,
                                         int frames) noexcept;
    // The block's constants that depend on what changed.
    void takeChanges(std::uint32_t what) noexcept;
    // Those of the phase and the gate, whose inputs change seldom; kept out of the block loop.
    [[gnu::noinline]] void takeTiming() noexcept;

    template <bool withTaps, bool fused>
    void process(const float* const* in, float* const* out, int channels, int frames) noexcept;
};

namespace {

inline double shiftedPosition(const BlockSetup& b, double position) noexcept {
    return (position - b.origin) * b.invBeats + b.phaseOffset;
}

// Entry and fraction of a phase 0-1, as one lane holds them.
struct EntryFraction {
    int entry;
    float fraction;
};
inline EntryFraction entryOf(double phase) noexcept {
    const double p = phase * kCurveTableSize;
    const int k = static_cast<int>(p);
    return {k, static_cast<float>(p - k)};
}

// Each lane's a or a' and b or b' of a row's {a, a', b, b'}, by its step: 0 on the group's first entry, 1
// on the next.
template <bool fused>
[[gnu::always_inline]] inline void pairTerms(const float* four, I8 steps, I8 stepsUp, I8 onFirst, F8& a,
                                             F8& b) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (fused) return fusedPairs(four, steps, stepsUp, a, b);
#endif
    (void)steps;
    (void)stepsUp;
    a = pick<fused>(onFirst, splat(four[0]), splat(four[1]));
    b = pick<fused>(onFirst, splat(four[2]), splat(four[3]));
}

// The curve's value for each lane. Lanes on one entry or two neighbouring ones take their terms from the
// first entry's row; otherwise each lane reads its own four neighbours. Both compute the same operations
// on the same numbers, so a sample's value does not depend on which one ran.
template <bool fused>
[[gnu::always_inline]] inline F8 curveLanes(const CurveLookup& c, const GroupPhase& phase) noexcept {
    CubicTerms<F8> t;
    if (__builtin_expect(phase.onPair, 1)) {
        const float* row = c.pairs[static_cast<size_t>(phase.first)].v;
        const I8 onFirst = equal<fused>(phase.steps, I8{});
        const I8 stepsUp = movedUp(phase.steps);
        pairTerms<fused>(row, phase.steps, stepsUp, onFirst, t.y1, t.h1);
        pairTerms<fused>(row + 4, phase.steps, stepsUp, onFirst, t.h2, t.h3);
        pairTerms<fused>(row + 8, phase.steps, stepsUp, onFirst, t.lo, t.hi);
        return cubicAt<fused>(t, phase.fraction);
    }
    // The four neighbours of each lane sit side by side in the padded table: one load per lane, then a
    // transpose into one vector per neighbour.
    const I8 entry = entriesOf(phase);
    F4 w[kLanes];
    for (int j = 0; j < kLanes; ++j)
        std::memcpy(&w[j], c.padded.data() + entry[j], sizeof(F4));
    // A 4 x 4 transpose of each half's four loads: neighbour r of lanes 4 * half to 4 * half + 3.
    auto transposed = [&](int half, F4(&rows)[4]) noexcept {
        const F4 a = w[4 * half], b = w[4 * half + 1], cc = w[4 * half + 2], d = w[4 * half + 3];
        const F4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
        const F4 ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        const F4 cd0 = __builtin_shufflevector(cc, d, 0, 4, 1, 5);
        const F4 cd1 = __builtin_shufflevector(cc, d, 2, 6, 3, 7);
        rows[0] = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
        rows[1] = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
        rows[2] = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
        rows[3] = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
    };
    F4 lo[4], hi[4];
    transposed(0, lo);
    transposed(1, hi);
    t = cubicTerms<fused>(joined<fused>(lo[0], hi[0]), joined<fused>(lo[1], hi[1]),
                          joined<fused>(lo[2], hi[2]), joined<fused>(lo[3], hi[3]));
    return cubicAt<fused>(t, phase.fraction);
}

// The gain smoother over one group: g_j = c * g_(j-1) + (1 - c) * raw_j, taken as a prefix sum: two steps
// of lanes one and two apart within each half of the group (shuffles that stay within a half, which cost
// one cycle), then the first half's total carried into the second. Adding c^(j+1) times the gain the group
// starts from gives the gains; the group's last gain, the one the next group starts from, is that same
// multiply-add in a scalar, so the only wait from group to group is one scalar multiply-add. The eight
// steps of the plain recurrence would each wait on the one before them.
template <bool fused>
[[gnu::always_inline]] inline F8 prefixShares(F8 shares, const F8& step1, const F8& step2,
                                              const F8& step4) noexcept {
    F8 x = shares;
    x = mulAdd<fused>(step1, eachHalf<fused, 0, 0, 1, 2>(x), x);
    x = mulAdd<fused>(step2, eachHalf<fused, 0, 0, 0, 1>(x), x);
    return mulAdd<fused>(step4, firstHalfTotal<fused>(x), x);
}

} // namespace

// The lanes' whole steps as floats, from the lanes (r) or their conversion to integers (steps).
template <bool fused>
[[gnu::always_inline]] inline F8 wholeSteps(F8 r, I8 steps) noexcept {
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (fused) return fusedTruncated(r);
#endif
    (void)r;
    return __builtin_convertvector(steps, F8);
}

template <bool fused>
[[gnu::always_inline]] inline void Kernel::Impl::walkPhase(uint64_t phase64, F8 laneSteps, float lastStep,
                                                           GroupPhase& phase) noexcept {
    // The first lane's entry is the phase's top bits; the next 32 are its fraction, which float rounds
    // as it would the same fraction in double.
    phase.first = static_cast<int32_t>(phase64 >> (64 - kTableBits));
    // The fraction in steps of 2^-32; scaling it to 0-1 is exact, so it folds into the lanes' additions.
    const float first = static_cast<float>(static_cast<uint32_t>(phase64 >> (32 - kTableBits)));
    // The lanes walk on from the first in float: their fractions need no more than float's precision.
    const F8 r = mulAdd<fused>(broadcast<fused>(first), splat(0x1p-32f), laneSteps);
    const I8 steps = __builtin_convertvector(r, I8);
    phase.steps = steps;
    phase.fraction = r - wholeSteps<fused>(r, steps);
#if defined(QN_KERNEL_AVX_HELPERS)
    if constexpr (fused) {
        (void)lastStep;
        phase.onPair = fusedOnPair(steps);
        return;
    }
#endif
    // The last lane's steps, the same operations in a scalar: the lanes' steps never fall.
    phase.onPair = static_cast<unsigned>(static_cast<int>(mulAdd<fused>(first, 0x1p-32f, lastStep))) <= 1u;
}

void Kernel::Impl::lanePhases(const BlockSetup& b, const PositionLine& line, int64_t offset, int from,
                              int to) noexcept {
    GroupPhase& phase = slowPhase;
    phase = GroupPhase{};
    for (int j = 0; j < kLanes; ++j) {
        const double position = line.clampedAt(offset + j);
        const EntryFraction e = entryOf(cycleFraction(shiftedPosition(b, position)));
        // The mask only guards memory should a phase ever be broken.
        phase.steps[j] = e.entry & (kCurveTableSize - 1);
        phase.fraction[j] = e.fraction;
    }
    // One floor per lane of the block, where the block counts one for the group.
    cycleSearches += static_cast<std::uint64_t>(to - from - 1);
    phase.onPair = false;
}

template <bool clocked, Kernel::Impl::Motion motion, bool withTaps, bool fused>
void Kernel::Impl::run(const BlockSetup& b, PositionLine& line) noexcept {
    constexpr bool settled = motion == Motion::held;
    constexpr bool depthAlone = motion == Motion::depth;
    const int first = groupLane;
    const int lanes = first + b.frames;
    const CurveLookup& curve = *b.curve;
    LaneSmoother depthS{&depth,      depth.value,   depth.base,           depth.goal,
                        depth.start, b.smoothCoeff, smootherPowers.data()};
    LaneSmoother mixS{&mix, mix.value, mix.base, mix.goal, mix.start, b.smoothCoeff, smootherPowers.data()};
    LaneSmoother outputS{&output,      output.value,  output.base,          output.goal,
                         output.start, b.smoothCoeff, smootherPowers.data()};
    LaneSmoother gateS{
        &gate, gate.value, gate.base, gate.goal, gate.start, b.gateCoeff, cached.gatePowers.data()};
    // takeChanges has aimed each smoother whose target moved.
    const bool depthMoving = depthAlone || depth.rampLeft != 0 || depthS.value != b.depthTarget;
    const bool mixMoving = !depthAlone && (mix.rampLeft != 0 || mixS.value != b.mixTarget);
    const bool outputMoving = !depthAlone && (output.rampLeft != 0 || outputS.value != b.outputTarget);
    const bool gateMoving = !depthAlone && gateS.value != b.gateTarget;
    const bool factorMoving = mixMoving || outputMoving;
    // Settled smoothers and gate hold their values for the whole block: the same products, computed once
    // (and kept from block to block while they hold).
    const HeldFactors h =
        settled ? holdingFactors
                : HeldFactors::of<fused>(b, depthS.value, mixS.value, outputS.value, gateS.value);
    const F8 shareOfCurve = h.shareOfCurve, shareAtSilence = h.shareAtSilence;
    const F8 settledDry = h.dry, settledWet = h.wet;
    const float share = 1.0f - b.gainCoeff;
    // The smoothers that hold still, in every lane once for the block.
    const F8 depthHeld = broadcast<fused>(depthS.value);
    const F8 mixHeld = broadcast<fused>(mixS.value), outputHeld = broadcast<fused>(outputS.value);
    const F8 rawShare = broadcast<fused>(share), scaleHeld = broadcast<fused>(curveScale(b, gateS.value));
    const F8 velocityScale = broadcast<fused>(b.velocityScale);
    const F8 step1 = cached.gainStep1, step2 = cached.gainStep2, step4 = cached.gainStep4;
    const F8 powers = cached.gainPowers;
    // The gain the current group starts from.
    float start = groupGain;
    const float lastPower = powers[kLanes - 1];
    F8 pending = load8(pendingShares.data());
    float last = gain;

    const bool lanesWalk = laneWalk.lanesWalk;
    const F8 laneSteps = laneWalk.laneSteps;
    const float lastStep = laneWalk.lastStep;
    // Sample n of the line (n counted from where it was set) has the phase lineStart + n * lineStep.
    const uint64_t lineStart = cycleFixed(shiftedPosition(b, line.anchor));
    const uint64_t lineStep = laneWalk.fixed;
    [[maybe_unused]] const uint64_t tickPhase = clocked ? cycleFixed(shiftedPosition(b, b.clockLimit)) : 0;
    [[maybe_unused]] const TickOffsets ticks = clocked ? TickOffsets::of(line, b.frames) : TickOffsets{};

    // Group g's first lane, counted from where the line was set; lanes before that (the block's first
    // group right after a set) count back from it, wrapping as the phase does.
    auto phaseOfGroup = [&](int g) noexcept {
        return lineStart + static_cast<uint64_t>(line.since + (g - first)) * lineStep;
    };
    const uint64_t groupStep = lineStep * kLanes;

    // Each pass runs in two loops over its groups: the first places the lanes on the curve and works out
    // their raw gains, with no group waiting on another; the second runs the gain smoother, whose one wait
    // per group is then all that links them. Split this way the processor overlaps many groups of the
    // first loop, where one loop doing both would fill up with groups waiting on their curve.
    // Lanes [from, to) of a group belong to this block; whole groups (all but the first and last of a
    // block) take constant lane numbers so that nothing leaves the registers.
    // walking: the caller has found that the lanes walk (lanesWalk).
    auto rawGroup = [&]<bool whole, bool walking = false>(int g, int at, int from, int to,
                                                          uint64_t phase64) noexcept {
        const int64_t offset = g - first;
        // The curve and the entries the lanes stand on, read in each branch so that the usual one keeps
        // its phase in registers.
        F8 v;
        I8 laneColumns;
        // Places the group from its first lane's phase; true once it has.
        auto walk = [&](uint64_t firstLane, const F8& steps, float lastSteps) noexcept {
            GroupPhase phase;
            walkPhase<fused>(firstLane, steps, lastSteps, phase);
            v = curveLanes<fused>(curve, phase);
            if constexpr (withTaps) laneColumns = (phase.first + phase.steps) >> 1;
            return true;
        };
        bool placed = false;
        if (walking || __builtin_expect(lanesWalk, 1)) {
            if constexpr (clocked) {
                // Lanes past the tick stand on it; a group that reaches it midway places each lane.
                if (offset + kLanes - 1 <= ticks.lastBefore) {
                    placed = walk(phase64, laneSteps, lastStep);
                } else if (offset >= ticks.firstOn) {
                    placed = walk(tickPhase, F8{}, 0.0f);
                }
            } else {
                placed = walk(phase64, laneSteps, lastStep);
            }
        }
        if (!placed) {
            lanePhases(b, line, offset, from, to);
            v = curveLanes<fused>(curve, slowPhase);
            if constexpr (withTaps) laneColumns = slowPhase.steps >> 1;
        }
        if constexpr (settled) {
            store8(rawShares.data() + at, mulAdd<fused>(v, shareOfCurve, shareAtSilence));
        } else {
            const int lo = whole ? 0 : from, hi = whole ? kLanes : to;
            const F8 d = depthMoving ? depthS.template lanes<fused, !depthAlone, whole>(lo, hi) : depthHeld;
            // The same operations as the settled form's, so a sample's share does not depend on which ran.
            const F8 scale = gateMoving
                                 ? gateS.template lanes<fused, true, whole>(lo, hi) * velocityScale * rawShare
                                 : scaleHeld;
            const F8 ofCurve = d * scale;
            store8(rawShares.data() + at, mulAdd<fused>(v, ofCurve, rawShare - ofCurve));
            // The smoothers keep running while bypassed, so leaving bypass does not jump. While mix and
            // output hold still the factor takes the settled form, which comes to the same numbers.
            if (!depthAlone && factorMoving) {
                const F8 m = mixMoving ? mixS.template lanes<fused, true, whole>(lo, hi) : mixHeld;
                const F8 o = outputMoving ? outputS.template lanes<fused, true, whole>(lo, hi) : outputHeld;
                store8(wetGains.data() + at, b.bypassed ? settledWet : m);
                store8(outputGains.data() + at, b.bypassed ? splat(1.0f) : o);
            }
        }
        if constexpr (withTaps) store8(traceColumns.data() + at, laneColumns);
    };
    // Without taps a whole group's factors go straight onto its samples (`sample`, counted from the
    // block's start); with them, and for the block's partial groups, they wait in the scratch for the
    // loop over the buffers.
    const Buffers io(b);
    // Whole groups carry the gain they start from in eight equal lanes (startLanes), taken from `start`
    // before a run of them and given back after it.
    F8 startLanes{};
    const F8 lastPowers = splat(lastPower);
    auto wholeGains = [&](auto&& groups) noexcept {
        startLanes = broadcast<fused>(start);
        groups();
        start = startLanes[0];
    };
    auto gainGroup = [&]<bool whole>(int at, int from, int to, int sample) noexcept {
        F8 shares = load8(rawShares.data() + at);
        F8 gains;
        if constexpr (whole) {
            const F8 x = prefixShares<fused>(shares, step1, step2, step4);
            // The last lane's gain once more, in eight equal lanes: the next group's start then takes one
            // shuffle, where taking the lane out of the upper half takes two. Taken first, the lanes'
            // totals are free for the gains to overwrite.
            const F8 lastTotal = spread<fused, kLanes - 1>(x);
            const F8 from = startLanes;
            gains = mulAdd<fused>(powers, from, x);
            startLanes = mulAdd<fused>(lastPowers, from, lastTotal);
        } else {
            // Lanes before the block's first sample keep the shares they had in the block before.
            if (from > 0) shares = pick<fused>(below<fused>(kLaneNumber, from + I8{}), pending, shares);
            gains = mulAdd<fused>(powers, broadcast<fused>(start),
                                  prefixShares<fused>(shares, step1, step2, step4));
            last = gains[to - 1];
            if (to == kLanes) {
                start = last;
            } else {
                pending = shares;
            }
        }
        F8 factor;
        if (settled || !factorMoving) {
            factor = mulAdd<fused>(gains, settledWet, settledDry);
        } else {
            const F8 wet = load8(wetGains.data() + at);
            const F8 out = load8(outputGains.data() + at);
            factor = mulAdd<fused>(gains, wet * out, (1.0f - wet) * out);
        }
        if constexpr (whole && !withTaps) {
            scaleFrames(io, sample, factor);
        } else {
            store8(factors.data() + at, factor);
        }
    };

    Taps taps;
    const bool onGrid = first == 0 && (lanes & (kLanes - 1)) == 0;
    if (onGrid) {
        // The usual block: whole groups on the group grid. The same steps as the passes below, without
        // their first and last groups' bookkeeping.
        uint64_t phase64 = phaseOfGroup(0);
        auto pass = [&](int chunk, int chunkEnd) noexcept {
            // The phase's walk tested once a pass rather than once a group.
            if (__builtin_expect(lanesWalk, 1)) {
                for (int g = chunk; g < chunkEnd; g += kLanes, phase64 += groupStep)
                    rawGroup.template operator()<true, true>(g, g - chunk, 0, kLanes, phase64);
            } else {
                for (int g = chunk; g < chunkEnd; g += kLanes, phase64 += groupStep)
                    rawGroup.template operator()<true>(g, g - chunk, 0, kLanes, phase64);
            }
            wholeGains([&] {
                for (int g = chunk; g < chunkEnd; g += kLanes)
                    gainGroup.template operator()<true>(g - chunk, 0, kLanes, g);
            });
            // With the taps the factors wait in the scratch for the taps' loop over the buffers.
            if constexpr (withTaps)
                applyFactors<withTaps, fused>(b, chunk, chunkEnd, factors.data(), traceColumns.data(), taps);
        };
        // A block of one pass, the usual, without the loop over passes.
        if (lanes <= kChunk) {
            pass(0, lanes);
        } else {
            for (int chunk = 0; chunk < lanes; chunk += kChunk)
                pass(chunk, std::min(lanes, chunk + kChunk));
        }
        last = start;
    }
    for (int chunk = 0; !onGrid && chunk < lanes; chunk += kChunk) {
        const int chunkEnd = std::min(lanes, chunk + kChunk);
        // The block's first group when the block starts inside it, its last when it ends inside it.
        const int headTo = chunk == 0 && first > 0 ? std::min(lanes, kLanes) : 0;
        const int wholeFrom = headTo > 0 ? kLanes : chunk;
        const int wholeTo = wholeFrom + std::max(0, (chunkEnd - wholeFrom) / kLanes * kLanes);
        if (headTo > 0) rawGroup.template operator()<false>(0, 0, first, headTo, phaseOfGroup(0));
        // Whole groups step on by eight samples' phase, exact as the integer arithmetic is.
        uint64_t phase64 = phaseOfGroup(wholeFrom);
        for (int g = wholeFrom; g < wholeTo; g += kLanes, phase64 += groupStep)
            rawGroup.template operator()<true>(g, g - chunk, 0, kLanes, phase64);
        if (wholeTo < chunkEnd)
            rawGroup.template operator()<false>(wholeTo, wholeTo - chunk, 0, chunkEnd - wholeTo,
                                                phaseOfGroup(wholeTo));

        if (headTo > 0) gainGroup.template operator()<false>(0, first, headTo, 0);
        wholeGains([&] {
            for (int g = wholeFrom; g < wholeTo; g += kLanes)
                gainGroup.template operator()<true>(g - chunk, 0, kLanes, g - first);
        });
        if (wholeTo > wholeFrom) last = start;
        if (wholeTo < chunkEnd)
            gainGroup.template operator()<false>(wholeTo - chunk, 0, chunkEnd - wholeTo, 0);

        // Samples [begin, end) of the block, whose factors wait at `scratch`.
        auto apply = [&](int begin, int end) noexcept {
            const int scratch = begin + first - chunk;
            applyFactors<withTaps, fused>(b, begin, end, factors.data() + scratch,
                                          traceColumns.data() + scratch, taps);
        };
        if constexpr (withTaps) {
            apply(std::max(chunk - first, 0), chunkEnd - first);
        } else {
            if (headTo > 0) apply(0, headTo - first);
            if (wholeTo < chunkEnd) apply(wholeTo - first, chunkEnd - first);
        }
    }

    if constexpr (depthAlone) {
        depthS.keep();
    } else if constexpr (!settled) {
        depthS.keep();
        mixS.keep();
        outputS.keep();
        gateS.keep();
    }
    // One placing per group (the line's floor is taken once a block, the groups step on from it): the
    // block's groups from its first lane's group to its last.
    cycleSearches += static_cast<unsigned>(lanes + kLanes - 1) / kLanes;
    gain = last;
    groupGain = start;
    store8(pendingShares.data(), pending);
    groupLane = lanes & (kLanes - 1);
    if constexpr (withTaps) publishTaps(taps, b.frames);
}

namespace {
// Kernel::Impl::scatteredColumns out of line: built for the processor of the loop that calls it, and reached
// by reference only, so no eight-lane value crosses the call.
[[gnu::noinline]] void scatteredPortable(Kernel::Impl& k, ColumnLanes<false>& lanes, Taps& taps,
                                         const float* left, const float* right, const float* factor,
                                         const int32_t* columnAt) noexcept {
    k.scatteredColumns<false>(lanes, taps, left, right, factor, columnAt);
}
#if defined(__x86_64__) || defined(__i386__)
[[gnu::noinline, gnu::target("avx2,fma")]] void scatteredFused(Kernel::Impl& k, ColumnLanes<true>& lanes,
                                                               Taps& taps, const float* left,
                                                               const float* right, const float* factor,
                                                               const int32_t* columnAt) noexcept {
    k.scatteredColumns<true>(lanes, taps, left, right, factor, columnAt);
}
#endif
template <bool fused>
[[gnu::always_inline]] inline void scatteredOutOfLine(Kernel::Impl& k, ColumnLanes<fused>& lanes, Taps& taps,
                                                      const float* left, const float* right,
                                                      const float* factor, const int32_t* columnAt) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (fused) {
        scatteredFused(k, lanes, taps, left, right, factor, columnAt);
        return;
    }
#endif
    if constexpr (!fused) scatteredPortable(k, lanes, taps, left, right, factor, columnAt);
}
} // namespace

template <bool fused>
[[gnu::always_inline]] inline void Kernel::Impl::measuredPass(const BlockSetup& b, int begin, int end,
                                                              const float* factor, const int32_t* columnAt,
                                                              Taps& taps) noexcept {
    const float* const inL = b.left + begin;
    const float* const inR = b.right + begin;
    float* const outL = b.outLeft + begin;
    float* const outR = b.outRight != nullptr ? b.outRight + begin : nullptr;
    const int n = end - begin;
    // n is never negative: the mask takes the remainder without a signed division.
    const int whole = n & ~(kLanes - 1);

    // The input's side of the taps and the trace first, before the output may overwrite the input in
    // place. |l * f| is the output's magnitude, as the output loop below computes it.
    taps.monoOutput = outR == nullptr;
    F8 sumL{}, sumR{}, sumOutL{}, sumOutR{};
    ColumnLanes<fused> lanes;
    lanes.clear();
    // The running column as the last group in it reached it, not yet wrapped.
    I8 running = broadcastInt<fused>(column);
    auto group = [&](int i) noexcept {
        const F8 l = load8(inL + i), r = load8(inR + i), f = load8(factor + i);
        const F8 ol = abs8(l * f), orr = abs8(r * f);
        sumL = mulAdd<fused>(l, l, sumL);
        sumR = mulAdd<fused>(r, r, sumR);
        const I8 reached = load8(columnAt + i);
        if (sameLanes<fused>(reached, running)) [[likely]] {
            lanes.take(l, r, ol, orr);
            return;
        }
        // Within a group no two lanes reach one column from both sides of the table's end, so the lanes
        // compare as reached; a group that comes back from past the end to the running column takes the
        // way out of the loop.
        const I8 same = equal<fused>(reached, running);
        running = lastLane<fused>(reached);
        const int next = wrapped(firstLane<fused>(running));
        if (next != column && everyLane<fused>(same | equal<fused>(reached, running))) [[likely]] {
            // The phase moved on to one new column within these samples (the usual change): the lanes
            // of the running column close it, the others open the new one.
            lanes.takeSome(same, l, r, ol, orr);
            closeColumn<fused>(lanes.folded(), next, taps);
            lanes.open(same, l, r, ol, orr);
        } else {
            // Out of the loop, so that it keeps its figures in registers rather than its samples on
            // the stack.
            ColumnLanes<fused> held = lanes;
            scatteredOutOfLine<fused>(*this, held, taps, inL + i, inR + i, factor + i, columnAt + i);
            lanes = held;
        }
    };
    // Two groups a step: half the loop's own work.
    int i = 0;
    for (; i + 2 * kLanes <= whole; i += 2 * kLanes) {
        group(i);
        group(i + kLanes);
    }
    if (i < whole) group(i);
    takeFolded<fused>(lanes.folded(), taps);
    for (int i = whole; i < n; ++i) {
        const float l = inL[i], r = inR[i];
        const float ol = std::fabs(l * factor[i]), orr = std::fabs(r * factor[i]);
        taps.sum[0] += static_cast<double>(l) * l;
        taps.sum[1] += static_cast<double>(r) * r;
        taps.sum[2] += static_cast<double>(ol) * ol;
        taps.sum[3] += static_cast<double>(orr) * orr;
        traceSample(wrapped(columnAt[i]), l, r, ol, orr, taps);
    }

    // The output, with the mid and side of input and output. The factors are never negative (mixes
    // of gains from 0 to 1, times the output gain), so the output's mid and side magnitudes are the
    // input's times the factor, within float rounding. One buffer for both outputs holds only the
    // right channel afterwards; a missing right output meters as mono (see publishTaps).
    F8 peakMid{}, peakSide{}, peakOutMid{}, peakOutSide{};
    F8 sumMid{}, sumSide{}, sumOutMid{}, sumOutSide{};
    // Two groups a step: half the loop's own work (the registers hold both).
    auto outputs = [&]<bool stereo>() noexcept {
#pragma GCC unroll 2
        for (int i = 0; i < whole; i += kLanes) {
            const F8 l = load8(inL + i), r = load8(inR + i), f = load8(factor + i);
            const F8 ol = l * f;
            const F8 orr = r * f;
            store8(outL + i, ol);
            if constexpr (stereo) store8(outR + i, orr);
            sumOutL = mulAdd<fused>(ol, ol, sumOutL);
            if constexpr (stereo) sumOutR = mulAdd<fused>(orr, orr, sumOutR);
            const F8 mid = l + r, side = l - r;
            const F8 midMagnitude = abs8(mid), sideMagnitude = abs8(side);
            peakMid = larger8<fused>(peakMid, midMagnitude);
            peakSide = larger8<fused>(peakSide, sideMagnitude);
            sumMid = mulAdd<fused>(mid, mid, sumMid);
            sumSide = mulAdd<fused>(side, side, sumSide);
            if constexpr (stereo) {
                const F8 outMid = midMagnitude * f, outSide = sideMagnitude * f;
                peakOutMid = larger8<fused>(peakOutMid, outMid);
                peakOutSide = larger8<fused>(peakOutSide, outSide);
                sumOutMid = mulAdd<fused>(outMid, outMid, sumOutMid);
                sumOutSide = mulAdd<fused>(outSide, outSide, sumOutSide);
            }
        }
    };
    if (outR != nullptr) {
        outputs.template operator()<true>();
    } else {
        outputs.template operator()<false>();
    }
    for (int i = whole; i < n; ++i) {
        const float l = inL[i], r = inR[i], f = factor[i];
        const float ol = l * f;
        const float orr = r * f;
        outL[i] = ol;
        if (outR != nullptr) outR[i] = orr;
        const float mid = std::fabs(l + r), side = std::fabs(l - r);
        const float outMid = mid * f, outSide = side * f;
        const float magnitudes[4] = {mid, side, outMid, outSide};
        for (int k = 0; k < 4; ++k) {
            // A NaN sample never wins.
            if (magnitudes[k] > taps.midSidePeak[static_cast<size_t>(k)])
                taps.midSidePeak[static_cast<size_t>(k)] = magnitudes[k];
            taps.sum[static_cast<size_t>(4 + k)] += static_cast<double>(magnitudes[k]) * magnitudes[k];
        }
    }
    addSums<fused>(taps, {sumL, sumR, sumOutL, sumOutR, sumMid, sumSide, sumOutMid, sumOutSide});
    const F8 peaks = laneMaxima<fused>(
        {peakMid, peakSide, peakOutMid, peakOutSide, peakMid, peakSide, peakOutMid, peakOutSide});
    for (int k = 0; k < 4; ++k) {
        if (peaks[k] > taps.midSidePeak[static_cast<size_t>(k)])
            taps.midSidePeak[static_cast<size_t>(k)] = peaks[k];
    }
}

namespace {
// Kernel::Impl::measuredPass out of the flattened block loop: the compilers keep the pass's running
// figures in registers when its loops stand in a function of their own. Reached by reference only, so no
// eight-lane value crosses the call.
[[gnu::noinline]] QN_KERNEL_FLATTEN void measuredPassPortable(Kernel::Impl& k, const BlockSetup& b, int begin,
                                                              int end, const float* factor,
                                                              const int32_t* columnAt, Taps& taps) noexcept {
    k.measuredPass<false>(b, begin, end, factor, columnAt, taps);
}
#if defined(__x86_64__) || defined(__i386__)
[[gnu::noinline, gnu::target("avx2,fma")]] QN_KERNEL_FLATTEN void
measuredPassFused(Kernel::Impl& k, const BlockSetup& b, int begin, int end, const float* factor,
                  const int32_t* columnAt, Taps& taps) noexcept {
    k.measuredPass<true>(b, begin, end, factor, columnAt, taps);
}
#endif
} // namespace

template <bool withTaps, bool fused>
void Kernel::Impl::applyFactors(const BlockSetup& b, int begin, int end, const float* factor,
                                const int32_t* columnAt, Taps& taps) noexcept {
    const float* const inL = b.left + begin;
    const float* const inR = b.right + begin;
    float* const outL = b.outLeft + begin;
    float* const outR = b.outRight != nullptr ? b.outRight + begin : nullptr;
    const int n = end - begin;
    const int whole = n - n % kLanes;

    if constexpr (!withTaps) {
        const Buffers io(b);
        for (int i = 0; i < whole; i += kLanes)
            scaleFrames(io, begin + i, load8(factor + i));
        for (int i = whole; i < n; ++i) {
            const float ol = inL[i] * factor[i];
            const float orr = inR[i] * factor[i];
            outL[i] = ol;
            if (outR != nullptr) outR[i] = orr;
        }
    } else {
#if defined(__x86_64__) || defined(__i386__)
        if constexpr (fused) {
            measuredPassFused(*this, b, begin, end, factor, columnAt, taps);
            return;
        }
#endif
        if constexpr (!fused) measuredPassPortable(*this, b, begin, end, factor, columnAt, taps);
    }
}

namespace {
// The block loop with everything it calls inlined into one function, so its eight-lane values stay in
// registers: once for any processor, and once more for processors with AVX2 and FMA, where the lanes run as
// single instructions.
QN_KERNEL_FLATTEN void processPortable(Kernel::Impl& k, const float* const* in, float* const* out,
                                       int channels, int frames) noexcept {
    k.process<true, false>(in, out, channels, frames);
}
QN_KERNEL_FLATTEN void processPortableWithoutTaps(Kernel::Impl& k, const float* const* in, float* const* out,
                                                  int channels, int frames) noexcept {
    k.process<false, false>(in, out, channels, frames);
}
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2,fma")]] QN_KERNEL_FLATTEN void
processFused(Kernel::Impl& k, const float* const* in, float* const* out, int channels, int frames) noexcept {
    k.process<true, true>(in, out, channels, frames);
}
[[gnu::target("avx2,fma")]] QN_KERNEL_FLATTEN void processFusedWithoutTaps(Kernel::Impl& k,
                                                                           const float* const* in,
                                                                           float* const* out, int channels,
                                                                           int frames) noexcept {
    k.process<false, true>(in, out, channels, frames);
}
#endif
} // namespace

void Kernel::Impl::chooseLoops(bool fused) noexcept {
    loops = {processPortableWithoutTaps, processPortable};
#if defined(__x86_64__) || defined(__i386__)
    if (fused) loops = {processFusedWithoutTaps, processFused};
#else
    (void)fused;
#endif
}

void Kernel::Impl::publishTaps(const Taps& taps, int frames) noexcept {
    using D4 = double __attribute__((vector_size(32)));
    const F8& t = taps.traced;
    const bool mono = taps.monoOutput;
    const std::array<double, kLanes>& sum = taps.sum;
    const std::array<float, 4>& midSide = taps.midSidePeak;
    // The eight figures in levelState's order. The largest l and -l of a side are its largest magnitude;
    // mid and side were measured twice over: halved, and their squares quartered (powers of two, exact).
    // The mid of a left output in both sides is the left output; its side is silence.
    const F8 peak = {t[1] > t[0] ? t[1] : t[0],
                     t[3] > t[2] ? t[3] : t[2],
                     t[4],
                     mono ? t[4] : t[5],
                     0.5f * midSide[0],
                     0.5f * midSide[1],
                     mono ? t[4] : 0.5f * midSide[2],
                     mono ? 0.0f : 0.5f * midSide[3]};
    const D4 sides = {sum[0], sum[1], sum[2], mono ? sum[2] : sum[3]};
    const D4 midsAndSides = {0.25 * sum[4], 0.25 * sum[5], mono ? sum[2] : 0.25 * sum[6],
                             mono ? 0.0 : 0.25 * sum[7]};

    // Relaxed: independent words; the compare-and-swap below alone keeps a concurrent exchange from
    // swallowing a larger value.
    F8 seen;
    for (int k = 0; k < kLanes; ++k)
        seen[k] = peakWords[static_cast<size_t>(k)]->load(std::memory_order_relaxed);
    // Non-finite and negative figures never raise a peak (a NaN fails every comparison).
    const I8 rises = (peak >= 0.0f) & (peak <= std::numeric_limits<float>::max()) & (peak > seen);
    const I4 anyRise =
        __builtin_shufflevector(rises, rises, 0, 1, 2, 3) | __builtin_shufflevector(rises, rises, 4, 5, 6, 7);
    std::uint64_t riseWords[2];
    std::memcpy(riseWords, &anyRise, sizeof riseWords);
    if ((riseWords[0] | riseWords[1]) != 0) [[unlikely]]
        raisePeaks(peak, seen, rises);

    // Relaxed: the rate is written only by prepare.
    const double rate = sampleRate.load(std::memory_order_relaxed);
    if (frames != cached.frames) {
        cached.frames = frames;
        // The mid/side meters smooth with the same 0.3 s coefficient: -frames / (0.3 * rate) is this
        // quotient exactly.
        cached.level = static_cast<float>(1.0 - std::exp(frames / (-0.3 * rate)));
    }
    const float a = cached.level;
    const double n = frames;
    const D4 lowMeans = sides / n, highMeans = midsAndSides / n;
    // A block with a NaN or infinite sample would otherwise hold a level there for good.
    constexpr double kLargest = std::numeric_limits<double>::max();
    const auto lowFinite = (lowMeans >= -kLargest) & (lowMeans <= kLargest);
    const auto highFinite = (highMeans >= -kLargest) & (highMeans <= kLargest);
    const I8 finite =
        __builtin_shufflevector(__builtin_convertvector(lowFinite, I4),
                                __builtin_convertvector(highFinite, I4), 0, 1, 2, 3, 4, 5, 6, 7);
    const F8 means = __builtin_shufflevector(__builtin_convertvector(lowMeans, F4),
                                             __builtin_convertvector(highMeans, F4), 0, 1, 2, 3, 4, 5, 6, 7);
    const F8 state = levelState;
    const F8 next = state + (means - state) * a;
    levelState = finite != 0 ? next : state;
    // Relaxed: levels are independent words; a reader may see one block's mid with another's side.
    for (int s = 0; s < 4; ++s)
        levels[s].store(levelState[s], std::memory_order_relaxed);
    inputMeter.levelMid.store(levelState[4], std::memory_order_relaxed);
    inputMeter.levelSide.store(levelState[5], std::memory_order_relaxed);
    outputMeter.levelMid.store(levelState[6], std::memory_order_relaxed);
    outputMeter.levelSide.store(levelState[7], std::memory_order_relaxed);
}

// Rare once the peaks stand high: out of the block loop, reached by reference so that no eight-lane value
// crosses the call.
[[gnu::noinline]] void Kernel::Impl::raisePeaks(const F8& peak, const F8& seen, const I8& rises) noexcept {
    for (int k = 0; k < kLanes; ++k)
        if (rises[k] != 0) raisePeakAbove(*peakWords[static_cast<size_t>(k)], peak[k], seen[k]);
}

void Kernel::Impl::takeChanges(std::uint32_t what) noexcept {
    auto takeCancel = [](Smoother& s) noexcept {
        // Relaxed: the flag carries no data, and the change bit that brought us here was taken with
        // acquire after setParameter raised it. A plain store, not a read-modify-write: a cancel raised
        // between the load and the store meant to stop the ramp stopped here, and ramps start only on
        // this thread, so no later ramp is left running.
        if (s.cancelRamp.load(std::memory_order_relaxed)) {
            s.cancelRamp.store(false, std::memory_order_relaxed);
            s.rampLeft = 0;
        }
    };
    // A smoother is aimed where its target moves: the run toward a new goal starts at the block's first
    // lane. Every other goal is its target already.
    auto aim = [this](Smoother& s, float target) noexcept { aimRun(s, s.rampLeft != 0, target, groupLane); };
    if (what & bitOf(kParamDepth)) {
        takeCancel(depth);
        setup.depthTarget = smoothedTarget(kParamDepth, param(kParamDepth));
        aim(depth, setup.depthTarget);
        // Automation of depth changes it alone, block after block.
        if (what == bitOf(kParamDepth)) return;
    }
    if (what & bitOf(kParamMix)) {
        takeCancel(mix);
        setup.mixTarget = smoothedTarget(kParamMix, param(kParamMix));
        aim(mix, setup.mixTarget);
    }
    if (what & bitOf(kParamOutput)) {
        takeCancel(output);
        const float outputDb = param(kParamOutput);
        if (!(outputDb == cached.outputDb)) {
            cached.outputDb = outputDb;
            cached.outputGain = smoothedTarget(kParamOutput, outputDb);
        }
        setup.outputTarget = cached.outputGain;
        aim(output, setup.outputTarget);
    }
    if (what & bitOf(kParamSmooth)) {
        // Relaxed: written only by prepare.
        followSmooth(param(kParamSmooth), sampleRate.load(std::memory_order_relaxed));
        setup.smoothCoeff = smootherCoeff;
        setup.gainCoeff = cached.gain;
        setup.gateCoeff = cached.gate;
    }
    if (what & (bitOf(kParamCurve) | kCurveTableChanged)) {
        const CurveLookup* custom = takeCustomCurve();
        const int curve = roundToInt(param(kParamCurve));
        setup.curve = (curve >= 1 && curve <= 11) ? &factoryCurves[static_cast<size_t>(curve)] : custom;
    }
    // Relaxed: the bit was taken with acquire after setBypass raised it.
    if (what & kBypassChanged) setup.bypassed = bypass.load(std::memory_order_relaxed);
    constexpr std::uint32_t kTimingInputs = bitOf(kParamSpan) | bitOf(kParamTrigger) | bitOf(kParamRate) |
                                            bitOf(kParamPhase) | bitOf(kParamVelocity) | kTimingChanged;
    if (what & kTimingInputs) {
        takeTiming();
        aim(gate, setup.gateTarget);
    }
}

void Kernel::Impl::takeTiming() noexcept {
    BlockSetup& b = setup;
    const int trigger = roundToInt(param(kParamTrigger));
    const int span = roundToInt(param(kParamSpan));
    if (span != cached.span) {
        cached.span = span;
        cached.invBeats = 1.0 / QNShaperSpanBeats(span);
    }
    b.invBeats = cached.invBeats;

    const bool noteMode = trigger == kTriggerMidiNote || trigger == kTriggerMidiGate;
    b.velocityScale = noteMode ? 1.0f - param(kParamVelocity) * 0.01f * (1.0f - lastVelocity) : 1.0f;
    if (trigger == kTriggerMidiGate) {
        b.gateTarget = heldCount > 0 ? 1.0f : 0.0f;
    } else if (trigger == kTriggerMidiClock) {
        b.gateTarget = clockRunning ? 1.0f : 0.0f;
    } else {
        b.gateTarget = 1.0f;
    }

    const double tempo = hostTempoValid ? hostTempo : (clockSeen ? clockTempo : kDefaultTempo);
    // Divisions take as long as a dozen other steps, so each quotient is kept until its input changes.
    auto perSample = [&](double bpm, Impl::BlockCoefficients::Quotient& q) noexcept {
        if (!(bpm == q.key)) q = {bpm, bpm / 60.0 * invRate};
        return q.value;
    };
    const double tempoIncrement = perSample(tempo, cached.tempoIncrement);
    const double degrees = param(kParamPhase);
    if (!(degrees == cached.phaseOffset.key)) cached.phaseOffset = {degrees, degrees / 360.0};
    b.phaseOffset = cached.phaseOffset.value;
    b.origin = 0.0;
    constexpr double kNoLimit = std::numeric_limits<double>::infinity();
    b.clockLimit = kNoLimit;

    PositionLine* line = &hostLine;
    bool clocked = false;
    bool wraps = false;
    switch (trigger) {
    case kTriggerRestartOnPlay:
        b.origin = playStart;
        b.increment = tempoIncrement;
        break;
    case kTriggerFree:
        b.invBeats = 1.0; // the free phase counts cycles, not beats
        b.increment = param(kParamRate) * invRate;
        line = &freeLine;
        wraps = true;
        break;
    case kTriggerMidiClock:
        line = &clockLine;
        if (clockRunning) {
            // The position glides toward the next tick but never runs past it.
            b.increment = perSample(clockTempo, cached.clockIncrement);
            b.clockLimit = static_cast<double>(tickCount + 1) / kClocksPerBeat;
            clocked = true;
        } else {
            b.increment = 0.0;
        }
        break;
    case kTriggerMidiNote:
        b.increment = tempoIncrement;
        line = &noteLine;
        break;
    case kTriggerMidiGate:
        b.increment = heldCount > 0 ? tempoIncrement : 0.0;
        line = &noteLine;
        break;
    default: // "Host Sync" and any value it does not know
        b.increment = tempoIncrement;
        break;
    }
    // Only a new increment or limit moves the line, and both come from here.
    line->follow(b.increment, b.clockLimit, wraps);
    laneWalk = LaneWalk::of(b.increment * b.invBeats);
    setupLine = line;
    setupClocked = clocked;

    // The status that follows these inputs, stored when they change. Relaxed: status words are
    // independent; a reader may see them from different blocks.
    const double shownTempo =
        trigger == kTriggerFree ? 0.0 : (trigger == kTriggerMidiClock ? clockTempo : tempo);
    statusTempo.store(static_cast<float>(shownTempo), std::memory_order_relaxed);
    statusHostTempoValid.store(hostTempoValid ? 1 : 0, std::memory_order_relaxed);
    statusClockRunning.store(clockRunning ? 1 : 0, std::memory_order_relaxed);
    statusNoteHeld.store(heldCount > 0 ? 1 : 0, std::memory_order_relaxed);
    statusLastNote.store(lastNote, std::memory_order_relaxed);
}

template <bool withTaps, bool fused>
void Kernel::Impl::process(const float* const* in, float* const* out, int channels, int frames) noexcept {
    // Kernel::process has turned away the blocks that process nothing.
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
    setup.left = left;
    setup.right = rightInput != nullptr ? rightInput : left;
    setup.outLeft = outLeft;
    setup.outRight = outRight;
    setup.frames = frames;

    // The first block without the taps clears them (see clearTaps), here in the loop's own function so
    // that the call into it stays a jump.
    if constexpr (withTaps) {
        tapsRan = true;
    } else if (tapsRan) {
        clearTaps();
        tapsRan = false;
    }

    std::uint32_t what = localChanges;
    // Relaxed probe: the exchange carries the ordering when there is something to take.
    if (changes.load(std::memory_order_relaxed) != 0) {
        // Acquire: the values stored before their bits were raised are seen by the reads that follow.
        what |= changes.exchange(0, std::memory_order_acquire);
    }
    if (what != 0) {
        localChanges = 0;
        takeChanges(what);
    }
    const BlockSetup& b = setup;
    PositionLine* line = setupLine;
    if (setupClocked) {
        runBlock<true, withTaps, fused>(b, *line, what);
    } else {
        runBlock<false, withTaps, fused>(b, *line, what);
    }
    const double lastPosition = shiftedPosition(b, line->clampedAt(frames - 1));
    line->since += frames;

    samplesSinceTick += frames;
    if (withTaps && column >= 0) flushColumn(column);

    // Relaxed: status words are independent; a reader may see them from different blocks.
    statusGain.store(gain, std::memory_order_relaxed);
    statusPosition.store(lastPosition, std::memory_order_relaxed);
    // Relaxed: a count that orders nothing else; this thread is its only writer.
    blocks.store(blocks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

Kernel::Kernel() : impl_(new Impl) {
    // The trace starts as empty columns, as the taps leave it when they go off.
    impl_->clearTaps();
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
    fillPowers(impl_->smootherCoeff, impl_->smootherPowers);
    impl_->hostTempoValid = false;
    impl_->cached = Impl::BlockCoefficients{};
    reset();
}

void Kernel::reset() noexcept {
    impl_->resetRunningState();
    // The smoothers settled where they are and the lines started again: every constant is worked out anew.
    impl_->localChanges = Impl::kAllChanged;
}

void Kernel::setParameter(unsigned id, float value) noexcept {
    // Relaxed, the store inside: the change bit raised below carries it to the audio thread.
    if (!impl_->storeParameter(id, value)) return;
    if (Smoother* s = impl_->smootherFor(id)) {
        // Relaxed: as the value.
        s->cancelRamp.store(true, std::memory_order_relaxed);
    }
    // Release: the audio thread that takes the bit sees the value and the cancel stored before it.
    impl_->changes.fetch_or(Impl::bitOf(id), std::memory_order_release);
}

void Kernel::setParameterOnAudioThread(unsigned id, float value) noexcept {
    // Relaxed, the store inside: this thread reads it back at its next block; other threads only show it.
    if (!impl_->storeParameter(id, value)) return;
    // The running ramp ends now, as setParameter's cancel would end it at the next block.
    if (Smoother* s = impl_->smootherFor(id)) s->rampLeft = 0;
    impl_->localChanges |= Impl::bitOf(id);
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
    // Relaxed: the change bit raised below carries it to the audio thread.
    impl_->bypass.store(on, std::memory_order_relaxed);
    // Release: the audio thread that takes the bit sees the flag stored before it.
    impl_->changes.fetch_or(Impl::kBypassChanged, std::memory_order_release);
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
    buildLookup(clean.data(), k.customCurves[static_cast<size_t>(k.writeSlot)]);
    // Acquire-release: release publishes the copy; acquire makes sure the slot we get back is one the
    // audio thread has finished reading. An untaken table in the middle comes back and is overwritten
    // next time, so the latest publish always wins.
    k.writeSlot = k.middleSlot.exchange(k.writeSlot | Impl::kFresh, std::memory_order_acq_rel) & 3;
    // Release: the audio thread that takes the bit finds the table in the middle slot (or a later one).
    k.changes.fetch_or(Impl::kCurveTableChanged, std::memory_order_release);
}

namespace {

// setHostTiming's body, inline into both entries that take a timing.
[[gnu::always_inline]] inline void takeHostTiming(Kernel::Impl& k, bool valid, double ppq, double tempo,
                                                  bool playing) noexcept {
    // Most blocks bring the tempo of the block before, which leaves the block's constants as they are.
    if (valid && !(tempo == k.hostTempo && k.hostTempoValid) && tempo > 0.0 && std::isfinite(tempo)) {
        k.hostTempo = tempo;
        k.hostTempoValid = true;
        k.localChanges |= Kernel::Impl::kTimingChanged;
    }
    const bool rolling = valid && playing;
    if (rolling && std::isfinite(ppq)) {
        if (!k.wasRolling) {
            k.playStart = ppq;
            k.localChanges |= Kernel::Impl::kTimingChanged;
        }
        k.hostLine.set(ppq);
    }
    k.wasRolling = rolling;
}

// A timing as a plug-in hands it on: a position that is not a number makes the whole timing unusable.
[[gnu::always_inline]] inline void takeHostTiming(Kernel::Impl& k, const HostTiming& t) noexcept {
    takeHostTiming(k, t.valid && std::isfinite(t.quarterNotes), t.quarterNotes, t.tempo, t.playing);
}

} // namespace

void Kernel::setHostTiming(bool valid, double ppq, double tempo, bool playing) noexcept {
    takeHostTiming(*impl_, valid, ppq, tempo, playing);
}

void Kernel::setHostTiming(const HostTiming& timing) noexcept {
    takeHostTiming(*impl_, timing);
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
    k.localChanges |= Impl::kTimingChanged;
    if (k.clockRunning) {
        // The tick after a start or continue marks the position already reached.
        if (k.firstTick) {
            k.firstTick = false;
        } else {
            ++k.tickCount;
        }
        k.clockLine.set(static_cast<double>(k.tickCount) / kClocksPerBeat);
    }
}

void Kernel::midiStart() noexcept {
    Impl& k = *impl_;
    k.clockRunning = true;
    k.firstTick = true;
    k.tickCount = 0;
    k.clockLine.set(0.0);
    k.localChanges |= Impl::kTimingChanged;
}

void Kernel::midiContinue() noexcept {
    impl_->clockRunning = true;
    impl_->firstTick = true;
    impl_->localChanges |= Impl::kTimingChanged;
}

void Kernel::midiStop() noexcept {
    impl_->clockRunning = false;
    impl_->localChanges |= Impl::kTimingChanged;
}

void Kernel::midiSongPosition(int position) noexcept {
    Impl& k = *impl_;
    k.tickCount = static_cast<int64_t>(std::max(position, 0)) * 6;
    k.clockLine.set(static_cast<double>(k.tickCount) / kClocksPerBeat);
    k.localChanges |= Impl::kTimingChanged;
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
    k.noteLine.set(0.0);
    k.localChanges |= Impl::kTimingChanged;
}

void Kernel::noteOff(int channel, int note) noexcept {
    if (channel < 0 || channel > 15 || note < 0 || note > 127) return;
    Impl& k = *impl_;
    if (!k.held[channel][note]) return;
    k.held[channel][note] = 0;
    k.heldCount = std::max(k.heldCount - 1, 0);
    k.localChanges |= Impl::kTimingChanged;
}

namespace {

// process's body, inline into both entries.
[[gnu::always_inline]] inline void processBlock(Kernel::Impl& k, const float* const* in, float* const* out,
                                                int channels, int frames) noexcept {
    // A block that processes nothing touches nothing, not even the taps' switch.
    if (frames < 1 || channels < 1 || out == nullptr || out[0] == nullptr) return;
    // A huge block runs as slices, so the loop's lane counts stay far from the int range; the output does
    // not depend on where blocks are cut.
    if (frames > Kernel::Impl::kMaxSlice) {
        k.processSlices(in, out, channels, frames);
        return;
    }
    k.loops[k.takeTaps(frames)](k, in, out, channels, frames);
}

} // namespace

void Kernel::process(const float* const* in, float* const* out, int channels, int frames) noexcept {
    processBlock(*impl_, in, out, channels, frames);
}

void Kernel::process(const HostTiming* timing, const float* const* in, float* const* out, int channels,
                     int frames) noexcept {
    Impl& k = *impl_;
    if (timing != nullptr) takeHostTiming(k, *timing);
    processBlock(k, in, out, channels, frames);
}

void Kernel::Impl::processSlices(const float* const* in, float* const* out, int channels,
                                 int frames) noexcept {
    for (int done = 0; done < frames; done += kMaxSlice) {
        const int n = std::min(kMaxSlice, frames - done);
        const int used = std::min(channels, 2);
        const float* sliceIn[2] = {};
        float* sliceOut[2] = {};
        for (int c = 0; c < used; ++c) {
            if (in != nullptr && in[c] != nullptr) sliceIn[c] = in[c] + done;
            if (out[c] != nullptr) sliceOut[c] = out[c] + done;
        }
        const float* const* input = in != nullptr ? sliceIn : nullptr;
        loops[takeTaps(n)](*this, input, sliceOut, used, n);
    }
}

void Kernel::setTapsOnDemand(bool on) noexcept {
    // Relaxed: the audio thread reads the word once per block; nothing else is published with it.
    if (on) {
        impl_->tapRequests.fetch_or(Impl::kOnDemand, std::memory_order_relaxed);
    } else {
        impl_->tapRequests.fetch_and(~Impl::kOnDemand, std::memory_order_relaxed);
    }
}

void Kernel::watchTaps() noexcept {
    // Relaxed: the count orders nothing; the audio thread only compares it with 0.
    impl_->tapRequests.fetch_add(1, std::memory_order_relaxed);
}

void Kernel::unwatchTaps() noexcept {
    // Relaxed: see watchTaps. Never below 0, should a caller release more than it took.
    std::uint64_t current = impl_->tapRequests.load(std::memory_order_relaxed);
    while ((current & Impl::kWatcherMask) != 0 &&
           !impl_->tapRequests.compare_exchange_weak(current, current - 1, std::memory_order_relaxed,
                                                     std::memory_order_relaxed)) {
    }
}

void KernelTestAccess::useBaselineLoop(Kernel& kernel, bool on) noexcept {
    kernel.impl_->chooseLoops(!on && fusedAvailable());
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
    k.tapRequests.fetch_add(std::uint64_t{1} << Impl::kReadShift, std::memory_order_relaxed);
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
    m.phase = static_cast<float>(cycleFraction(k.statusPosition.load(std::memory_order_relaxed)));
    m.tempo = k.statusTempo.load(std::memory_order_relaxed);
    m.hostTempoValid = k.statusHostTempoValid.load(std::memory_order_relaxed);
    m.clockRunning = k.statusClockRunning.load(std::memory_order_relaxed);
    m.noteHeld = k.statusNoteHeld.load(std::memory_order_relaxed);
    m.lastNote = k.statusLastNote.load(std::memory_order_relaxed);
    // Relaxed: the count orders nothing else.
    const std::uint32_t counted = k.blocks.load(std::memory_order_relaxed);
    m.blocks = static_cast<int32_t>(counted - k.blocksRead);
    k.blocksRead = counted;
    return m;
}

void Kernel::readDisplay(float* minLeft, float* maxLeft, float* minRight, float* maxRight,
                         float* outPeak) const noexcept {
    const auto& trace = impl_->trace;
    float* const sides[2][2] = {{minLeft, maxLeft}, {minRight, maxRight}};
    for (int side = 0; side < 2; ++side) {
        float* const lowest = sides[side][0];
        float* const highest = sides[side][1];
        if (lowest == nullptr && highest == nullptr) continue;
        const auto& largest = trace[static_cast<size_t>(2 * side)];
        const auto& largestNegated = trace[static_cast<size_t>(2 * side + 1)];
        for (int c = 0; c < kDisplayColumns; ++c) {
            // Relaxed: trace entries are independent words.
            const float high = largest[static_cast<size_t>(c)].load(std::memory_order_relaxed);
            const float low = -largestNegated[static_cast<size_t>(c)].load(std::memory_order_relaxed);
            // A side no sample entered (all of them NaN, or a cleared trace) shows as silence.
            const bool entered = high >= low;
            if (lowest != nullptr) lowest[c] = entered ? low : 0.0f;
            if (highest != nullptr) highest[c] = entered ? high : 0.0f;
        }
    }
    if (outPeak == nullptr) return;
    for (int c = 0; c < kDisplayColumns; ++c) {
        // Relaxed: trace entries are independent words.
        outPeak[c] = trace[4][static_cast<size_t>(c)].load(std::memory_order_relaxed);
    }
}

} // namespace quarnel::shaper
