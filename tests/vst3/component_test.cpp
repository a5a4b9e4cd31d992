// The adapter observed call by call through an effect that records what reaches it.

#include "adapter_fixture.h"
#include "desktop/shaper_panel_link.h"
#include "desktop/state.h"
#include "panels/records/panel_records.h"
#include "recording_effect.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace quarnel::plugins::testing {
namespace {

using Call = RecordingEffect::Call;
using vst3::ProcessContext;

// Each test gets a new Adapter around a RecordingEffect. It queues points in adapter.changes and
// notes in adapter.events, runs a block, then compares effect->calls with the expected sequence.
// Activation and earlier blocks are recorded too, so tests clear the calls first where they count
// or index them.
class ComponentTest : public ::testing::Test {
protected:
    ComponentTest() : adapter(makeEffect()) {}

    // Ownership moves to the adapter, while the raw pointer kept here stays usable as long as the
    // adapter holds the effect. Tests read the recording through it and must not delete it.
    std::unique_ptr<desktop::Effect> makeEffect() {
        auto owned = std::make_unique<RecordingEffect>();
        effect = owned.get();
        return owned;
    }

    // The calls of the kinds a block produces, from the last clear() on.
    std::vector<Call> blockCalls() const {
        std::vector<Call> out;
        for (const Call& c : effect->calls)
            if (c.kind == Call::Value || c.kind == Call::Midi || c.kind == Call::Process ||
                c.kind == Call::Bypass)
                out.push_back(c);
        return out;
    }

    // Must stay declared before adapter. Members are initialized in declaration order, and the
    // adapter's initializer calls makeEffect(), which writes this pointer. With the order swapped,
    // the nullptr initializer would run afterwards and wipe it.
    RecordingEffect* effect = nullptr;
    Adapter adapter;
};

// Three points cut 64 frames into slices of 10, 10, 10 and 34, with one value call between
// neighbours: four process calls plus three values make seven. Process calls therefore sit at even
// indices and values at odd ones. Parameter 0 maps normalized 0.1 to plain 1.0, so the values
// arrive as 1, 2 and 3.
TEST_F(ComponentTest, EachAutomationPointTakesEffectAtItsOwnSample) {
    adapter.activate();
    effect->calls.clear();
    adapter.changes.add(0, 10, 0.1);
    adapter.changes.add(0, 20, 0.2);
    adapter.changes.add(0, 30, 0.3);
    const Block block = adapter.run(64);

    const auto calls = blockCalls();
    ASSERT_EQ(calls.size(), 7u);
    const int expectedFrames[] = {10, 10, 10, 34};
    const float expectedValues[] = {1.0f, 2.0f, 3.0f};
    for (int slice = 0; slice < 4; ++slice) {
        const Call& process = calls[static_cast<std::size_t>(slice * 2)];
        ASSERT_EQ(process.kind, Call::Process) << "slice " << slice;
        EXPECT_EQ(process.frames, expectedFrames[slice]);
        // A slice has to point into the host's buffer at its own offset: slice 2 begins at sample
        // 20. Frame counts alone would not notice a slice that processed the start of the block
        // again.
        EXPECT_EQ(process.in0, block.in[0].data() + slice * 10)
            << "slice " << slice << " starts at its sample";
        if (slice < 3) {
            const Call& value = calls[static_cast<std::size_t>(slice * 2 + 1)];
            ASSERT_EQ(value.kind, Call::Value);
            EXPECT_EQ(value.id, 0u);
            EXPECT_FLOAT_EQ(value.plain, expectedValues[slice]);
        }
    }
    // Every sample went through the effect once.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_FLOAT_EQ(block.out[c][i], block.in[c][i] * 0.5f);
    EXPECT_EQ(block.outputBus.silenceFlags, 0u);
}

// Events are ordered by offset first, so the note at 0 leads although it was queued last. At
// offset 5 the parameters precede MIDI, and parameter 2 stays ahead of parameter 0 because ids
// play no part in the order. The block splits into 5 + 11 frames.
TEST_F(ComponentTest, EventsAtOneOffsetKeepParametersFirstThenTheHostsOrder) {
    adapter.activate();
    effect->calls.clear();
    adapter.events.addNoteOn(5, 0, 60, 0.0f); // velocity 0 stays a note-on
    adapter.events.addNoteOff(5, 3, 61);
    adapter.events.addNoteOn(0, 17, 200, 0.5f); // channel and pitch masked; 63.5 rounds up
    adapter.changes.add(2, 5, 1.0);
    adapter.changes.add(0, 5, 0.5);
    adapter.run(16);

    const auto calls = blockCalls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].kind, Call::Midi);
    // Channel 17 keeps its low four bits, giving 1 and status 0x91. Pitch 200 keeps its low seven
    // bits, giving 72. Velocity 0.5 * 127 is 63.5, which becomes 64.
    EXPECT_EQ(calls[0].status, 0x91);
    EXPECT_EQ(calls[0].data1, 72);
    EXPECT_EQ(calls[0].data2, 64);
    EXPECT_EQ(calls[1].kind, Call::Process);
    EXPECT_EQ(calls[1].frames, 5);
    EXPECT_EQ(calls[2].kind, Call::Value);
    EXPECT_EQ(calls[2].id, 2u);
    EXPECT_EQ(calls[3].kind, Call::Value);
    EXPECT_EQ(calls[3].id, 0u);
    EXPECT_EQ(calls[4].kind, Call::Midi);
    EXPECT_EQ(calls[4].status, 0x90);
    EXPECT_EQ(calls[4].data1, 60);
    // In MIDI a note-on with velocity 0 is read as a note-off, so the smallest velocity sent for a
    // note-on is 1.
    EXPECT_EQ(calls[4].data2, 1);
    EXPECT_EQ(calls[5].kind, Call::Midi);
    EXPECT_EQ(calls[5].status, 0x83);
    EXPECT_EQ(calls[5].data2, 0);
    EXPECT_EQ(calls[6].kind, Call::Process);
    EXPECT_EQ(calls[6].frames, 11);
}

