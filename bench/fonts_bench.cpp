// The editor's fonts in a fresh renderer context: the system faces found through fontconfig, read with
// FreeType and reassembled in memory, against registering the two DejaVu files directly (what the tools
// and tests do). The renderer context is made outside the timed part.

#include "platform/fonts/editor_fonts.h"
#include "platform/nanovg/record/recording_canvas.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

using quarnel::platform::RecordingCanvas;
namespace fonts = quarnel::platform::fonts;

template <class Load>
void timeLoading(benchmark::State& state, Load load) {
    for (auto _ : state) {
        state.PauseTiming();
        auto canvas = std::make_unique<RecordingCanvas>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(load(canvas->vg()));
        state.PauseTiming();
        canvas.reset();
        state.ResumeTiming();
    }
}

void BM_LoadEditorFonts(benchmark::State& state) {
    timeLoading(state, [](NVGcontext* vg) { return fonts::loadEditorFonts(vg); });
}
BENCHMARK(BM_LoadEditorFonts)->Unit(benchmark::kMillisecond);

void BM_LoadDejaVuFiles(benchmark::State& state) {
    timeLoading(state, [](NVGcontext* vg) {
        return nvgCreateFont(vg, "sans", fonts::kDejaVuSansPath) >= 0 &&
               nvgCreateFont(vg, "sans-bold", fonts::kDejaVuSansBoldPath) >= 0;
    });
}
BENCHMARK(BM_LoadDejaVuFiles)->Unit(benchmark::kMillisecond);

} // namespace
