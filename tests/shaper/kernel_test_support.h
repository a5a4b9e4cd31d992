#pragma once

// Drives a kernel with constant or generated stereo input and collects its output, so tests read as
// "play this many samples" rather than buffer bookkeeping.

#include "shaper/kernel.h"

#include <algorithm>
#include <vector>

namespace quarnel::shaper::test {

struct Played {
    std::vector<float> left;
    std::vector<float> right;
};

// Processes `frames` samples in blocks of `block`; input sample i is (inLeft(i), inRight(i)).
template <typename Left, typename Right>
Played play(Kernel& kernel, int frames, int block, Left inLeft, Right inRight) {
    Played result;
    result.left.resize(frames);
    result.right.resize(frames);
    std::vector<float> l(block), r(block);
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        for (int i = 0; i < n; ++i) {
            l[i] = inLeft(start + i);
            r[i] = inRight(start + i);
        }
        const float* in[2] = {l.data(), r.data()};
        float* out[2] = {result.left.data() + start, result.right.data() + start};
        kernel.process(in, out, 2, n);
    }
    return result;
}

inline Played playConstant(Kernel& kernel, int frames, int block = 256, float value = 1.0f) {
    return play(
        kernel, frames, block, [value](int) { return value; }, [value](int) { return value; });
}

// Parameters that make the gain equal the curve value: full depth and mix, no smoothing.
inline void setRawCurve(Kernel& kernel, int curve) {
    kernel.setParameter(0, 100.0f); // depth
    kernel.setParameter(1, 0.0f);   // smooth
    kernel.setParameter(2, 100.0f); // mix
    kernel.setParameter(3, 0.0f);   // output
    kernel.setParameter(8, static_cast<float>(curve));
}

} // namespace quarnel::shaper::test