// Velocity is scaled by 127, rounded and held within 1 to 127. For example 0.004 gives 0.508 and
// rounds to 1, while 7.0 is cut to 127. NaN needs its own case because it compares false with both
// limits; it ends at 1.
TEST_F(ComponentTest, VelocityBecomesADataByteBetweenOneAnd127) {
    adapter.activate();
    struct Case {
        float velocity;
        int expected;
    };
    for (const Case c : {Case{0.0f, 1}, Case{-1.0f, 1}, Case{NAN, 1}, Case{0.004f, 1}, Case{0.5f, 64},
                         Case{1.0f, 127}, Case{7.0f, 127}}) {
        effect->calls.clear();
        adapter.events.addNoteOn(0, 0, 60, c.velocity);
        // run() leaves the queues empty, so each case sees its own note alone. Tests that call
        // process() directly clear the queues themselves.
        adapter.run(4);
        const auto midi = effect->callsOf(Call::Midi);
        ASSERT_EQ(midi.size(), 1u) << c.velocity;
        EXPECT_EQ(midi[0].data2, c.expected) << c.velocity;
    }
}

// Hosts may send a block without audio just to deliver parameter changes. The events still have to
// arrive in offset order (value at 0, bypass at 3, note at 7), even though those offsets lie past
// the end of an empty block, and no process call may appear among them.
TEST_F(ComponentTest, BlocksWithoutAudioStillApplyEveryEvent) {
    adapter.activate();
    struct Case {
        const char* name;
        int frames;
        int inputs;
    };
    for (const Case c :
         {Case{"0 samples", 0, 1}, Case{"negative samples", -5, 1}, Case{"no busses", 32, 0}}) {
        SCOPED_TRACE(c.name);
        effect->calls.clear();
        adapter.changes.add(0, 0, 0.5);
        adapter.changes.add(vst3::ParamID{1000}, 3, 1.0);
        adapter.events.addNoteOn(7, 0, 64, 1.0f);
        // The storage cannot have a negative size, so it is built with at least zero frames. The
        // raw count, -5 in one case, goes into the block data separately.
        Block block(2, std::max(c.frames, 0));
        block.data.numSamples = c.frames;
        block.data.numInputs = c.inputs;
        block.data.numOutputs = c.inputs;
        block.data.inputParameterChanges = &adapter.changes;
        block.data.inputEvents = &adapter.events;
        adapter->process(block.data);
        adapter.changes.clear();
        adapter.events.clear();
        const auto calls = blockCalls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].kind, Call::Value);
        EXPECT_EQ(calls[1].kind, Call::Bypass);
        EXPECT_TRUE(calls[1].flag);
        EXPECT_EQ(calls[2].kind, Call::Midi);
    }
}

// A block longer than the prepared maximum is cut up even when it has no events: 70 frames at a
// maximum of 32 become 32, 32 and 6. A maximum of 0 counts as 1, since slices of zero frames would
// never get through the block.
TEST_F(ComponentTest, SlicesNeverExceedTheMaximumBlock) {
    struct Case {
        int maxBlock;
        int frames;
        std::vector<int> slices;
    };
    for (const Case& c : {Case{16, 64, {16, 16, 16, 16}}, Case{32, 70, {32, 32, 6}}, Case{1, 3, {1, 1, 1}},
                          Case{0, 2, {1, 1}}, Case{4096, 100, {100}}}) {
        SCOPED_TRACE(c.maxBlock);
        // The component is deactivated before each new setup, because VST3 allows the processing
        // setup to change only while the component is inactive.
        adapter->setActive(0);
        adapter.activate(c.maxBlock);
        EXPECT_EQ(adapter->maxBlock(), std::max(1, c.maxBlock));
        effect->calls.clear();
        adapter.run(c.frames);
        std::vector<int> slices;
        for (const Call& call : effect->callsOf(Call::Process))
            slices.push_back(call.frames);
        EXPECT_EQ(slices, c.slices);
    }
}

// Offset -4 applies before the first frame and offset 500 after the last. Neither is dropped, and
// neither adds an empty slice: the 32 frames stay in one process call between the two values.
TEST_F(ComponentTest, EventsOutsideTheBlockApplyAtItsEdges) {
    adapter.activate();
    effect->calls.clear();
    adapter.changes.add(0, -4, 0.1);
    adapter.changes.add(2, 500, 1.0);
    adapter.run(32);
    const auto calls = blockCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Call::Value);
    EXPECT_EQ(calls[1].kind, Call::Process);
    EXPECT_EQ(calls[1].frames, 32);
    EXPECT_EQ(calls[2].kind, Call::Value);
    EXPECT_EQ(calls[2].id, 2u);
}

