// The instance's audio block: control ports, MIDI and time:Position from the atom input merged into one
// list and applied between slices, and the host's transport mapped to the effect's quarter-note timing
// and to beat slot 0, observed through a recording effect.

#include "desktop/shaper_panel_link.h"
#include "lv2_host.h"
#include "vst3/recording_effect.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace quarnel::lv2::testing {
namespace {

using plugins::testing::RecordingEffect;
using Call = RecordingEffect::Call;

struct Fixture {
    Fixture() {
        auto owned = std::make_unique<RecordingEffect>();
        effect = owned.get();
        instance = std::make_unique<Instance>(map, std::move(owned), 48000.0, 8192);
        effect->calls.clear();
    }
    KSTBeatTransport slot() {
        KSTBeatTransport t{};
        kst_beat_read(&effect->beatSlots[0], &t);
        return t;
    }
    UridMap map;
    RecordingEffect* effect = nullptr;
    std::unique_ptr<Instance> instance;
};

TEST(Lv2Transport, WithoutAnyPositionTheEffectRunsOnItsOwn) {
    Fixture f;
    f.instance->run(256);
    f.instance->run(256);
    EXPECT_TRUE(f.effect->callsOf(Call::Timing).empty());
    EXPECT_EQ(f.effect->beatSlots[0].sequence, 0u) << "the host slot is never written";
    EXPECT_EQ(f.effect->callsOf(Call::Process).size(), 2u);
}

// One position at the start of a block, read as the VST3 process context would carry it.
TEST(Lv2Transport, PositionsMapToQuarterNotesTempoAndTheBarCount) {
    struct Case {
        const char* name;
        Position position;
        bool valid;      // hostTiming's flag: position and tempo both known
        double quarters; // hostTiming's position
        double tempo;    // quarter notes per minute
        bool playing;
        int source;        // the slot shows a usable transport
        double bars;       // the slot's bar position
        double barsPerSec; // the slot's bar rate
        int numerator, denominator;
    };
    // clang-format off
    const Case cases[] = {
        // name, position; hostTiming: valid, quarters, tempo, playing; slot: source, bars, bars/s, signature
        {"4/4 playing", {.bpm = 120, .bar = 2, .barBeat = 1.5, .beatsPerBar = 4, .beatUnit = 4, .speed = 1},
         true, 9.5, 120, true, 1, 2.375, 0.5, 4, 4},
        {"4/4 stopped", {.bpm = 90, .bar = 0, .barBeat = 3, .beatsPerBar = 4, .beatUnit = 4, .speed = 0},
         true, 3.0, 90, false, 1, 0.75, 0.0, 4, 4},
        {"6/8 counts eighths", {.bpm = 180, .bar = 1, .barBeat = 3, .beatsPerBar = 6, .beatUnit = 8, .speed = 1},
         true, 4.5, 90, true, 1, 1.5, 90.0 / 60.0 / 3.0, 6, 8},
        {"3/4 after the host's own bar count",
         {.bpm = 120, .bar = 5, .barBeat = 1.5, .beatsPerBar = 3, .beatUnit = 4, .speed = 1},
         true, 16.5, 120, true, 1, 5.5, 120.0 / 60.0 / 3.0, 3, 4},
        {"no signature is 4/4", {.bpm = 120, .bar = 1, .barBeat = 2, .speed = 1},
         true, 6.0, 120, true, 1, 1.5, 0.5, 4, 4},
        {"beat count only", {.bpm = 120, .beatsPerBar = 4, .speed = 1, .beat = 6},
         true, 6.0, 120, true, 1, 1.5, 0.5, 4, 4},
        {"frame only, at the tempo", {.bpm = 120, .speed = 1, .frame = 48000},
         true, 2.0, 120, true, 1, 0.5, 0.5, 4, 4},
        {"tempo without a position", {.bpm = 120, .speed = 1},
         false, 0.0, 120, true, 0, 0.0, 0.0, 4, 4},
        {"position without a tempo", {.bar = 3, .barBeat = 0, .speed = 1},
         false, 12.0, 0.0, true, 0, 0.0, 0.0, 4, 4},
        {"a tempo of 1000 is not shown", {.bpm = 1000, .bar = 0, .barBeat = 1, .speed = 1},
         true, 1.0, 1000, true, 0, 0.0, 0.0, 4, 4},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.instance->transport.position(0, c.position);
        f.instance->run(64);
        const auto timing = f.effect->callsOf(Call::Timing);
        ASSERT_EQ(timing.size(), 1u);
        EXPECT_EQ(timing[0].flag, c.valid);
        EXPECT_NEAR(timing[0].quarterNotes, c.quarters, 1e-9);
        EXPECT_NEAR(timing[0].tempo, c.tempo, 1e-9);
        EXPECT_EQ(timing[0].playing, c.playing);
        const KSTBeatTransport t = f.slot();
        EXPECT_EQ(t.source, c.source);
        EXPECT_EQ(t.playing, c.source == 1 && c.playing ? 1 : 0);
        EXPECT_NEAR(t.position, c.bars, 1e-9);
        EXPECT_NEAR(t.barsPerSecond, c.barsPerSec, 1e-9);
        EXPECT_EQ(t.numerator, c.numerator);
        EXPECT_EQ(t.denominator, c.denominator);
        // Timing is handed over before any audio of the block.
        ASSERT_FALSE(f.effect->calls.empty());
        EXPECT_EQ(f.effect->calls.front().kind, Call::Timing);
    }
}

// Hosts send what changed: a signature holds for the positions that name none, and a beat unit alone
// keeps the beats per bar.
TEST(Lv2Transport, TheSignatureHoldsUntilAPositionChangesIt) {
    struct Step {
        const char* what;
        Position position;
        double quarters; // hostTiming's position
        double tempo;    // quarter notes per minute
        int numerator, denominator;
    };
    // clang-format off
    const Step steps[] = {
        {"6/8 sent", {.bpm = 120, .bar = 1, .barBeat = 0, .beatsPerBar = 6, .beatUnit = 8, .speed = 0},
         3.0, 60.0, 6, 8},
        {"a position without a signature", {.bar = 2, .barBeat = 3, .speed = 0}, 7.5, 60.0, 6, 8},
        {"a beat unit alone", {.bar = 1, .barBeat = 2, .beatUnit = 4, .speed = 0}, 8.0, 120.0, 6, 4},
        {"beats per bar alone", {.bar = 1, .barBeat = 0, .beatsPerBar = 3, .speed = 0}, 3.0, 120.0, 3, 4},
        {"a signature that counts nothing", {.bar = 1, .barBeat = 0, .beatsPerBar = 0, .beatUnit = 0},
         3.0, 120.0, 3, 4},
    };
    // clang-format on
    Fixture f;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        f.effect->calls.clear();
        f.instance->transport.position(0, step.position);
        f.instance->run(64);
        const auto timing = f.effect->callsOf(Call::Timing);
        ASSERT_EQ(timing.size(), 1u);
        EXPECT_NEAR(timing[0].quarterNotes, step.quarters, 1e-12);
        EXPECT_NEAR(timing[0].tempo, step.tempo, 1e-12);
        const KSTBeatTransport t = f.slot();
        EXPECT_EQ(t.numerator, step.numerator);
        EXPECT_EQ(t.denominator, step.denominator);
    }
}

