// The adapters' shared hand-over of the host transport: beat slot 0 is written only while the effect is
// watched (emptied once when watching ends), the effect's timing arrives every block either way, and the
// host clock is read at most once per block.

#include "desktop/host_transport.h"
#include "support/test_effect.h"

#include <gtest/gtest.h>
#include <vector>

namespace quarnel::desktop {
namespace {

// An effect whose watcher the test switches, recording the timing it is handed.
class WatchedEffect : public undula::testing::StubEffect {
public:
    WatchedEffect() : StubEffect("Watched") { setWatched(false); }
    void watch(bool on) { setWatched(on); }
    void hostTiming(bool valid, double quarterNotes, double tempo, bool playing) noexcept override {
        timings.push_back({valid, quarterNotes, tempo, playing});
    }

    struct Timing {
        bool valid;
        double quarterNotes, tempo;
        bool playing;
    };
    std::vector<Timing> timings;
};

HostTransport playingAt(double quarterNotes) {
    HostTransport t;
    t.projectTimeValid = true;
    t.tempoValid = true;
    t.playing = true;
    t.quarterNotes = quarterNotes;
    t.tempo = 120.0;
    return t;
}

TEST(HostTransportPublisher, TheSlotIsWrittenOnlyWhileWatchedAndEmptiedWhenWatchingEnds) {
    struct Step {
        const char* what;
        bool watched;
        std::uint32_t sequence; // the slot's sequence number after the block
        int source;             // what a reader then finds
    };
    // One effect through every step, in order.
    const Step steps[] = {
        {"nobody has looked yet: never written", false, 0, 0},
        {"a panel opens", true, 2, 1},
        {"every watched block publishes", true, 4, 1},
        {"the panel closes: emptied once", false, 6, 0},
        {"then left alone", false, 6, 0},
        {"a panel opens again", true, 8, 1},
    };
    WatchedEffect effect;
    HostTransportPublisher publisher;
    double quarterNotes = 0.0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        effect.watch(step.watched);
        effect.timings.clear();
        publisher.beginBlock();
        publisher.publish(effect, playingAt(quarterNotes));

        // Relaxed: the test is the only thread.
        EXPECT_EQ(effect.beatSlots[0].sequence, step.sequence);
        KSTBeatTransport reading{};
        reading.source = -1;
        kst_beat_read(&effect.beatSlots[0], &reading);
        EXPECT_EQ(reading.source, step.source);
        if (step.source == 1) {
            EXPECT_DOUBLE_EQ(reading.position, quarterNotes / 4.0);
        }
        ASSERT_EQ(effect.timings.size(), 1u) << "the effect's timing arrives whoever looks";
        EXPECT_TRUE(effect.timings[0].valid);
        EXPECT_EQ(effect.timings[0].quarterNotes, quarterNotes);
        EXPECT_EQ(effect.timings[0].tempo, 120.0);
        EXPECT_TRUE(effect.timings[0].playing);
        quarterNotes += 0.5;
    }
    EXPECT_EQ(effect.beatSlots[1].sequence, 0u) << "the MIDI clock's slot is not the publisher's";
}

TEST(HostTransportPublisher, OneClockReadingServesAWholeBlock) {
    WatchedEffect effect;
    effect.watch(true);
    HostTransportPublisher publisher;

    const double before = kst_beat_host_seconds();
    publisher.beginBlock();
    const double first = publisher.hostSeconds();
    publisher.publish(effect, playingAt(1.0));
    KSTBeatTransport reading{};
    kst_beat_read(&effect.beatSlots[0], &reading);
    EXPECT_GE(first, before);
    EXPECT_LE(first, kst_beat_host_seconds());
    EXPECT_EQ(publisher.hostSeconds(), first) << "asked again within the block";
    EXPECT_EQ(reading.updateTime, first) << "the slot and the block's MIDI share the reading";
    EXPECT_EQ(reading.positionTime, first);

    // The next block reads the clock afresh.
    const double later = kst_beat_host_seconds();
    publisher.beginBlock();
    EXPECT_GE(publisher.hostSeconds(), later);
}

} // namespace
} // namespace quarnel::desktop