// Offsets are brought up to 0 before the events are ordered, and equal offsets keep the order in
// which they were read. Sorting the raw offsets would put the note at -9 ahead of the point at -2.
// Only the point at 6 splits the block, into 6 + 10 frames.
TEST_F(ComponentTest, EventsBeforeTheBlockApplyAtItsFirstFrameInTheOrderTheyCame) {
    adapter.activate();
    effect->calls.clear();
    adapter.changes.add(0, -2, 0.1);
    adapter.changes.add(0, 6, 0.3);
    adapter.changes.add(2, 0, 1.0);
    adapter.events.addNoteOn(-9, 0, 60, 1.0f); // earlier than every point, but read after them
    adapter.events.addNoteOn(0, 0, 61, 1.0f);
    adapter.run(16);
    const auto calls = blockCalls();
    ASSERT_EQ(calls.size(), 7u);
    const Call::Kind kinds[] = {Call::Value,   Call::Value, Call::Midi,   Call::Midi,
                                Call::Process, Call::Value, Call::Process};
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(calls[i].kind, kinds[i]) << "call " << i;
    EXPECT_FLOAT_EQ(calls[0].plain, 1.0f);
    EXPECT_EQ(calls[1].id, 2u);
    EXPECT_EQ(calls[2].data1, 60);
    EXPECT_EQ(calls[3].data1, 61);
    EXPECT_EQ(calls[4].frames, 6);
    EXPECT_FLOAT_EQ(calls[5].plain, 3.0f);
    EXPECT_EQ(calls[6].frames, 10);
}

// Timing comes once per block, not once per slice, and ahead of all processing. It is also
// delivered when no audio can be processed, so the cases without buffers or frames expect one
// timing call and no slices.
TEST_F(ComponentTest, TheTimingReachesTheEffectOnceBeforeItsFirstSlice) {
    struct Case {
        const char* name;
        int frames;
        int pointAt; // -1: no point
        bool buffers;
        std::size_t slices;
    };
    for (const Case c : {Case{"one slice", 32, 0, true, 1}, Case{"sliced", 32, 10, true, 2},
                         Case{"no buffers", 32, 10, false, 0}, Case{"no frames", 0, 0, true, 0},
                         Case{"no events", 8, -1, true, 1}}) {
        SCOPED_TRACE(c.name);
        adapter.activate();
        ProcessContext context{};
        context.state =
            ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid | ProcessContext::kPlaying;
        context.projectTimeMusic = 3.5;
        context.tempo = 97.0;
        effect->calls.clear();
        if (c.pointAt >= 0) adapter.changes.add(0, c.pointAt, 0.4);
        Block block(2, c.frames);
        // Removing the output pointer array rules out processing while the frame count stays at
        // 32, which tells this case apart from the one with no frames.
        if (!c.buffers) block.outputBus.channelBuffers32 = nullptr;
        block.data.inputParameterChanges = &adapter.changes;
        block.data.inputEvents = &adapter.events;
        block.data.processContext = &context;
        adapter->process(block.data);
        adapter.changes.clear();

        std::vector<Call::Kind> kinds;
        for (const Call& call : effect->calls)
            if (call.kind == Call::Timing || call.kind == Call::Process) kinds.push_back(call.kind);
        // The extra one is the timing call. The sliced case thus expects three entries: timing,
        // then the slices on either side of the point at 10.
        ASSERT_EQ(kinds.size(), c.slices + 1);
        EXPECT_EQ(kinds[0], Call::Timing);
        EXPECT_EQ(effect->callsOf(Call::Timing).size(), 1u);
        EXPECT_EQ(effect->callsOf(Call::Timing)[0].quarterNotes, 3.5);
        EXPECT_EQ(effect->callsOf(Call::Timing)[0].tempo, 97.0);
        EXPECT_EQ(effect->callsOf(Call::Value).size(), c.pointAt >= 0 ? 1u : 0u) << "the point still applies";
    }
}

// Unknown ids and NaN are dropped without a call. Bypass is a switch with its threshold at 0.5, so
// 0.49 turns it off and 0.5 turns it on, and both points are passed on in order.
TEST_F(ComponentTest, OnlyKnownIdsAndUsableValuesReachTheEffect) {
    adapter.activate();
    effect->calls.clear();
    adapter.changes.add(77, 0, 0.5);          // no such parameter
    adapter.changes.add(0xFFFFFFFFu, 0, 0.5); // must not be mistaken for a MIDI message
    adapter.changes.add(0, 0, NAN);
    adapter.changes.add(vst3::ParamID{1000}, 1, 0.49);
    adapter.changes.add(vst3::ParamID{1000}, 2, 0.5);
    adapter.run(8);
    const auto calls = blockCalls();
    std::vector<Call::Kind> kinds;
    for (const Call& c : calls)
        if (c.kind != Call::Process) kinds.push_back(c.kind);
    EXPECT_EQ(kinds, (std::vector<Call::Kind>{Call::Bypass, Call::Bypass}));
    EXPECT_FALSE(effect->callsOf(Call::Bypass)[0].flag);
    EXPECT_TRUE(effect->callsOf(Call::Bypass)[1].flag);
}

