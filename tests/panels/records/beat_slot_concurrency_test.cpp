#include "panels/records/panel_records.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Every field derives from one counter, so a reading mixing two writes shows up as disagreeing fields.
KSTBeatTransport fromCounter(std::uint32_t k) {
    KSTBeatTransport t{};
    t.source = 1 + static_cast<std::int32_t>(k % 2);
    t.playing = static_cast<std::int32_t>(k % 3);
    t.numerator = static_cast<std::int32_t>(k);
    t.denominator = static_cast<std::int32_t>(k ^ 0x5A5A5A5Au);
    t.tempo = static_cast<double>(k) * 0.5;
    t.position = static_cast<double>(k) * 2.0;
    t.barsPerSecond = -static_cast<double>(k);
    t.positionTime = static_cast<double>(k) + 0.25;
    t.updateTime = static_cast<double>(k) + 0.75;
    return t;
}

bool consistent(const KSTBeatTransport& t) {
    const auto k = static_cast<std::uint32_t>(t.numerator);
    const KSTBeatTransport expected = fromCounter(k);
    return t.source == expected.source && t.playing == expected.playing &&
           t.denominator == expected.denominator && t.tempo == expected.tempo &&
           t.position == expected.position && t.barsPerSecond == expected.barsPerSecond &&
           t.positionTime == expected.positionTime && t.updateTime == expected.updateTime;
}

TEST(BeatSlotConcurrency, ReaderNeverSeesATornWrite) {
    KSTBeatSlot slot{};
    constexpr std::uint32_t kWrites = 100000;
    std::atomic<bool> done{false};
    std::atomic<bool> readerRunning{false};

    std::thread writer([&] {
        // acquire: nothing to see, only to wait until the reader is looping
        while (!readerRunning.load(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
        for (std::uint32_t k = 1; k <= kWrites; ++k) {
            const KSTBeatTransport t = fromCounter(k);
            kst_beat_write(&slot, &t);
            // A real writer publishes once per audio block; without a pause a reader that gives up after
            // eight attempts might never get through.
            if (k % 4 == 0) {
                std::this_thread::yield();
            }
        }
        // release: the reader's final read below happens after every write
        done.store(true, std::memory_order_release);
    });

    std::uint32_t last = 0;
    std::uint64_t readings = 0;
    bool torn = false;
    bool backwards = false;
    // release: lets the writer start
    readerRunning.store(true, std::memory_order_release);
    // acquire: pairs with the writer's release so the last pass sees the final write
    while (!done.load(std::memory_order_acquire)) {
        KSTBeatTransport out{};
        out.source = -1; // marks "nothing read": the slot's own values are never negative
        kst_beat_read(&slot, &out);
        if (out.source == -1 || out.source == 0) {
            continue;
        }
        ++readings;
        torn = torn || !consistent(out);
        const auto k = static_cast<std::uint32_t>(out.numerator);
        backwards = backwards || k < last;
        last = k;
    }
    writer.join();

    EXPECT_FALSE(torn);
    EXPECT_FALSE(backwards);
    KSTBeatTransport final{};
    kst_beat_read(&slot, &final);
    EXPECT_EQ(final.numerator, static_cast<std::int32_t>(kWrites));
    EXPECT_EQ(slot.sequence, 2 * kWrites);
    EXPECT_GT(readings, 0u) << "the reader never got a reading while the writer ran";
}

} // namespace
