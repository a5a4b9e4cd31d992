/*
 * Publishes transports into zeroed slots with kst_beat_write and reads them back with
 * kst_beat_read on a single thread. A finished write moves the sequence on by two, and a reader
 * that only meets an odd sequence leaves its output alone. Readers therefore fill in defaults
 * before they read, and the tests compare against those defaults to recognise a read that copied
 * nothing.
 */
#include "panels/records/panel_records.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <type_traits>

namespace {

KSTBeatTransport sample(double position) {
    KSTBeatTransport t{};
    t.source = 1;
    t.playing = 1;
    t.numerator = 7;
    t.denominator = 8;
    t.tempo = 132.5;
    t.position = position;
    t.barsPerSecond = 0.55;
    t.positionTime = 10.0;
    t.updateTime = 10.25;
    return t;
}

// What a reader sets before reading: its defaults survive a failed read.
KSTBeatTransport readerDefaults() {
    KSTBeatTransport t{};
    t.numerator = 4;
    t.denominator = 4;
    t.tempo = -1.0;
    t.position = -99.0;
    return t;
}

// Compares raw bytes, so padding would count too; both sides start from {} and are filled field by
// field.
bool sameTransport(const KSTBeatTransport& a, const KSTBeatTransport& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(BeatSlotRecords, AreZeroInitialisablePlainData) {
    static_assert(std::is_trivially_copyable_v<KSTBeatSlot> && std::is_standard_layout_v<KSTBeatSlot>);
    static_assert(std::is_standard_layout_v<QNPanelCallbacks> &&
                  std::is_trivially_copyable_v<QNPanelCallbacks>);
    static_assert(sizeof(KSTBeatSlot::sequence) == 4);
    KSTBeatSlot slots[2] = {};
    // Zero is even, so a zeroed slot counts as at rest and needs no set-up before its first write.
    EXPECT_EQ(slots[1].sequence, 0u);
}

TEST(BeatSlotReading, NeverWrittenSlotReadsNoTransport) {
    const KSTBeatSlot slot{};
    KSTBeatTransport out = readerDefaults();
    kst_beat_read(&slot, &out);
    EXPECT_EQ(out.source, 0);
}

TEST(BeatSlotReading, SlotThatStaysOddLeavesTheDefaults) {
    KSTBeatSlot slot{};
    const KSTBeatTransport written = sample(3.0);
    kst_beat_write(&slot, &written);
    // The write left 2 here. Nobody will ever finish this odd one, so the read has to give up by
    // itself instead of waiting.
    slot.sequence = 5; // a writer that stopped half way
    KSTBeatTransport out = readerDefaults();
    kst_beat_read(&slot, &out);
    EXPECT_TRUE(sameTransport(out, readerDefaults()));
}

TEST(BeatSlotWriting, SecondPublishIsVisibleAndSequenceCountsBothWrites) {
    KSTBeatSlot slot{};
    const KSTBeatTransport first = sample(1.0);
    const KSTBeatTransport second = sample(2.0);
    kst_beat_write(&slot, &first);
    EXPECT_EQ(slot.sequence, 2u);
    kst_beat_write(&slot, &second);
    EXPECT_EQ(slot.sequence, 4u);
    KSTBeatTransport out = readerDefaults();
    kst_beat_read(&slot, &out);
    EXPECT_TRUE(sameTransport(out, second));
}

TEST(BeatSlotWriting, SequenceWrapsAroundAndStaysEven) {
    KSTBeatSlot slot{};
    // The largest even 32-bit value: two steps take it through 0xFFFFFFFF to 0. The read below
    // must still deliver the data, although the sequence again equals that of a slot never
    // written.
    slot.sequence = 0xFFFFFFFEu;
    const KSTBeatTransport written = sample(5.0);
    kst_beat_write(&slot, &written);
    EXPECT_EQ(slot.sequence, 0u);
    KSTBeatTransport out = readerDefaults();
    kst_beat_read(&slot, &out);
    EXPECT_EQ(out.position, 5.0);
}

TEST(BeatSlotNullSafety, NullArgumentsDoNothing) {
    KSTBeatSlot slot{};
    KSTBeatTransport out = readerDefaults();
    kst_beat_read(nullptr, &out);
    EXPECT_TRUE(sameTransport(out, readerDefaults()));
    kst_beat_read(&slot, nullptr);
    kst_beat_write(nullptr, &out);
    kst_beat_write(&slot, nullptr);
    // A write that noticed the null source only after its first step would leave 1 here and block
    // later readers.
    EXPECT_EQ(slot.sequence, 0u);
}

TEST(BeatHostClock, IsMonotonicSeconds) {
    const double a = kst_beat_host_seconds();
    const double b = kst_beat_host_seconds();
    EXPECT_GT(a, 0.0);
    EXPECT_GE(b, a);
}

} // namespace