// One limit of 512 covers both kinds of event, and parameters are collected first. 510 points
// leave room for 2 of 5 notes, while 600 points use up the room and no note gets through.
TEST_F(ComponentTest, AtMost512EventsPerBlockParametersBeforeMidi) {
    adapter.activate();
    struct Case {
        int points;
        int notes;
        std::size_t values;
        std::size_t midi;
    };
    for (const Case c : {Case{600, 3, 512, 0}, Case{510, 5, 510, 2}, Case{0, 700, 0, 512}}) {
        effect->calls.clear();
        for (int i = 0; i < c.points; ++i)
            adapter.changes.add(static_cast<vst3::ParamID>(i % 3), i % 64, 0.5);
        for (int i = 0; i < c.notes; ++i)
            adapter.events.addNoteOn(i % 64, 0, 60, 1.0f);
        adapter.run(64);
        EXPECT_EQ(effect->callsOf(Call::Value).size(), c.values) << c.points << "/" << c.notes;
        EXPECT_EQ(effect->callsOf(Call::Midi).size(), c.midi) << c.points << "/" << c.notes;
    }
}

// The channel count is the smallest of the input count, the output count and two: 3 in and 4 out
// give 2, and 2 in and 1 out give 1. With zero channels on one side the effect is not called, yet
// the point still applies.
TEST_F(ComponentTest, ChannelsFollowTheNarrowerBusAndAtMostTwo) {
    adapter.activate();
    struct Case {
        int inChannels;
        int outChannels;
        int expected; // 0: the effect is not called
    };
    for (const Case c : {Case{1, 1, 1}, Case{2, 2, 2}, Case{3, 4, 2}, Case{2, 1, 1}, Case{0, 2, 0}}) {
        effect->calls.clear();
        // Four channels are allocated whatever the case claims, so a write past the second channel
        // lands in real memory and shows up in the checks on channels 2 and 3.
        Block block(4, 16);
        block.inputBus.numChannels = c.inChannels;
        block.outputBus.numChannels = c.outChannels;
        // The point at 8 splits the 16 frames, which is why the cases with audio expect two
        // process calls.
        adapter.changes.add(0, 8, 0.5);
        block.data.inputParameterChanges = &adapter.changes;
        adapter->process(block.data);
        adapter.changes.clear();
        const auto process = effect->callsOf(Call::Process);
        EXPECT_EQ(effect->callsOf(Call::Value).size(), 1u);
        if (c.expected == 0) {
            EXPECT_TRUE(process.empty());
        } else {
            ASSERT_EQ(process.size(), 2u);
            EXPECT_EQ(process[0].channels, c.expected);
        }
        // Channels past the second are never written.
        EXPECT_EQ(block.out[2][0], 0.0f);
        EXPECT_EQ(block.out[3][0], 0.0f);
    }
}

// Three layouts that cannot be processed: no input pointer array, 64-bit samples, and one null
// channel pointer. The last skips the whole block, not just the channel without a buffer.
TEST_F(ComponentTest, MissingOrWideBuffersAreNotTouched) {
    adapter.activate();
    effect->calls.clear();
    Block block(2, 16);
    block.inputBus.channelBuffers32 = nullptr;
    adapter->process(block.data);
    Block wide(2, 16);
    wide.data.symbolicSampleSize = vst3::kSample64;
    adapter->process(wide.data);
    Block hole(2, 16);
    hole.outPointers[1] = nullptr;
    adapter->process(hole.data);
    EXPECT_TRUE(effect->callsOf(Call::Process).empty());
}

TEST_F(ComponentTest, ActivationPreparesWithTheHostsSetupAndOutputArrangement) {
    vst3::SpeakerArrangement mono = vst3::SpeakerArr::kMono;
    ASSERT_EQ(adapter->setBusArrangements(&mono, 1, &mono, 1), vst3::kResultTrue);
    // Cleared after the arrangement is set, so the single Prepare and Reset counted below must
    // come from the activation itself.
    effect->calls.clear();
    adapter.activate(256, 96000.0);
    const auto prepare = effect->callsOf(Call::Prepare);
    ASSERT_EQ(prepare.size(), 1u);
    EXPECT_EQ(prepare[0].channels, 1);
    EXPECT_EQ(prepare[0].frames, 256);
    EXPECT_EQ(prepare[0].rate, 96000.0);
    EXPECT_EQ(effect->callsOf(Call::Reset).size(), 1u);
}

// One host context and what should come of it. The slot counts in bars: position is quarter notes
// divided by the quarters in a bar, and barsPerSecond is tempo / 60 / quarters per bar while
// playing, otherwise 0. At 120 in 4/4, 8 quarters give position 2.0 and speed 0.5.
struct TransportCase {
    const char* name;
    vst3::uint32 state;
    double projectTime;
    double barStart;
    double tempo;
    int numerator;
    int denominator;
    // Expected slot reading.
    int source;
    int playing;
    int slotNumerator;
    int slotDenominator;
    double position;
    double barsPerSecond;
    // Expected hostTiming validity.
    bool timingValid;
};

constexpr vst3::uint32 kTimeAndTempo = ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid;
constexpr vst3::uint32 kPlaying = ProcessContext::kPlaying;
constexpr vst3::uint32 kSignature = ProcessContext::kTimeSigValid;
constexpr vst3::uint32 kBarStart = ProcessContext::kBarPositionValid;

