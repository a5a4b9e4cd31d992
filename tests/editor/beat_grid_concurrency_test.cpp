// The beat grid reads the transport slots while the audio thread keeps publishing into them. Every frame
// must see one whole reading: a torn one would put the grid's anchor off the bars the writer published.

#include "editor/panel_harness.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace quarnel::editor {
namespace {

TEST(BeatGridConcurrency, FramesSeeWholeReadingsWhileTheAudioThreadPublishes) {
    testing::PanelHarness host;
    KSTBeatSlot slots[2]{};
    host.callbacks.beatSlots = slots;
    host.values[4] = 4; // one bar per cycle
    host.frame.phase = 0.0f;

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        // Whole bars only, so any consistent reading anchors the grid on a whole bar.
        for (uint32_t bar = 0; !stop.load(std::memory_order_relaxed); ++bar) { // relaxed: a plain stop flag
            const double now = kst_beat_host_seconds();
            const KSTBeatTransport t{1, 1, 4, 4, 120.0, static_cast<double>(bar % 1000), 1e-9, now, now};
            kst_beat_write(&slots[0], &t);
            // Once a block, as an audio thread writes: back-to-back writes could keep a frame's bounded
            // read from ever finding the slot between two of them on a loaded machine.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    int anchored = 0;
    for (int frame = 0; frame < 300; ++frame) {
        host.shaper().gridAnchor = std::nan(""); // anchor afresh from this frame's reading
        host.draw();
        if (std::isfinite(host.shaper().gridAnchor)) {
            ++anchored;
            const double anchor = host.shaper().gridAnchor;
            EXPECT_NEAR(anchor, std::round(anchor), 1e-6) << "frame " << frame;
        }
    }
    stop.store(true, std::memory_order_relaxed); // relaxed: the join below orders everything else
    audio.join();
    EXPECT_GT(anchored, 0);
}

} // namespace
} // namespace quarnel::editor
