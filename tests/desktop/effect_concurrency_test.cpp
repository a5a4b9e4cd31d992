#include "desktop/shaper_effect.h"
#include "desktop/shaper_panel_link.h"
#include "platform/plist/plist.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace quarnel::desktop {
namespace {

constexpr double kRate = 20480.0; // "Free" at 20 Hz then steps one table entry per sample

QNShaperCurve steppedCurve(int seed) {
    QNShaperCurve curve{};
    curve.count = 4;
    for (int i = 0; i < 4; ++i) {
        curve.points[i] = {static_cast<float>(i) * 0.25f, static_cast<float>((seed * 7 + i * 3) % 11) / 10.0f,
                           2};
    }
    return curve;
}

// A panel that hands a new curve back on every frame, as a drag does.
int gFrame = 0;
void* create() {
    return &gFrame;
}
void destroy(void*) {}
int32_t draw(void*, NVGcontext*, const QNPanelInput*, const QNPanelCallbacks*, const QNShaperFrame* frame,
             QNShaperCurveCallback setCurve, float, float) {
    ++gFrame;
    if (setCurve != nullptr && frame != nullptr) {
        const QNShaperCurve next = steppedCurve(gFrame);
        setCurve(nullptr, &next, 1);
    }
    return 0;
}
int32_t hit(void*, float*, float*, float, float) {
    return -1;
}

// One poll and one frame, as the host view runs them; what the panel was handed.
QNShaperFrame pollAndDraw(ShaperEffect& effect) {
    static QNShaperFrame seen;
    installShaperPanel({&create, &destroy,
                        [](void*, NVGcontext*, const QNPanelInput*, const QNPanelCallbacks*,
                           const QNShaperFrame* frame, QNShaperCurveCallback, float, float) -> int32_t {
                            seen = *frame;
                            return 0;
                        },
                        &hit});
    void* panel = effect.createPanel();
    QNPanelMeter meter{};
    effect.pollMeters(meter);
    effect.drawPanel(panel, nullptr, 100.0f, 100.0f, nullptr, nullptr, nullptr);
    effect.destroyPanel(panel);
    installShaperPanel({});
    return seen;
}

// Panels open and close, meters are polled and the trace copied on the main thread while the audio thread
// processes, so the kernel's taps switch on and off under it.
TEST(EffectConcurrency, PanelsOpenAndCloseWhileAudioRuns) {
    installShaperPanel({&create, &destroy, &draw, &hit});
    ShaperEffect effect;
    effect.prepare(kRate, 2, 512);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> in(256, 0.5f), left(256), right(256);
        const float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {left.data(), right.data()};
        for (int block = 0; block < 4000; ++block) {
            effect.hostTiming(true, block * 0.05, 120.0, true);
            effect.process(ins, outs, 2, 256);
        }
        // Relaxed: only ends the main thread's loop; the join orders everything else.
        done.store(true, std::memory_order_relaxed);
    });
    QNPanelMeter meter{};
    int round = 0;
    // Relaxed: see the store above.
    while (!done.load(std::memory_order_relaxed) || round < 200) {
        ++round;
        void* panel = effect.createPanel();
        if (round % 2 == 0) effect.pollMeters(meter);
        effect.drawPanel(panel, nullptr, 100.0f, 100.0f, nullptr, nullptr, nullptr);
        effect.destroyPanel(panel);
        if (round % 7 == 0) std::this_thread::yield();
    }
    audio.join();
    // The panels are all closed: a second of audio after the last read, the taps stop and go quiet.
    std::vector<float> in(512, 0.5f), left(512), right(512);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {left.data(), right.data()};
    pollAndDraw(effect);
    for (int block = 0; block < 100; ++block)
        effect.process(ins, outs, 2, 512);
    const QNShaperFrame quiet = pollAndDraw(effect);
    EXPECT_EQ(quiet.peak[0], 0.0f);
    EXPECT_EQ(quiet.level[0], 0.0f);
    EXPECT_EQ(quiet.audioActive, 1) << "the audio itself is still seen";
}

// Curve edits and state restores on the main thread race factory-shape switches and processing on the
// audio thread. Whatever the interleaving, the table the kernel plays afterwards is the stored curve.
TEST(EffectConcurrency, CurveEditsAgainstShapeSwitchesAndProcessing) {
    installShaperPanel({&create, &destroy, &draw, &hit});
    ShaperEffect effect;
    effect.prepare(kRate, 2, 512);
    effect.setValue(5, 2); // "Free"
    effect.setValue(6, 20);
    effect.setValue(1, 0);

    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> in(256, 1.0f), left(256), right(256);
        const float* ins[2] = {in.data(), in.data()};
        float* outs[2] = {left.data(), right.data()};
        double t = 1.0;
        for (int block = 0; block < 3000; ++block) {
            effect.setValue(8, static_cast<float>(block % 12));
            effect.setValue(0, static_cast<float>(block % 100));
            effect.hostTiming(true, block * 0.25, 120.0, true);
            effect.midi(0xF8, 0, 0, t += 0.02);
            effect.process(ins, outs, 2, 256);
        }
        // Relaxed: only ends the main thread's loop; the join orders everything else.
        done.store(true, std::memory_order_relaxed);
    });

    void* panel = effect.createPanel();
    QNPanelMeter meter{};
    ParamValues edits;
    int round = 0;
    // Relaxed: see the store above.
    while (!done.load(std::memory_order_relaxed) || round < 200) {
        ++round;
        effect.setCustomCurve(steppedCurve(round));
        if (round % 3 == 0) effect.drawPanel(panel, nullptr, 100.0f, 100.0f, nullptr, nullptr, nullptr);
        if (round % 5 == 0) {
            platform::plist::Dictionary state;
            effect.writeExtraState(&state);
            effect.readExtraState(&state, false);
        }
        effect.pollMeters(meter);
        effect.takeEdits(edits);
        edits.clear();
        (void)effect.editedCurve();
        (void)effect.currentPreset();
    }
    audio.join();
    effect.destroyPanel(panel);
    installShaperPanel({});

    effect.setValue(8, 0); // "Custom", without publishing anything new
    effect.setValue(0, 100);
    effect.reset();
    std::vector<float> in(1024, 1.0f), left(1024), right(1024);
    const float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {left.data(), right.data()};
    effect.process(ins, outs, 2, 1024);
    const shaper::CurveTable expected = shaper::renderCurveTable(effect.customCurve());
    for (int i = 8; i < 1024; i += 64) {
        ASSERT_NEAR(left[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)], 1e-3f) << i;
    }
}

} // namespace
} // namespace quarnel::desktop