// With a valid bar start the position is that bar's number plus the distance into it. In 3/4, a
// start at 16 is bar 5 and 17.5 lies 1.5 / 3 further, giving 5.5 instead of 17.5 / 3. A start 4
// quarters back is more than one 3/4 bar away, so it is ignored and the plain division applies.
const TransportCase kTransportCases[] = {
    {"4/4 playing", kTimeAndTempo | kPlaying | kSignature, 8.0, 0.0, 120.0, 4, 4, 1, 1, 4, 4, 2.0, 0.5, true},
    {"stopped", kTimeAndTempo | kSignature, 8.0, 0.0, 120.0, 4, 4, 1, 0, 4, 4, 2.0, 0.0, true},
    {"no signature flag", kTimeAndTempo | kPlaying, 6.0, 0.0, 90.0, 3, 4, 1, 1, 4, 4, 1.5, 90.0 / 60.0 / 4.0,
     true},
    {"0/0 is 4/4", kTimeAndTempo | kSignature, 4.0, 0.0, 120.0, 0, 0, 1, 0, 4, 4, 1.0, 0.0, true},
    {"7/128 is 7/4", kTimeAndTempo | kSignature, 14.0, 0.0, 120.0, 7, 128, 1, 0, 7, 4, 2.0, 0.0, true},
    {"3/4 bar start anchors the count", kTimeAndTempo | kSignature | kBarStart, 17.5, 16.0, 120.0, 3, 4, 1, 0,
     3, 4, 5.5, 0.0, true},
    {"bar start without its flag", kTimeAndTempo | kSignature, 17.5, 16.0, 120.0, 3, 4, 1, 0, 3, 4,
     17.5 / 3.0, 0.0, true},
    {"bar start too far back", kTimeAndTempo | kSignature | kBarStart, 20.0, 16.0, 120.0, 3, 4, 1, 0, 3, 4,
     20.0 / 3.0, 0.0, true},
    {"tempo 0", kTimeAndTempo | kPlaying, 8.0, 0.0, 0.0, 4, 4, 0, 0, 4, 4, 0.0, 0.0, true},
    {"tempo 1000", kTimeAndTempo | kPlaying, 8.0, 0.0, 1000.0, 4, 4, 0, 0, 4, 4, 0.0, 0.0, true},
    {"time not finite", kTimeAndTempo | kPlaying, INFINITY, 0.0, 120.0, 4, 4, 0, 0, 4, 4, 0.0, 0.0, true},
    {"no tempo flag", ProcessContext::kProjectTimeMusicValid | kPlaying, 8.0, 0.0, 120.0, 4, 4, 0, 0, 4, 4,
     0.0, 0.0, false},
};

TEST_F(ComponentTest, HostTransportReachesTheBeatSlotAndTheEffect) {
    adapter.activate();
    for (const TransportCase& c : kTransportCases) {
        SCOPED_TRACE(c.name);
        ProcessContext context{};
        context.state = c.state;
        context.projectTimeMusic = c.projectTime;
        context.barPositionMusic = c.barStart;
        context.tempo = c.tempo;
        context.timeSigNumerator = c.numerator;
        context.timeSigDenominator = c.denominator;
        effect->calls.clear();
        // Taken before the block so that the slot's update time has a lower bound from the same
        // clock.
        const double before = kst_beat_host_seconds();
        adapter.run(8, &context);

        KSTBeatTransport reading{};
        // Neither expected source is -1, so a read that fills in nothing cannot pass for a valid
        // result.
        reading.source = -1;
        kst_beat_read(&effect->beatSlots[0], &reading);
        EXPECT_EQ(reading.source, c.source);
        EXPECT_EQ(reading.playing, c.playing);
        EXPECT_EQ(reading.numerator, c.slotNumerator);
        EXPECT_EQ(reading.denominator, c.slotDenominator);
        EXPECT_NEAR(reading.position, c.position, 1e-9);
        EXPECT_NEAR(reading.barsPerSecond, c.barsPerSecond, 1e-12);
        // The slot carries the tempo only when the transport was accepted. The timing call further
        // down gets the host's number unchanged, even 0 or 1000.
        EXPECT_EQ(reading.tempo, c.source == 1 ? c.tempo : 0.0);
        EXPECT_GE(reading.updateTime, before);
        EXPECT_EQ(reading.positionTime, reading.updateTime);

        const auto timing = effect->callsOf(Call::Timing);
        ASSERT_EQ(timing.size(), 1u);
        EXPECT_EQ(timing[0].flag, c.timingValid);
        EXPECT_EQ(timing[0].tempo, c.tempo) << "the raw tempo is passed on";
        EXPECT_EQ(timing[0].playing, (c.state & kPlaying) != 0);
    }
}

// A block without a process context leaves the slot as it was, and a sequence of 0 shows that
// nothing has been published since it was created.
TEST_F(ComponentTest, WithoutAContextNeitherSlotNorTimingIsTouched) {
    adapter.activate();
    effect->calls.clear();
    adapter.run(8);
    EXPECT_TRUE(effect->callsOf(Call::Timing).empty());
    // Relaxed: the test is the only thread.
    EXPECT_EQ(effect->beatSlots[0].sequence, 0u);
}

