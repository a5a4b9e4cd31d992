// The host may save the state on its main thread while the audio thread runs the instance; both touch
// the effect's values, its custom curve, the beat slot, the count of state edits and the ports the editor
// set only through their own guards.

#include "desktop/shaper_effect.h"
#include "lv2_host.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace quarnel::lv2::testing {
namespace {

TEST(Lv2Concurrency, SavingWhileRunningIsSafe) {
    UridMap map;
    Instance instance(map, nullptr, 48000.0, 128);
    ASSERT_NE(instance.handle, nullptr);
    instance.transport.position(
        0, {.bpm = 120, .bar = 0, .barBeat = 0, .beatsPerBar = 4, .beatUnit = 4, .speed = 1});
    instance.events.midi(5, {0x90, 64, 90});
    instance.run(128);
    // The audio thread reads its own copy of each control value; the main thread never writes them.
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        int i = 0;
        while (!stop.load(std::memory_order_relaxed)) { // relaxed: a lone stop flag
            descriptor()->run(instance.handle, 128);
            ++i;
        }
    });
    auto& effect = dynamic_cast<desktop::ShaperEffect&>(instance.effect());
    for (int i = 0; i < 200; ++i) {
        StateStore store;
        EXPECT_EQ(instance.save(store), LV2_STATE_SUCCESS);
        QNShaperCurve curve = effect.customCurve();
        curve.points[0].y = static_cast<float>(i % 10) / 10.0f;
        effect.setCustomCurve(curve);
        // The editor's report of the edit, which the running block turns into a notification.
        instance.plugin().stateEdited();
        instance.plugin().portEdited(kFirstParameterPort + static_cast<std::uint32_t>(i % 3));
        KSTBeatTransport t{};
        kst_beat_read(&effect.beatSlots[0], &t);
    }
    stop.store(true, std::memory_order_relaxed); // relaxed: see the loop
    audio.join();
}

} // namespace
} // namespace quarnel::lv2::testing