// The real effect publishes the host slot only while a panel of it exists.
int gPanel = 0;
void* openPanel() {
    return &gPanel;
}
void closePanel(void*) {}

TEST(Lv2Transport, TheShaperEffectsHostSlotIsPublishedWhileAPanelIsOpen) {
    const desktop::ShaperPanelEntryPoints installed = desktop::shaperPanel();
    desktop::installShaperPanel({&openPanel, &closePanel, nullptr, nullptr});
    UridMap map;
    Instance instance(map, nullptr, 48000.0, 256);
    ASSERT_NE(instance.handle, nullptr);
    auto reading = [&] {
        KSTBeatTransport t{};
        t.source = -1;
        kst_beat_read(&instance.effect().beatSlots[0], &t);
        return t;
    };
    instance.transport.position(
        0, {.bpm = 120, .bar = 0, .barBeat = 0, .beatsPerBar = 4, .beatUnit = 4, .speed = 1});
    instance.run(64);
    // Relaxed: the test is the only thread.
    EXPECT_EQ(instance.effect().beatSlots[0].sequence, 0u) << "no panel: neither clock nor slot";
    void* panel = instance.effect().createPanel();
    instance.run(64);
    EXPECT_EQ(reading().source, 1) << "the block after the panel opened";
    EXPECT_NEAR(reading().position, 64.0 / 48000.0 * 2.0 / 4.0, 1e-12) << "the position ran on meanwhile";
    instance.effect().destroyPanel(panel);
    instance.run(64);
    EXPECT_EQ(reading().source, 0) << "a closed panel leaves no transport to extrapolate";
    desktop::installShaperPanel(installed);
}