TEST_F(ComponentTest, EveryBlockPublishesTheSlotOnce) {
    adapter.activate();
    ProcessContext context{};
    context.state = kTimeAndTempo;
    context.tempo = 120.0;
    adapter.run(8, &context);
    adapter.run(8, &context);
    // Each publication raises the sequence by two, so two blocks give 4. Publishing per slice, or
    // during activation, would raise it further.
    EXPECT_EQ(effect->beatSlots[0].sequence, 4u);
}

// The clock is read once per block, and that reading stamps both notes and the slot. Reading it
// again for each slice would give the note at 40 a later time than the note at 0, although both
// came in the same block.
TEST_F(ComponentTest, ABlocksMidiSharesOneHostClockReadingWithTheSlot) {
    adapter.activate();
    ProcessContext context{};
    context.state = kTimeAndTempo;
    context.tempo = 120.0;
    effect->calls.clear();
    adapter.events.addNoteOn(0, 0, 60, 1.0f);
    adapter.changes.add(0, 20, 0.5); // a slice between the two notes
    adapter.events.addNoteOn(40, 0, 62, 1.0f);
    const double before = kst_beat_host_seconds();
    adapter.run(64, &context);
    const double after = kst_beat_host_seconds();

    const auto midi = effect->callsOf(Call::Midi);
    ASSERT_EQ(midi.size(), 2u);
    EXPECT_GE(midi[0].seconds, before);
    EXPECT_LE(midi[0].seconds, after);
    EXPECT_EQ(midi[1].seconds, midi[0].seconds);
    KSTBeatTransport reading{};
    kst_beat_read(&effect->beatSlots[0], &reading);
    EXPECT_EQ(reading.updateTime, midi[0].seconds);

    adapter.events.addNoteOff(0, 0, 60);
    adapter.run(64);
    const auto next = effect->callsOf(Call::Midi);
    // The calls were not cleared between the blocks, so the first two entries are the earlier
    // notes and index 2 is the new note-off. This block has no context, yet its MIDI still gets a
    // time.
    ASSERT_EQ(next.size(), 3u);
    EXPECT_GE(next[2].seconds, after) << "the next block reads the clock afresh";
}

// Changes made through the controller reach the effect without any block being run. Parameter 1
// sets the recording effect's latency, with normalized 0.25 giving 250 samples. The host is told
// to restart only when the latency differs from the one last reported.
TEST_F(ComponentTest, ControllerChangesReachTheEffectAndReportLatency) {
    EXPECT_EQ(adapter->setParamNormalized(0, 0.3), vst3::kResultOk);
    EXPECT_FLOAT_EQ(adapter.effect().value(0), 3.0f);
    EXPECT_TRUE(adapter.handler.restarts.empty());
    adapter->setParamNormalized(0, NAN);
    EXPECT_FLOAT_EQ(adapter.effect().value(0), 3.0f) << "a value that is not a number changes nothing";

    EXPECT_EQ(adapter->setParamNormalized(1, 0.25), vst3::kResultOk);
    EXPECT_EQ(adapter.handler.restarts, (std::vector<vst3::int32>{vst3::kLatencyChanged}));
    EXPECT_EQ(adapter->reportedLatency(), 250);
    EXPECT_EQ(adapter->getParamNormalized(1), 0.25);

    // The same latency again is no change.
    adapter->setParamNormalized(1, 0.25);
    EXPECT_EQ(adapter.handler.restarts.size(), 1u);

    adapter->setParamNormalized(1000, 1.0);
    EXPECT_TRUE(adapter.effect().bypass());
    adapter->setParamNormalized(1000, 0.2);
    EXPECT_FALSE(adapter.effect().bypass());
}

TEST(ComponentLatency, TheRunLoopTimerReportsLatencyChangedOnTheAudioThread) {
    // The loop and the host are declared before the adapter so that they are destroyed after it;
    // the component holds a reference to the run loop until it terminates.
    tools::ManualRunLoop loop;
    tools::HostApplication host(&loop);
    auto owned = std::make_unique<RecordingEffect>();
    Adapter adapter(std::move(owned), &host);
    EXPECT_FALSE(adapter->latencyTimerRunning());
    adapter.activate();
    ASSERT_EQ(loop.timers().size(), 1u);
    EXPECT_EQ(loop.timers()[0].milliseconds, 250u);
    EXPECT_TRUE(adapter->latencyTimerRunning());

    loop.fireTimers();
    EXPECT_TRUE(adapter.handler.restarts.empty()) << "nothing changed yet";

    // Parameter 1 at 0.5 gives a latency of 500 samples. The change arrives inside a block, so it
    // waits for the timer, which compares the latency with the last reported one and tells the
    // host once. A later tick with the same latency stays silent.
    adapter.changes.add(1, 0, 0.5);
    adapter.run(16);
    EXPECT_TRUE(adapter.handler.restarts.empty()) << "the audio thread never reports";
    loop.fireTimers();
    EXPECT_EQ(adapter.handler.restarts, (std::vector<vst3::int32>{vst3::kLatencyChanged}));
    EXPECT_EQ(adapter->reportedLatency(), 500);
    EXPECT_EQ(adapter->getLatencySamples(), 500u);
    loop.fireTimers();
    EXPECT_EQ(adapter.handler.restarts.size(), 1u);

    // Activating again keeps one timer; deactivating and terminating remove it.
    adapter->setActive(1);
    EXPECT_EQ(loop.timers().size(), 1u);
    adapter->setActive(0);
    EXPECT_TRUE(loop.timers().empty());
    adapter.activate();
    EXPECT_EQ(loop.timers().size(), 1u);
    adapter->terminate();
    EXPECT_TRUE(loop.timers().empty());
    EXPECT_EQ(loop.references(), 0u) << "the component let go of the run loop";
}

