// The kernel keeps a block's constants (targets, coefficients, the phase's increment and origin, the gate's
// target, the status) until one of their inputs changes. A kernel made to work every constant out again
// before each block (its parameters stored again with their own values) must play the same session bit
// for bit and publish the same status: any input whose change the kernel failed to notice shows here.

#include "shaper/kernel.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using quarnel::shaper::Kernel;

// Stores again the value of every parameter the block's constants come from, and the bypass; depth,
// mix and output are left alone, their stores would cancel a ramp.
void touchEverything(Kernel& k, bool bypassed) {
    for (unsigned id : {1u, 4u, 5u, 6u, 7u, 8u, 9u})
        k.setParameter(id, k.parameter(id));
    k.setBypass(bypassed);
}

// What a session changes between its blocks; each on its own, so that no change is noticed for another.
enum class Script { Transport, Notes, Clock, Parameters };

// Output samples and readings of a session whose script changes inputs of the block's constants between
// blocks.
std::vector<float> session(int trigger, Script script, bool touch) {
    Kernel k;
    k.prepare(48000.0, 2, 512);
    k.setParameter(5, static_cast<float>(trigger));
    k.setParameter(8, 1.0f); // "Duck"
    k.setParameter(1, 0.5f);
    k.setParameter(9, 70.0f); // velocity scales the depth in the note modes
    k.reset();
    // The note and clock modes need a note or a running clock to shape at all.
    if (script != Script::Notes) k.noteOn(0, 60, 0.9f);
    if (script != Script::Clock) k.midiStart();
    std::vector<float> l(200), r(200), ol(200), orr(200), result;
    std::array<float, 1024> table;
    for (int i = 0; i < 1024; ++i)
        table[i] = 0.5f + 0.5f * std::sin(i * 0.05f);
    double ppq = 2.0;
    double tempo = 133.0;
    bool playing = true;
    bool valid = true;
    bool bypassed = false;
    int t = 0;
    for (int block = 0; block < 120; ++block) {
        const int n = 16 + (block * 53) % 185;
        switch (script) {
        case Script::Transport:
            valid = block != 50;
            if (block == 10) tempo = 90.0;
            if (block == 20) playing = false;
            if (block == 25) playing = true, ppq = 13.5; // starts again elsewhere: a new play start
            if (block == 30) tempo = -4.0;               // not a tempo: the last one stays
            if (block == 35) tempo = 150.0;
            break;
        case Script::Notes:
            if (block == 5) k.noteOn(0, 60, 0.9f);
            if (block == 12) k.noteOn(1, 64, 0.3f);
            if (block == 30) k.noteOff(0, 60);
            if (block == 40) k.noteOff(1, 64);
            if (block == 50) k.noteOn(2, 67, 0.6f);
            if (block == 60) k.setParameter(9, 20.0f); // velocity
            break;
        case Script::Clock:
            if (block == 3) k.midiStart();
            if (block > 3 && block % (block < 60 ? 2 : 3) == 1) k.midiClockTick();
            if (block == 40) k.midiStop();
            if (block == 50) k.midiContinue();
            if (block == 72) k.midiSongPosition(32);
            break;
        case Script::Parameters:
            if (block == 10) k.setParameter(4, 1.0f);   // span
            if (block == 20) k.setParameter(7, 120.0f); // phase
            if (block == 30) k.setParameter(6, 5.0f);   // rate
            if (block == 40) k.setCustomTable(table.data()), k.setParameter(8, 0.0f);
            if (block == 50) k.setParameter(1, 9.0f); // smooth
            if (block == 60) bypassed = true, k.setBypass(true);
            if (block == 64) bypassed = false, k.setBypass(false);
            if (block == 70) k.setParameter(8, 3.0f); // a factory shape again
            if (block == 80) k.reset();
            break;
        }
        k.setHostTiming(valid, ppq, tempo, playing);
        if (touch) touchEverything(k, bypassed);

        for (int i = 0; i < n; ++i, ++t) {
            l[i] = std::sin(t * 0.01f);
            r[i] = 0.5f * std::cos(t * 0.013f);
        }
        const float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        k.process(in, out, 2, n);
        result.insert(result.end(), ol.begin(), ol.begin() + n);
        result.insert(result.end(), orr.begin(), orr.begin() + n);
        const Kernel::Meters m = k.readMeters();
        result.insert(result.end(), {m.gain, m.phase, m.tempo, static_cast<float>(m.hostTempoValid),
                                     static_cast<float>(m.clockRunning), static_cast<float>(m.noteHeld),
                                     static_cast<float>(m.lastNote)});
        if (playing) ppq += n / 48000.0 * 2.0;
    }
    return result;
}

TEST(KernelChanges, ConstantsKeptBetweenBlocksEqualThoseWorkedOutAfresh) {
    const Script scripts[] = {Script::Transport, Script::Notes, Script::Clock, Script::Parameters};
    for (Script script : scripts) {
        for (int trigger = 0; trigger < 6; ++trigger) {
            SCOPED_TRACE(testing::Message()
                         << "script " << static_cast<int>(script) << ", trigger " << trigger);
            const std::vector<float> kept = session(trigger, script, false);
            const std::vector<float> fresh = session(trigger, script, true);
            ASSERT_EQ(kept.size(), fresh.size());
            size_t first = kept.size();
            for (size_t i = 0; i < kept.size() && first == kept.size(); ++i) {
                // Bit for bit: no value is NaN, so != finds every difference.
                if (kept[i] != fresh[i]) first = i;
            }
            EXPECT_EQ(first, kept.size()) << "first difference: " << kept[first] << " vs " << fresh[first];
        }
    }
}

} // namespace