TEST(Lv2Transport, ThePositionRunsOnBetweenPositionsOnlyWhileTheSpeedIsNotZero) {
    for (const double speed : {0.0, 1.0}) {
        SCOPED_TRACE(speed);
        Fixture f;
        f.instance->transport.position(
            0, {.bpm = 120, .bar = 0, .barBeat = 0, .beatsPerBar = 4, .beatUnit = 4, .speed = speed});
        f.instance->run(480);
        f.instance->run(480);
        f.instance->run(100);
        const auto timing = f.effect->callsOf(Call::Timing);
        ASSERT_EQ(timing.size(), 3u);
        // 480 frames at 48 kHz and 120 BPM are a fiftieth of a quarter note.
        EXPECT_NEAR(timing[1].quarterNotes, speed * 0.02, 1e-12);
        EXPECT_NEAR(timing[2].quarterNotes, speed * 0.04, 1e-12);
        EXPECT_EQ(timing[2].playing, speed != 0.0);
    }
}

TEST(Lv2Transport, AStopKeepsThePositionAndAStartResumesFromIt) {
    Fixture f;
    f.instance->transport.position(
        0, {.bpm = 120, .bar = 1, .barBeat = 0, .beatsPerBar = 4, .beatUnit = 4, .speed = 1});
    f.instance->run(4800); // a fifth of a quarter
    f.instance->transport.position(0, {.speed = 0});
    f.instance->run(4800);
    f.instance->transport.position(0, {.speed = 1});
    f.instance->run(4800);
    f.instance->run(10);
    const auto timing = f.effect->callsOf(Call::Timing);
    ASSERT_EQ(timing.size(), 4u);
    EXPECT_NEAR(timing[1].quarterNotes, 4.2, 1e-9);
    EXPECT_FALSE(timing[1].playing);
    EXPECT_NEAR(timing[2].quarterNotes, 4.2, 1e-9);
    EXPECT_TRUE(timing[2].playing);
    EXPECT_NEAR(timing[3].quarterNotes, 4.4, 1e-9);
}

TEST(Lv2Transport, APositionInsideTheBlockCutsASliceAndTakesEffectThere) {
    Fixture f;
    f.instance->transport.position(
        0, {.bpm = 120, .bar = 0, .barBeat = 0, .beatsPerBar = 4, .beatUnit = 4, .speed = 1});
    f.instance->transport.position(96, {.bpm = 60}); // the tempo halves at frame 96
    f.instance->run(192);
    f.instance->run(16);
    const auto timing = f.effect->callsOf(Call::Timing);
    ASSERT_EQ(timing.size(), 3u);
    EXPECT_NEAR(timing[1].quarterNotes, 96.0 / 48000.0 * 2.0, 1e-12) << "advanced to frame 96 at 120 BPM";
    EXPECT_NEAR(timing[1].tempo, 60.0, 1e-12);
    EXPECT_NEAR(timing[2].quarterNotes, 96.0 / 48000.0 * 2.0 + 96.0 / 48000.0, 1e-12);
    const auto slices = f.effect->callsOf(Call::Process);
    ASSERT_GE(slices.size(), 2u);
    EXPECT_EQ(slices[0].frames, 96);
    EXPECT_EQ(slices[1].frames, 96);
}