// Without a run loop there is no timer to pick up a latency change made in a block. It stays
// pending until the next controller call, here one for the unrelated parameter 0, which then
// reports 100 samples.
TEST(ComponentLatency, WithoutARunLoopTheNextMainThreadCallReports) {
    tools::HostApplication host(nullptr);
    Adapter adapter(std::make_unique<RecordingEffect>(), &host);
    adapter.activate();
    EXPECT_FALSE(adapter->latencyTimerRunning());
    adapter.changes.add(1, 0, 0.1);
    adapter.run(16);
    EXPECT_TRUE(adapter.handler.restarts.empty());
    adapter->setParamNormalized(0, 0.5);
    EXPECT_EQ(adapter.handler.restarts, (std::vector<vst3::int32>{vst3::kLatencyChanged}));
    EXPECT_EQ(adapter->reportedLatency(), 100);
}

// Restoring a state replaces values, preset and bypass together, and the host hears of it in one
// restart call with the flags combined. The latency flag is included only if the latency really
// changed, so the second restore, again at 300 samples, reports values alone.
TEST(ComponentState, RestoringTellsTheHostWhatChanged) {
    Adapter adapter(std::make_unique<RecordingEffect>());
    RecordingEffect source;
    source.setValue(1, 300.0f); // a latency of 300 samples
    source.setValue(2, 5.0f);   // clamped to the list's last entry on the way in
    source.setCurrentPreset({-3, "Mine"});

    // The second argument of encode() is the bypass state. It is stored next to the effect's
    // values, which is why the same source can restore bypass as on here and off below.
    tools::MemoryStream first(desktop::state::encode(source, true));
    ASSERT_EQ(adapter->setState(&first), vst3::kResultOk);
    EXPECT_EQ(adapter.handler.restarts,
              (std::vector<vst3::int32>{vst3::kParamValuesChanged | vst3::kLatencyChanged}));
    EXPECT_EQ(adapter->reportedLatency(), 300);
    EXPECT_TRUE(adapter.effect().bypass());
    EXPECT_EQ(adapter->getParamNormalized(1000), 1.0);
    EXPECT_DOUBLE_EQ(adapter->getParamNormalized(1), 0.3);
    EXPECT_DOUBLE_EQ(adapter->getParamNormalized(2), 1.0);
    EXPECT_EQ(adapter.effect().currentPreset().number, -3);
    EXPECT_EQ(adapter.effect().currentPreset().name, "Mine");

    tools::MemoryStream again(desktop::state::encode(source, false));
    ASSERT_EQ(adapter->setState(&again), vst3::kResultOk);
    EXPECT_EQ(adapter.handler.restarts.back(), vst3::kParamValuesChanged) << "same latency: values only";
    EXPECT_FALSE(adapter.effect().bypass());
    EXPECT_EQ(adapter->getParamNormalized(1000), 0.0);
}

TEST(ComponentInfo, ParametersUnitsAndBussesComeFromTheEffect) {
    Adapter adapter(std::make_unique<RecordingEffect>());
    // The effect's three parameters come first and the component adds bypass as the last one. Its
    // index is 3 but its id is 1000, so index and id are not interchangeable.
    ASSERT_EQ(adapter->getParameterCount(), 4);
    vst3::ParameterInfo info{};
    ASSERT_EQ(adapter->getParameterInfo(2, info), vst3::kResultOk);
    EXPECT_EQ(info.id, 2u);
    // A step count is one less than the number of entries, so 2 describes a list of three.
    EXPECT_EQ(info.stepCount, 2);
    EXPECT_EQ(info.flags, vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsList);
    EXPECT_EQ(info.unitId, 1);
    EXPECT_EQ(std::u16string(info.title), u"Mode");
    // info still holds the Mode entry, with unit 1 and step count 2. The zeros expected here
    // therefore also show that those fields are overwritten and not left from the previous call.
    ASSERT_EQ(adapter->getParameterInfo(0, info), vst3::kResultOk);
    EXPECT_EQ(info.unitId, 0) << "no group, root unit";
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_EQ(info.defaultNormalizedValue, 0.0);
    ASSERT_EQ(adapter->getParameterInfo(3, info), vst3::kResultOk);
    EXPECT_EQ(info.id, 1000u);
    EXPECT_EQ(std::u16string(info.title), u"Bypass");
    EXPECT_EQ(info.flags, 0x10001);
    EXPECT_EQ(info.stepCount, 1);

    ASSERT_EQ(adapter->getUnitCount(), 2); // the root, then one per group
    vst3::UnitInfo unit{};
    ASSERT_EQ(adapter->getUnitInfo(0, unit), vst3::kResultOk);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(unit.programListId, -1);
    ASSERT_EQ(adapter->getUnitInfo(1, unit), vst3::kResultOk);
    EXPECT_EQ(unit.id, 1);
    EXPECT_EQ(unit.parentUnitId, 0);
    EXPECT_EQ(unit.programListId, -1);
    EXPECT_EQ(std::u16string(unit.name), u"Main");
    EXPECT_EQ(adapter->getProgramListCount(), 0);
}

