#include "editor/beat_grid.h"

#include <cmath>

namespace quarnel::editor {

namespace {

bool fresh(const KSTBeatTransport& t, double now) {
    return t.source != 0 && now - t.updateTime < kFreshSeconds;
}

} // namespace

int32_t chooseTransport(const KSTBeatTransport& a, const KSTBeatTransport& b, double now) {
    const bool freshA = fresh(a, now);
    const bool freshB = fresh(b, now);
    if (freshA && a.playing) return 1;
    if (freshB && b.playing) return 2;
    if (freshA) return 1;
    if (freshB) return 2;
    return 0;
}

bool transportPosition(const KSTBeatTransport& t, double now, double& position) {
    if (!t.playing || !(t.barsPerSecond > 0.0) || !(now - t.updateTime <= kFreshSeconds)) return false;
    double elapsed = now - t.positionTime;
    if (!(elapsed >= -0.25)) elapsed = elapsed != elapsed ? 0.0 : -0.25;
    if (elapsed > 0.25) elapsed = 0.25;
    position = t.position + elapsed * t.barsPerSecond;
    return std::isfinite(position);
}

double spanBars(double spanBeats, int32_t numerator, int32_t denominator) {
    const double num = numerator >= 2 ? numerator : 1;
    const double den = denominator >= 2 ? denominator : 1;
    return spanBeats * den * 0.25 / num;
}

void anchorGrid(double& anchor, double& span, float& lastPhase, double position, float phase, double bars,
                int32_t numerator) {
    const bool newCycle = phase < lastPhase - 0.5f;
    if (!std::isfinite(anchor) || newCycle || std::fabs(span - bars) > 1e-9) {
        const double start = position - phase * bars;
        const double num = numerator >= 2 ? numerator : 1;
        const double q = 1.0 / (16.0 * num);
        const double snapped = std::round(start / q) * q; // std::round takes halves away from zero
        anchor = std::fabs(snapped - start) < 0.35 * q ? snapped : start;
        span = bars;
    }
    lastPhase = phase;
}

GridDetail gridDetail(int32_t mode, double pk, int32_t denominator) {
    GridDetail detail;
    if (mode == 2) {
        detail.beatLines = pk >= 3.0;
    } else if (mode == 0) {
        detail.beatLines = pk >= 6.0;
        if (pk >= 6.0 && denominator < 16) {
            if (denominator != 8 && pk / 4.0 >= 12.0)
                detail.subdivisions = 4;
            else if (pk / 2.0 >= 12.0)
                detail.subdivisions = 2;
        }
    }
    return detail;
}

int32_t barStepFor(double pb) {
    int32_t step = 1;
    if (pb < 4.0)
        while (!(step * pb >= 4.0) && step <= 4095)
            step *= 2;
    return step;
}

int32_t labelStepFor(int32_t barStep, double pb) {
    int32_t step = barStep;
    while (step <= 4095 && step * pb < 28.0)
        step *= 2;
    return step;
}

} // namespace quarnel::editor
