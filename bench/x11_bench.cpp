// The editor's cost on the host's main thread on the real GL path: the portable view over the X11 window
// (EGL, NanoVG's GL3 renderer, Mesa's llvmpipe under a private Xvfb, the floor we can measure here) at the
// default 554 x 323 points.
//
// BM_X11EditorFrame: one clock tick that draws a frame while audio arrives, CPU time of the main thread
// (llvmpipe rasterises on threads of its own; the process's CPU is shown beside it).
// BM_X11EditorMainThread/<phase>: the editor open for two seconds on a real poll loop with the monotonic
// clock, idle (after the idle threshold), hidden (the host's window unmapped) or playing (an audio thread
// feeding 512-frame blocks at 48 kHz): frames per second and the main thread's share of one core.

#include "desktop/shaper_effect.h"
#include "desktop/shaper_panel_link.h"
#include "editor/entry_points.h"
#include "hostview/dejavu_fonts.h"
#include "hostview/fake_platform.h"
#include "hostview/native_window.h"
#include "hostview/panel_view.h"
#include "hostview/view_fixture.h"
#include "platform/clock/monotonic_clock.h"
#include "support/poll_loop.h"
#include "support/xvfb.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

// X last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

using undula::testing::FakeClock;
using undula::testing::FakeRunLoop;
using undula::testing::PollLoop;
using undula::testing::RecordingHost;
using undula::testing::Xvfb;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The host's side: an X server, a connection, a top-level holding the socket the editor goes into.
struct HostWindow {
    HostWindow() {
        if (!server.running()) return;
        display = XOpenDisplay(nullptr);
        if (display == nullptr) return;
        top = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 80, 554, 323, 0, 0, 0x303030);
        parent = XCreateSimpleWindow(display, top, 0, 0, 554, 323, 0, 0, 0x303030);
        XMapWindow(display, parent);
        XMapWindow(display, top);
        XSync(display, False);
    }
    ~HostWindow() {
        if (display != nullptr) XCloseDisplay(display);
    }
    void* handle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)); }

    Xvfb server;
    Display* display = nullptr;
    Window top = 0;
    Window parent = 0;
};

// The shaper effect and its editor view over a real X11 window, on the given run loop and clock.
struct RealEditor {
    RealEditor(quarnel::hostview::RunLoop& loop, quarnel::hostview::ViewServices services, void* parent)
        : in(2, std::vector<float>(512)), out(2, std::vector<float>(512)) {
        quarnel::desktop::installShaperPanel(quarnel::editor::shaperPanelEntryPoints());
        effect.prepare(48000.0, 2, 512);
        host = std::make_shared<RecordingHost>(effect);
        view = std::make_unique<quarnel::hostview::PanelView>(host, loop, std::move(services));
        view->setSize(554, 323);
        auto window = quarnel::hostview::createNativeWindow(parent, "X11EmbedWindowID", loop, *view);
        ok = window != nullptr;
        if (ok) view->setWindow(std::move(window));
        for (int i = 0; i < 512; ++i)
            in[0][i] = in[1][i] = 0.5f * std::sin(i * 0.05f);
    }
    ~RealEditor() {
        if (view) view->detach();
    }
    void audioBlock(double seconds) {
        const float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        effect.hostTiming(true, seconds * 2.0, 120.0, true);
        effect.process(inputs, outputs, 2, 512);
    }

    bool ok = false;
    quarnel::desktop::ShaperEffect effect;
    std::shared_ptr<RecordingHost> host;
    std::unique_ptr<quarnel::hostview::PanelView> view;
    std::vector<std::vector<float>> in, out;
};

void BM_X11EditorFrame(benchmark::State& state) {
    if (Xvfb::findXvfb() == nullptr) return state.SkipWithError("Xvfb is not installed");
    HostWindow host;
    if (host.display == nullptr) return state.SkipWithError("Xvfb did not start");
    FakeClock clock;
    FakeRunLoop loop(&clock);
    RealEditor editor(loop, clock.services(), host.handle());
    if (!editor.ok) return state.SkipWithError("no X11 window");
    for (int i = 0; i < 120; ++i) {
        editor.audioBlock(clock.now);
        loop.fire(); // past the warm-up
    }
    const auto before = editor.view->framesDrawn();
    for (auto _ : state) {
        state.PauseTiming();
        editor.audioBlock(clock.now);
        state.ResumeTiming();
        loop.fire();
    }
    state.counters["frames per tick"] =
        static_cast<double>(editor.view->framesDrawn() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_X11EditorFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_X11EditorFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime()
    ->Name("BM_X11EditorFrame/process_cpu");

enum Phase { kIdle = 0, kHidden = 1, kPlaying = 2 };

void BM_X11EditorMainThread(benchmark::State& state) {
    if (Xvfb::findXvfb() == nullptr) return state.SkipWithError("Xvfb is not installed");
    HostWindow host;
    if (host.display == nullptr) return state.SkipWithError("Xvfb did not start");
    PollLoop loop;
    quarnel::hostview::ViewServices services;
    services.mediaClock = &quarnel::platform::monotonicSeconds;
    services.loadFonts = [](NVGcontext* vg) { return quarnel::hostview::registerDejaVuFonts(vg); };
    RealEditor editor(loop, services, host.handle());
    if (!editor.ok) return state.SkipWithError("no X11 window");
    const auto phase = static_cast<Phase>(state.range(0));

    std::atomic<bool> playing{phase == kPlaying};
    std::thread audio([&] {
        // Blocks at their real pace, as a host's audio thread delivers them.
        const auto period = std::chrono::microseconds(512 * 1000000 / 48000);
        auto next = std::chrono::steady_clock::now();
        // Relaxed: a stop flag; nothing else is published through it.
        while (playing.load(std::memory_order_relaxed)) {
            editor.audioBlock(quarnel::platform::monotonicSeconds());
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
    // The warm-up, the idle threshold, and the meters and dock settling after the editor opened.
    loop.runFor(phase == kPlaying ? 1.5 : 6.0);
    if (phase == kHidden) {
        XUnmapWindow(host.display, host.parent);
        XSync(host.display, False);
        loop.runFor(0.2);
    }
    double cpu = 0.0;
    double wall = 0.0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        const auto framesBefore = editor.view->framesDrawn();
        const double cpuBefore = threadSeconds();
        const double wallBefore = quarnel::platform::monotonicSeconds();
        loop.runFor(2.0);
        cpu += threadSeconds() - cpuBefore;
        wall += quarnel::platform::monotonicSeconds() - wallBefore;
        frames += editor.view->framesDrawn() - framesBefore;
    }
    playing.store(false, std::memory_order_relaxed); // relaxed: see the loop above
    audio.join();
    state.counters["fps"] = static_cast<double>(frames) / wall;
    state.counters["main thread % of a core"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_X11EditorMainThread)
    ->ArgName("idle_hidden_playing")
    ->Arg(kIdle)
    ->Arg(kHidden)
    ->Arg(kPlaying)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
