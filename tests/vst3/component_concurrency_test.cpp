// The audio thread processes while the host's main thread edits parameters, saves and restores the
// state, runs the latency timer and the editor reads the host beat slot, or opens and closes panels, which
// switches the slot's publication on and off under the audio thread.

#include "adapter_fixture.h"
#include "desktop/shaper_effect.h"
#include "desktop/shaper_panel_link.h"
#include "panels/records/panel_records.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace quarnel::plugins::testing {
namespace {

// The host's side of an audio thread: a transport playing at 120 BPM and lists of parameter changes and
// events wired into one stereo block.
struct PlayingHost {
    explicit PlayingHost(int frames) : frames(frames), block(2, frames) {
        context.state = vst3::ProcessContext::kPlaying | vst3::ProcessContext::kProjectTimeMusicValid |
                        vst3::ProcessContext::kTempoValid;
        context.tempo = 120.0;
        block.data.inputParameterChanges = &changes;
        block.data.inputEvents = &events;
        block.data.processContext = &context;
    }
    // Empty lists and the transport one block on, for the next block.
    void next() {
        changes.clear();
        events.clear();
        context.projectTimeMusic += frames / 48000.0 * 2.0;
    }
    int frames;
    vst3::ProcessContext context{};
    tools::ParameterChangeList changes;
    tools::EventList events;
    Block block;
};

// An audio thread that processes block after block through the adapter until it is stopped (or goes);
// fill(host, n) puts block n's parameter changes and events in first.
class AudioThread {
public:
    template <class Fill>
    AudioThread(Adapter& adapter, int frames, Fill fill)
        : thread_([this, &adapter, frames, fill] {
              PlayingHost host(frames);
              // Relaxed: only a stop request; no data rides on it.
              for (int n = 0; !stop_.load(std::memory_order_relaxed); ++n) {
                  host.next();
                  fill(host, n);
                  adapter->process(host.block.data);
                  // Relaxed: a progress count the main thread only waits on.
                  blocks_.fetch_add(1, std::memory_order_relaxed);
              }
          }) {}
    ~AudioThread() { stop(); }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // Blocks processed so far.
    int blocks() const { return blocks_.load(std::memory_order_relaxed); } // relaxed: see the loop
    void stop() {
        stop_.store(true, std::memory_order_relaxed); // relaxed: see the loop
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> blocks_{0};
    std::thread thread_; // last: it starts once the counters exist
};

TEST(ComponentConcurrency, AudioAndMainThreadsShareTheEffectSafely) {
    tools::ManualRunLoop loop;
    tools::HostApplication host(&loop);
    Adapter adapter(nullptr, &host);
    adapter.activate(128);
    tools::MemoryStream saved;
    ASSERT_EQ(adapter->getState(&saved), vst3::kResultOk);

    AudioThread audio(adapter, 512, [](PlayingHost& host, int n) {
        host.changes.add(8, 64, (n % 12) / 11.0);
        host.changes.add(0, 10, (n % 7) / 6.0);
        host.events.addNoteOn(5, 0, 60, 1.0f);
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
    audio.stop();
}

// The host's automation reaches the kernel by the audio thread's own mark, the controller's edits by
// the change bits another thread raises: both at once must lose neither.
TEST(ComponentConcurrency, ControllerEditsAndAutomationBothReachTheKernel) {
    Adapter adapter(nullptr);
    adapter.activate(64);
    auto& shaper = static_cast<desktop::ShaperEffect&>(adapter.effect());

    AudioThread audio(adapter, 64, [](PlayingHost& host, int n) {
        host.changes.add(0, 0, (n % 2) != 0 ? 0.6 : 0.4); // depth
    });
    for (int i = 0; i < 2000; ++i) {
        adapter->setParamNormalized(2, (i % 5) / 4.0); // mix
        adapter->setParamNormalized(9, (i % 3) / 2.0); // velocity
        if (i % 64 == 0) std::this_thread::yield();
    }
    adapter->setParamNormalized(2, 0.0); // dry
    const int seen = audio.blocks();
    while (audio.blocks() < seen + 20)
        std::this_thread::yield();
    audio.stop();

    EXPECT_EQ(shaper.kernel().parameter(2), 0.0f);
    EXPECT_EQ(shaper.kernel().parameter(9), shaper.value(9));
    const float depth = shaper.kernel().parameter(0);
    EXPECT_TRUE(depth == 40.0f || depth == 60.0f) << depth;
    // Dry once the mix has glided there: the output is the input.
    PlayingHost host(64);
    for (int i = 0; i < 200; ++i) {
        host.next();
        adapter->process(host.block.data);
    }
    for (int c = 0; c < 2; ++c)
        for (int f = 0; f < 64; ++f)
            ASSERT_NEAR(host.block.out[c][f], host.block.in[c][f], 1e-5f) << c << "/" << f;
}

int gPanel = 0;
void* openPanel() {
    return &gPanel;
}
void closePanel(void*) {}

TEST(ComponentConcurrency, PanelsOpenAndCloseWhileAudioPublishesTheSlot) {
    const desktop::ShaperPanelEntryPoints installed = desktop::shaperPanel();
    desktop::installShaperPanel({&openPanel, &closePanel, nullptr, nullptr});
    Adapter adapter(nullptr);
    adapter.activate(64);

    AudioThread audio(adapter, 64, [](PlayingHost& host, int n) {
        host.changes.add(0, 0, (n % 7) / 6.0);
        if (n % 3 == 0) host.events.addNoteOn(10, 0, 60, 1.0f);
    });

    desktop::Effect& effect = adapter.effect();
    // Enough blocks run while the panels come and go, however the two threads are scheduled.
    for (int i = 0; i < 2000 || audio.blocks() < 500; ++i) {
        void* first = effect.createPanel();
        void* second = (i % 2) != 0 ? effect.createPanel() : nullptr;
        KSTBeatTransport reading{};
        kst_beat_read(&effect.beatSlots[0], &reading);
        if (reading.source != 0) {
            EXPECT_EQ(reading.numerator, 4);
            EXPECT_EQ(reading.tempo, 120.0);
            EXPECT_EQ(reading.playing, 1);
        }
        if (second != nullptr) effect.destroyPanel(second);
        effect.destroyPanel(first);
        std::this_thread::yield();
    }
    audio.stop();
    EXPECT_FALSE(effect.watched()) << "every panel made was destroyed";
    desktop::installShaperPanel(installed);
}

} // namespace
} // namespace quarnel::plugins::testing
