// The host view's share of the editor's cost on the main thread, through the portable path over a fake
// window whose renderer is the recording back end: one clock tick that draws a frame of the real shaper
// panel at the default 554 x 323 points while audio arrives, and one idle tick that only mirrors the values
// and polls the meters (at 30 ticks a second this is what an editor that nobody touches costs).

#include "desktop/shaper_effect.h"
#include "desktop/shaper_panel_link.h"
#include "editor/entry_points.h"
#include "hostview/fake_platform.h"
#include "hostview/view_fixture.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

using undula::testing::FakeClock;
using undula::testing::FakeRunLoop;
using undula::testing::FakeWindow;
using undula::testing::FakeWindowState;
using undula::testing::RecordingHost;

struct LiveView {
    LiveView() : loop(&clock), in(2, std::vector<float>(512)), out(2, std::vector<float>(512)) {
        quarnel::desktop::installShaperPanel(quarnel::editor::shaperPanelEntryPoints());
        effect.prepare(48000.0, 2, 512);
        host = std::make_shared<RecordingHost>(effect);
        view = std::make_unique<quarnel::hostview::PanelView>(host, loop, clock.services());
        view->setSize(554, 323);
        view->setWindow(std::make_unique<FakeWindow>(window, *view));
        for (int i = 0; i < 512; ++i)
            in[0][i] = in[1][i] = 0.5f * std::sin(i * 0.05f);
        for (int i = 0; i < 120; ++i)
            loop.fire(); // past the warm-up and the idle threshold
    }

    void audioBlock() {
        const float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        effect.hostTiming(true, clock.now * 2.0, 120.0, true);
        effect.process(inputs, outputs, 2, 512);
    }

    FakeClock clock;
    FakeRunLoop loop;
    FakeWindowState window;
    quarnel::desktop::ShaperEffect effect;
    std::shared_ptr<RecordingHost> host;
    std::unique_ptr<quarnel::hostview::PanelView> view;
    std::vector<std::vector<float>> in, out;
};

void BM_HostViewPlayingTick(benchmark::State& state) {
    LiveView live;
    for (auto _ : state) {
        state.PauseTiming();
        live.audioBlock();
        state.ResumeTiming();
        live.loop.fire();
    }
    state.counters["frames"] = static_cast<double>(live.view->framesDrawn());
}
BENCHMARK(BM_HostViewPlayingTick)->Unit(benchmark::kMicrosecond);

void BM_HostViewIdleTick(benchmark::State& state) {
    LiveView live;
    const auto before = live.view->framesDrawn();
    for (auto _ : state)
        live.loop.fire();
    if (live.view->framesDrawn() != before) state.SkipWithError("an idle tick drew a frame");
}
BENCHMARK(BM_HostViewIdleTick)->Unit(benchmark::kMicrosecond);

} // namespace
