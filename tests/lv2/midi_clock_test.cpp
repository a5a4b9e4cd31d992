// MIDI clock reaches the effect only through this format (VST3 hosts deliver no clock): start, ticks and
// stop from the atom input drive the "MIDI Clock" trigger and the MIDI beat slot of the real effect.

#include "lv2_host.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace quarnel::lv2::testing {
namespace {

// Renders a steady 0.5 input through "MIDI Clock" for `blocks` blocks of 1000 frames, one clock tick at
// the start of each (24 per quarter note: 120 BPM at 48 kHz), after a start message when `clock` is set.
std::vector<float> renderClocked(Instance& instance, bool clock, int blocks) {
    instance.control("trigger") = 3.0f;
    instance.control("curve") = 3.0f; // "Gate": open and shut within one cycle
    instance.control("span") = 2.0f;  // a quarter note
    instance.control("smooth") = 0.0f;
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        std::fill(instance.in[0].begin(), instance.in[0].end(), 0.5f);
        std::fill(instance.in[1].begin(), instance.in[1].end(), 0.5f);
        if (clock) {
            if (b == 0) instance.events.midi(0, {0xFA});
            instance.events.midi(0, {0xF8});
        }
        instance.run(1000);
        out.insert(out.end(), instance.out[0].begin(), instance.out[0].begin() + 1000);
    }
    return out;
}

TEST(Lv2MidiClock, ClockTicksDriveTheClockTrigger) {
    UridMap map;
    Instance running(map, nullptr, 48000.0, 1000);
    const std::vector<float> out = renderClocked(running, true, 96); // four quarter notes

    // Over the last quarter note (one cycle) the gate opens and shuts.
    const auto lastCycle = std::vector<float>(out.end() - 24000, out.end());
    const auto [low, high] = std::minmax_element(lastCycle.begin(), lastCycle.end());
    EXPECT_GT(*high - *low, 0.3f) << "the curve moves with the clock";

    Instance silent(map, nullptr, 48000.0, 1000);
    const std::vector<float> still = renderClocked(silent, false, 96);
    const auto stillCycle = std::vector<float>(still.end() - 24000, still.end());
    EXPECT_NE(lastCycle, stillCycle) << "without a running clock the trigger does not move";
}

TEST(Lv2MidiClock, TheBeatSlotFollowsTheClockInTheHostsTime) {
    // The editor's slot times ticks by the host clock at which they were applied, so the ticks here
    // arrive 20.8 ms apart in real time as well: 120 BPM.
    UridMap map;
    Instance instance(map, nullptr, 48000.0, 1000);
    instance.events.midi(0, {0xFA});
    // Ticks on fixed deadlines, so the time each block takes does not add up. A loaded machine wakes late
    // now and then, so the tempo is checked against the ticks' own spacing, as each block saw it.
    const auto start = std::chrono::steady_clock::now();
    double shortest = 1e9, longest = 0.0;
    auto last = start;
    for (int tick = 0; tick < 6; ++tick) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(20833) * tick);
        const auto now = std::chrono::steady_clock::now();
        if (tick > 0) {
            const double apart = std::chrono::duration<double>(now - last).count();
            shortest = std::min(shortest, apart);
            longest = std::max(longest, apart);
        }
        last = now;
        instance.events.midi(0, {0xF8});
        instance.run(1000);
    }
    KSTBeatTransport slot{};
    kst_beat_read(&instance.effect().beatSlots[1], &slot);
    EXPECT_EQ(slot.source, 2) << "the MIDI clock is the slot's source";
    EXPECT_EQ(slot.playing, 1);
    // 24 ticks a quarter note; the block's own clock reading lies a few microseconds after ours.
    EXPECT_GE(slot.tempo, 60.0 / (24.0 * longest) * 0.97);
    EXPECT_LE(slot.tempo, 60.0 / (24.0 * shortest) * 1.03);
    EXPECT_NEAR(slot.tempo, 120.0, 60.0) << "about 120 BPM";

    instance.events.midi(0, {0xFC});
    instance.run(1000);
    kst_beat_read(&instance.effect().beatSlots[1], &slot);
    EXPECT_EQ(slot.playing, 0) << "stop halts the clock";
}

} // namespace
} // namespace quarnel::lv2::testing