TEST(Lv2Transport, TheTimingReachesTheEffectOnceBeforeItsFirstSlice) {
    struct Case {
        const char* name;
        std::uint32_t frames;
        bool control; // the level port moves
        int midiAt;   // -1: no MIDI
        bool audio;
        std::size_t slices;
    };
    for (const Case c :
         {Case{"no events", 32, false, -1, true, 1}, Case{"a control", 32, true, -1, true, 1},
          Case{"a note later", 32, false, 10, true, 2}, Case{"no audio", 32, false, -1, false, 0},
          Case{"no audio, a note later", 32, false, 10, false, 0},
          Case{"no frames", 0, false, -1, true, 0}}) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.instance->run(16); // the ports' first reading
        f.instance->transport.position(0, {.bpm = 120, .bar = 1, .barBeat = 0, .beatsPerBar = 4, .speed = 1});
        f.instance->run(16);
        if (c.control) f.instance->control("level") = 3.0f;
        if (c.midiAt >= 0) f.instance->events.midi(static_cast<std::uint32_t>(c.midiAt), {0x90, 60, 100});
        if (!c.audio) descriptor()->connect_port(f.instance->handle, kAudioOutLeft, nullptr);
        f.effect->calls.clear();
        f.instance->run(c.frames);

        std::vector<Call::Kind> kinds;
        for (const Call& call : f.effect->calls)
            if (call.kind == Call::Timing || call.kind == Call::Process) kinds.push_back(call.kind);
        ASSERT_EQ(kinds.size(), c.slices + 1);
        EXPECT_EQ(kinds[0], Call::Timing);
        const auto timing = f.effect->callsOf(Call::Timing);
        ASSERT_EQ(timing.size(), 1u);
        EXPECT_TRUE(timing[0].flag);
        EXPECT_NEAR(timing[0].quarterNotes, 4.0 + 16 / 48000.0 * 2.0, 1e-9) << "moved on by the block before";
        EXPECT_EQ(f.effect->callsOf(Call::Value).size(), c.control ? 1u : 0u);
        EXPECT_EQ(f.effect->callsOf(Call::Midi).size(), c.midiAt >= 0 ? 1u : 0u);
    }
}

TEST(Lv2Events, ControlsMidiAndBypassArriveInOrderAtTheirFrames) {
    Fixture f;
    f.instance->run(32); // the ports' first reading: every port once
    f.effect->calls.clear();
    f.instance->control("level") = 4.0f;
    f.instance->control("mode") = 1.4f; // a list takes whole entries
    f.instance->control("enabled") = 0.0f;
    f.instance->events.midi(0, {0x90, 60, 100});
    f.instance->events.midi(20, {0x80, 60, 0});
    f.instance->events.midi(20, {0xF8});
    f.instance->events.midi(30, {0xF2, 0x10, 0x01});
    f.instance->events.midi(30, {0xB0, 7, 100}); // no controller reaches the effect
    f.instance->events.midi(40, {0xFA});
    f.instance->events.midi(40, {0xFB});
    f.instance->events.midi(40, {0xFC});
    f.instance->run(64);

    std::vector<std::string> seen;
    for (const Call& c : f.effect->calls) {
        char text[64];
        if (c.kind == Call::Value)
            std::snprintf(text, sizeof text, "value %u=%g", c.id, c.plain);
        else if (c.kind == Call::Bypass)
            std::snprintf(text, sizeof text, "bypass %d", c.flag ? 1 : 0);
        else if (c.kind == Call::Midi)
            std::snprintf(text, sizeof text, "midi %02X %d %d", c.status, c.data1, c.data2);
        else if (c.kind == Call::Process)
            std::snprintf(text, sizeof text, "process %d", c.frames);
        else
            continue;
        seen.push_back(text);
    }
    const std::vector<std::string> expected = {
        "value 0=4",    "value 2=1",   "bypass 1",    "midi 90 60 100", "process 20",
        "midi 80 60 0", "midi F8 0 0", "process 10",  "midi F2 16 1",   "process 10",
        "midi FA 0 0",  "midi FB 0 0", "midi FC 0 0", "process 24"};
    EXPECT_EQ(seen, expected);

    // Ports that did not move send nothing.
    f.effect->calls.clear();
    f.instance->run(64);
    EXPECT_TRUE(f.effect->callsOf(Call::Value).empty());
    EXPECT_TRUE(f.effect->callsOf(Call::Bypass).empty());
}

