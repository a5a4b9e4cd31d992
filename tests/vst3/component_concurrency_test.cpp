// The audio thread processes while the host's main thread edits parameters, saves and restores the
// state, runs the latency timer and the editor reads the host beat slot.

#include "adapter_fixture.h"
#include "panels/records/panel_records.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace quarnel::plugins::testing {
namespace {

TEST(ComponentConcurrency, AudioAndMainThreadsShareTheEffectSafely) {
    tools::ManualRunLoop loop;
    tools::HostApplication host(&loop);
    Adapter adapter(nullptr, &host);
    adapter.activate(128);
    tools::MemoryStream saved;
    ASSERT_EQ(adapter->getState(&saved), vst3::kResultOk);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        vst3::ProcessContext context{};
        context.state = vst3::ProcessContext::kPlaying | vst3::ProcessContext::kProjectTimeMusicValid |
                        vst3::ProcessContext::kTempoValid;
        context.tempo = 120.0;
        tools::ParameterChangeList changes;
        tools::EventList events;
        Block block(2, 512);
        block.data.inputParameterChanges = &changes;
        block.data.inputEvents = &events;
        block.data.processContext = &context;
        int i = 0;
        // Relaxed: only a stop request; no data rides on it.
        while (!stop.load(std::memory_order_relaxed)) {
            changes.clear();
            events.clear();
            changes.add(8, 64, (i % 12) / 11.0);
            changes.add(0, 10, (i % 7) / 6.0);
            events.addNoteOn(5, 0, 60, 1.0f);
            context.projectTimeMusic += 512.0 / 48000.0 * 2.0;
            adapter->process(block.data);
            ++i;
        }
    });

    for (int i = 0; i < 300; ++i) {
        adapter->setParamNormalized(static_cast<vst3::ParamID>(i % 13), (i % 5) / 4.0);
        adapter->setParamNormalized(1000, (i % 2) ? 1.0 : 0.0);
        loop.fireTimers();
        KSTBeatTransport reading{};
        kst_beat_read(&adapter.effect().beatSlots[0], &reading);
        if (reading.source != 0) {
            EXPECT_EQ(reading.numerator, 4);
            EXPECT_EQ(reading.tempo, 120.0);
        }
        tools::MemoryStream out;
        EXPECT_EQ(adapter->getState(&out), vst3::kResultOk);
        if (i % 20 == 0) {
            saved.rewind();
            EXPECT_EQ(adapter->setState(&saved), vst3::kResultOk);
        }
    }
    // Relaxed: see the audio loop.
    stop.store(true, std::memory_order_relaxed);
    audio.join();
}

} // namespace
} // namespace quarnel::plugins::testing
