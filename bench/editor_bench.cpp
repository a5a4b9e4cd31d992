// One whole shaper-editor frame on the CPU: curve sampling, the 512-column wave lane, meters, the beat grid
// and the dock, drawn through the recording back end (which keeps every vertex, so it costs at least what a
// GPU back end's CPU side does). Target: at most 0.5 ms per frame.

#include "editor/panel_harness.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

using quarnel::editor::testing::PanelHarness;

struct LiveEditor {
    LiveEditor() : host(720.0f, 420.0f) {
        host.values[4] = 4; // one bar per cycle: bar, beat and sixteenth lines
        host.frame.curve = quarnel::shaper::shapeCurve(2);
        for (int i = 0; i < 512; ++i) {
            const float v = 0.6f * std::sin(i * 0.37f) * std::exp(-0.004f * i);
            low[i] = -std::fabs(v);
            high[i] = std::fabs(v) * 0.9f;
            out[i] = std::fabs(v) * 0.7f;
        }
        QNShaperFrame& f = host.frame;
        f.minLeft = f.minRight = low.data();
        f.maxLeft = f.maxRight = high.data();
        f.outPeak = out.data();
        f.columns = 512;
        f.audioActive = 1;
        f.hasSecond = 1;
        f.tempo = 120.0f;
        f.hostTempoValid = 1;
        f.receivesMidi = 1;
        for (int k = 0; k < 4; ++k) {
            f.peak[k] = f.peak2[k] = 0.7f;
            f.level[k] = f.level2[k] = 0.3f;
        }
        host.callbacks.beatSlots = slots;
        host.callbacks.pixelScale = 2.0f;
        host.settle();
    }

    void frame(double time) {
        // The transport stays fresh and moves, as it does while the host plays.
        const double now = kst_beat_host_seconds();
        const KSTBeatTransport t{1, 1, 4, 4, 120.0, time * 0.5, 0.5, now, now};
        kst_beat_write(&slots[0], &t);
        host.frame.phase = static_cast<float>(std::fmod(time * 0.5, 1.0));
        host.draw();
    }

    PanelHarness host;
    std::array<float, 512> low{}, high{}, out{};
    KSTBeatSlot slots[2]{};
};

void BM_EditorFrame(benchmark::State& state) {
    LiveEditor editor;
    double time = 0.0;
    for (auto _ : state) {
        editor.frame(time);
        time += 1.0 / 60.0;
        benchmark::DoNotOptimize(editor.host.canvas.calls().data());
    }
}
BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMicrosecond);

// The same editor with no frame record (no wave lane, playhead, status or lit meters) and no transport: the
// share of the frame that the live data costs.
void BM_EditorFrameStill(benchmark::State& state) {
    LiveEditor editor;
    editor.host.callbacks.beatSlots = nullptr;
    for (auto _ : state) {
        editor.host.draw(false);
        benchmark::DoNotOptimize(editor.host.canvas.calls().data());
    }
}
BENCHMARK(BM_EditorFrameStill)->Unit(benchmark::kMicrosecond);

} // namespace