TEST(Lv2Events, DamagedInputIsIgnoredNotFollowed) {
    Fixture f;
    f.instance->run(16);
    f.effect->calls.clear();
    f.instance->control("level") = NAN;
    f.instance->events.midi(8, {0x90, 60}); // a note without its velocity
    LV2_Atom_Sequence* seq = f.instance->events.atom();
    f.instance->events.midi(4, {0x90, 61, 90});
    // The last event claims more bytes than the sequence holds.
    auto* last = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(&seq->body) +
                                                   sizeof(LV2_Atom_Sequence_Body) + 24);
    last->body.size = 1u << 30;
    f.instance->run(32);
    EXPECT_TRUE(f.effect->callsOf(Call::Value).empty());
    EXPECT_TRUE(f.effect->callsOf(Call::Midi).empty());
    EXPECT_EQ(f.effect->callsOf(Call::Process).size(), 1u);

    // No frames and no audio buffers: events still apply, nothing is processed.
    f.effect->calls.clear();
    descriptor()->connect_port(f.instance->handle, kAudioOutLeft, nullptr);
    f.instance->events.midi(0, {0x90, 62, 90});
    f.instance->run(0);
    f.instance->events.midi(0, {0x90, 63, 90});
    f.instance->run(64);
    EXPECT_EQ(f.effect->callsOf(Call::Midi).size(), 2u);
    EXPECT_TRUE(f.effect->callsOf(Call::Process).empty());
}

TEST(Lv2Events, WithoutAUridMapOnlyTheControlPortsWork) {
    UridMap map;
    auto owned = std::make_unique<RecordingEffect>();
    RecordingEffect* effect = owned.get();
    Instance instance(map, std::move(owned), 48000.0, 256, false);
    ASSERT_NE(instance.handle, nullptr);
    EXPECT_FALSE(instance.plugin().hasUrids());
    effect->calls.clear();
    instance.control("level") = 3.0f;
    instance.events.midi(0, {0x90, 60, 100});
    instance.transport.position(0, {.bpm = 120, .bar = 0, .barBeat = 0, .speed = 1});
    instance.run(64);
    const auto values = effect->callsOf(Call::Value);
    ASSERT_EQ(values.size(), 3u) << "every port's first reading";
    EXPECT_EQ(values[0].plain, 3.0f);
    EXPECT_TRUE(effect->callsOf(Call::Midi).empty());
    EXPECT_TRUE(effect->callsOf(Call::Timing).empty());
    StateStore store;
    EXPECT_EQ(instance.save(store), LV2_STATE_ERR_NO_FEATURE);
}

TEST(Lv2Events, AControlPortConnectedAnewIsReadWhereItNowPoints) {
    Fixture f;
    f.instance->run(16);
    f.effect->calls.clear();
    const PortInfo* level = nullptr;
    for (const PortInfo& p : f.instance->plugin().ports())
        if (p.symbol == "level") level = &p;
    ASSERT_NE(level, nullptr);
    float moved = 7.0f;
    descriptor()->connect_port(f.instance->handle, level->index, &moved);
    // Ports that are no control input (the latency output), and indices past the list, leave the controls
    // alone.
    float elsewhere = 9.0f;
    for (const PortInfo& p : f.instance->plugin().ports())
        if (p.kind == PortKind::Latency) descriptor()->connect_port(f.instance->handle, p.index, &elsewhere);
    descriptor()->connect_port(f.instance->handle, 9999, &elsewhere);
    f.instance->run(16);
    const auto values = f.effect->callsOf(Call::Value);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].id, 0u);
    EXPECT_EQ(values[0].plain, 7.0f);

    descriptor()->connect_port(f.instance->handle, level->index, nullptr);
    moved = 8.0f;
    f.instance->run(16);
    EXPECT_EQ(f.effect->callsOf(Call::Value).size(), 1u) << "a disconnected port sends nothing";
}