// The unit tree a host walks: one root (id 0, no parent), every other unit's parent listed, and every
// parameter in a listed unit.
TEST(ComponentInfo, UnitsFormATreeUnderTheRoot) {
    // Passing null makes the adapter use the real effect instead of a recorder, so the tree
    // checked here is the one a host gets.
    Adapter adapter(nullptr);
    std::vector<vst3::UnitInfo> units(static_cast<std::size_t>(adapter->getUnitCount()));
    ASSERT_GE(units.size(), 2u);
    auto listed = [&units](vst3::UnitID id) {
        return std::any_of(units.begin(), units.end(), [id](const vst3::UnitInfo& u) { return u.id == id; });
    };
    // All units are read before any parent is looked up, so a unit may be listed ahead of its
    // parent.
    for (std::size_t i = 0; i < units.size(); ++i)
        ASSERT_EQ(adapter->getUnitInfo(static_cast<vst3::int32>(i), units[i]), vst3::kResultOk);
    int roots = 0;
    for (const vst3::UnitInfo& unit : units) {
        if (unit.parentUnitId == -1) {
            ++roots;
            EXPECT_EQ(unit.id, 0) << "the root unit";
            EXPECT_EQ(std::u16string(unit.name), u"Root");
        } else {
            EXPECT_TRUE(listed(unit.parentUnitId)) << std::u16string(unit.name).size();
        }
    }
    EXPECT_EQ(roots, 1);
    for (vst3::int32 i = 0; i < adapter->getParameterCount(); ++i) {
        vst3::ParameterInfo info{};
        ASSERT_EQ(adapter->getParameterInfo(i, info), vst3::kResultOk);
        EXPECT_TRUE(listed(info.unitId)) << info.id;
    }
}

// What the host shows for bypass is what the effect does, and the texts it shows read back.
TEST(ComponentBypass, TextFollowsWhatTheComponentDoes) {
    Adapter adapter(nullptr);
    // The text stands for the switch, not the number: 0.3 shows as Off and reads back as 0.0, and
    // 0.7 shows as On and reads back as 1.0. The value 0.5 already counts as on.
    for (double normalized : {0.0, 0.3, 0.5, 0.7, 1.0}) {
        adapter->setParamNormalized(1000, normalized);
        vst3::String128 text{};
        ASSERT_EQ(adapter->getParamStringByValue(1000, normalized, text), vst3::kResultOk);
        EXPECT_EQ(std::u16string(text), adapter.effect().bypass() ? u"On" : u"Off") << normalized;
        vst3::ParamValue read = -1.0;
        ASSERT_EQ(adapter->getParamValueByString(1000, text, read), vst3::kResultOk) << normalized;
        EXPECT_EQ(read, adapter.effect().bypass() ? 1.0 : 0.0);
    }
    vst3::ParamValue read = -1.0;
    // Text typed by a user need not match the displayed case, so lower-case "off" has to be
    // accepted as well.
    vst3::TChar off[] = u"off";
    EXPECT_EQ(adapter->getParamValueByString(1000, off, read), vst3::kResultOk);
    EXPECT_EQ(read, 0.0);
}

// A panel of the real effect, as the editor makes one: the table is the link the effect knows it by.
int gPanel = 0;
void* openPanel() {
    return &gPanel;
}
void closePanel(void*) {}

// The slot follows the panel: untouched before one opens, published while it is open, and marked
// as having no source in the block after it closes, even though the host still sends a valid
// transport.
TEST(ComponentBeatSlot, TheShaperEffectsHostSlotIsPublishedWhileAPanelIsOpen) {
    // The entry points are shared by the whole process, so the installed ones are saved and put
    // back at the end. The checks in between use EXPECT, which carries on after a failure; an
    // ASSERT would return early and leave the test's table installed for later tests.
    const desktop::ShaperPanelEntryPoints installed = desktop::shaperPanel();
    desktop::installShaperPanel({&openPanel, &closePanel, nullptr, nullptr});
    Adapter adapter(nullptr);
    adapter.activate();
    ProcessContext context{};
    context.state = kTimeAndTempo | ProcessContext::kPlaying;
    context.tempo = 120.0;
    auto reading = [&] {
        KSTBeatTransport t{};
        t.source = -1;
        kst_beat_read(&adapter.effect().beatSlots[0], &t);
        return t;
    };

    adapter.run(64, &context);
    // Relaxed: the test is the only thread.
    EXPECT_EQ(adapter.effect().beatSlots[0].sequence, 0u) << "no panel: neither clock nor slot";
    void* panel = adapter.effect().createPanel();
    adapter.run(64, &context);
    EXPECT_EQ(reading().source, 1) << "the block after the panel opened";
    EXPECT_EQ(reading().tempo, 120.0);
    adapter.effect().destroyPanel(panel);
    adapter.run(64, &context);
    EXPECT_EQ(reading().source, 0) << "a closed panel leaves no transport to extrapolate";
    desktop::installShaperPanel(installed);
}

} // namespace
} // namespace quarnel::plugins::testing