// The control inputs are scanned in groups of four with one test a group and the rest one by one: a
// port that moves alone, wherever it sits, sends exactly its own change, and what is no change (the same
// value, -0 after +0, a NaN, the old value after a NaN) sends nothing.
TEST(Lv2Events, EachControlPortAloneSendsOnlyItsOwnChange) {
    UridMap map;
    auto owned = std::make_unique<RecordingEffect>();
    RecordingEffect* effect = owned.get();
    // Ten control inputs with the enable switch: two groups of four and two ports after them.
    for (std::uint32_t id = 10; id < 16; ++id) {
        desktop::ParamSpec extra;
        extra.id = id;
        extra.key = "extra" + std::to_string(id);
        extra.name = extra.key;
        extra.max = 100.0f;
        owned->addParam(extra);
    }
    Instance instance(map, std::move(owned), 48000.0, 256);
    ASSERT_NE(instance.handle, nullptr);
    std::vector<const PortInfo*> controls;
    for (const PortInfo& p : instance.plugin().ports())
        if (p.kind == PortKind::Parameter || p.kind == PortKind::Enabled) controls.push_back(&p);
    ASSERT_GE(controls.size(), 10u);
    for (const PortInfo* p : controls)
        instance.controls[p->index] = 0.0f;
    instance.run(16);

    struct Step {
        float value;
        bool sends;
    };
    const std::vector<Step> steps = {
        {0.0f, false}, {-0.0f, false},    {1.0f, true}, {NAN, false},
        {1.0f, false}, {INFINITY, false}, {0.0f, true},
    };
    for (const PortInfo* port : controls) {
        SCOPED_TRACE(port->symbol);
        for (const Step& step : steps) {
            effect->calls.clear();
            instance.controls[port->index] = step.value;
            instance.run(16);
            const auto values = effect->callsOf(Call::Value);
            const auto bypasses = effect->callsOf(Call::Bypass);
            if (!step.sends) {
                EXPECT_TRUE(values.empty() && bypasses.empty()) << "after " << step.value;
                continue;
            }
            if (port->kind == PortKind::Enabled) {
                ASSERT_EQ(bypasses.size(), 1u);
                EXPECT_TRUE(values.empty());
                EXPECT_EQ(bypasses[0].flag, step.value < 0.5f);
            } else {
                ASSERT_EQ(values.size(), 1u) << "after " << step.value;
                EXPECT_TRUE(bypasses.empty());
                EXPECT_EQ(values[0].id, port->spec->id);
                EXPECT_EQ(values[0].plain, step.value);
            }
        }
    }
}

TEST(Lv2Events, TheLatencyPortReportsTheEffectsLatency) {
    Fixture f;
    f.instance->control("length") = 128.0f;
    f.instance->run(16);
    EXPECT_EQ(f.instance->control("latency"), 128.0f);
}

} // namespace
} // namespace quarnel::lv2::testing

namespace quarnel::lv2::testing {
namespace {

// Garbage in the atom inputs (sizes, types, objects whose properties claim more than they hold) is
// walked within the sequence's own size and never read past it; the sanitizer builds check the reads.
TEST(Lv2Events, RandomBytesInTheAtomInputsAreWalkedSafely) {
    UridMap map;
    Instance instance(map, nullptr, 48000.0, 256);
    ASSERT_NE(instance.handle, nullptr);
    const LV2_URID types[] = {map(LV2_ATOM__Object),
                              map(LV2_ATOM__Blank),
                              map(LV2_MIDI__MidiEvent),
                              map(LV2_TIME__Position),
                              map(LV2_ATOM__Float),
                              map(LV2_ATOM__Long),
                              0,
                              12345};
    std::uint32_t seed = 20261221u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    constexpr std::size_t kWords = 64; // 512 bytes of sequence body
    std::vector<std::uint64_t> buffer(kWords + 1);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(buffer.data());
    for (int round = 0; round < 2000; ++round) {
        auto* bytes = reinterpret_cast<std::uint32_t*>(buffer.data() + 1);
        for (std::size_t i = 0; i < kWords * 2; ++i) {
            const std::uint32_t r = next();
            // Mostly small numbers and known types, so the walk gets deep into objects and properties.
            bytes[i] = (r % 4 == 0) ? types[r % 8] : (r % 4 == 1 ? r % 64 : r);
        }
        sequence->atom.type = map(LV2_ATOM__Sequence);
        sequence->atom.size = static_cast<std::uint32_t>(next() % (kWords * 8 + 1));
        descriptor()->connect_port(instance.handle, (round & 1) ? kTransportPort : kEventsPort, sequence);
        descriptor()->run(instance.handle, 256);
        for (const float sample : instance.out[0])
            ASSERT_TRUE(std::isfinite(sample));
    }
}

} // namespace
} // namespace quarnel::lv2::testing
