// The LV2 editor inside this process: the idle run loop, the view host's mapping from parameters to
// control ports with ui:touch gestures, port events reaching the view, instantiation and cleanup, with a
// window of the tests' own; and the same editor in a real X11 window under a private Xvfb.

#include "desktop/shaper_effect.h"
#include "desktop/shaper_panel_link.h"
#include "hostview/fake_platform.h"
#include "lv2/ports.h"
#include "lv2/turtle.h"
#include "lv2/ui/editor_ui.h"
#include "lv2/ui/idle_run_loop.h"
#include "lv2/ui/lv2_view_host.h"
#include "lv2/ui/ui_host.h"
#include "lv2/uris.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace quarnel::lv2::ui {
namespace {

using hostview::RunLoop;
using testing::Instance;
using testing::UiHost;
using testing::UridMap;

// ---- the idle run loop ----

struct LoopFixture : ::testing::Test {
    // The loop takes its time only from this value, so a test moves time on by adding seconds to
    // it. It is declared before the loop because the clock lambda reads it through this.
    double now = 100.0;
    IdleRunLoop loop{[this] { return now; }};
};

TEST_F(LoopFixture, TimerFiresOnlyOnceDueAndSkipsTheTicksItMissed) {
    int fired = 0;
    loop.addTimer(10, [&] { ++fired; });
    loop.idle();
    EXPECT_EQ(fired, 0) << "not yet due";
    now += 0.010;
    loop.idle();
    loop.idle();
    EXPECT_EQ(fired, 1) << "once per due time, however often idle runs";
    now += 0.100; // the host stalled for ten ticks
    loop.idle();
    EXPECT_EQ(fired, 2) << "a late timer fires once, not in a burst";
    now += 0.005;
    loop.idle();
    EXPECT_EQ(fired, 2) << "the next tick counts from the late one";
    // The extra 0.0001 s carries the sum past the due time, so rounding in the added doubles
    // cannot decide the result.
    now += 0.0051;
    loop.idle();
    EXPECT_EQ(fired, 3);
}

// Both timers are due in the same round, and the first one, added earlier, removes both while the
// loop is still going through them. The loop must therefore cope with its list changing during a
// callback and check that a timer still exists before calling it.
TEST_F(LoopFixture, CallbacksRemovedInTheSameRoundAreNotCalled) {
    int first = 0;
    int second = 0;
    // Declared ahead of the first lambda, which captures it by reference. The lambda runs only
    // from idle, by which time both tokens hold their real values.
    RunLoop::Token b = 0;
    RunLoop::Token a = loop.addTimer(1, [&] {
        ++first;
        loop.removeTimer(a); // itself
        loop.removeTimer(b); // a timer due in the same round
    });
    b = loop.addTimer(1, [&] { ++second; });
    now += 1.0;
    loop.idle();
    now += 1.0;
    loop.idle();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(loop.timerCount(), 0u);
    // Zero is the token for a refused registration, so no live timer or reader may be given it.
    EXPECT_EQ(loop.addTimer(5, {}), 0u) << "an empty callback is refused";
    EXPECT_EQ(loop.addReader(-1, [] {}), 0u) << "so is a bad descriptor";
}

TEST_F(LoopFixture, ReaderIsCalledWhenItsDescriptorHasInputWithoutEverWaiting) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int ready = 0;
    const RunLoop::Token token = loop.addReader(fds[0], [&] {
        ++ready;
        char c = 0;
        // The byte has to be consumed here, or the descriptor would stay readable and the next
        // idle would call the reader again. A failing ASSERT returns from the lambda only, not
        // from the test.
        ASSERT_EQ(read(fds[0], &c, 1), 1);
    });
    // The pipe is empty and its write end is open, so a loop that waited for input would hang the
    // test here.
    loop.idle(); // nothing to read: returns at once
    EXPECT_EQ(ready, 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    loop.idle();
    EXPECT_EQ(ready, 1);
    loop.removeReader(token);
    // This byte stays unread in the pipe, so the descriptor really is readable during the next
    // idle and only the removal keeps the reader silent.
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    loop.idle();
    EXPECT_EQ(ready, 1) << "removed readers hear nothing";
    close(fds[0]);
    close(fds[1]);
}

// ---- the editor with a window of the tests' own ----

struct EditorFixture : ::testing::Test {
    // The map comes first because the instance and the host are both built on it. Editors are
    // locals of the test bodies, so they are destroyed before these members, and a release sent
    // while closing still finds its host.
    UridMap map;
    Instance instance{map};
    UiHost host{map};
    undula::testing::FakeClock clock;
    undula::testing::FakeWindowState window;
    // Looked up each time a window is asked for, so a test can change it between two openings.
    bool refuseWindow = false;
    int parent = 0; // any non-null address serves as the parent here

    // Gives the editor a platform without a display. Both lambdas capture the fixture and read it
    // when called: adding to clock.now and then calling idle is what makes the editor's timers
    // come due.
    UiPlatform platform() {
        UiPlatform p;
        p.createWindow = [this](void*, hostview::RunLoop&,
                                hostview::WindowEvents& events) -> std::unique_ptr<hostview::NativeWindow> {
            if (refuseWindow) return nullptr;
            // The window works on the fixture's state object, which is how tests set the desktop
            // scale before opening, read the pixel size and frame counts afterwards, and send
            // pointer events through window.events.
            return std::make_unique<undula::testing::FakeWindow>(window, events);
        };
        p.services = clock.services();
        p.loopClock = [this] { return clock.now; };
        return p;
    }

    // Opens an editor the way a host would, with the recording host as controller and the running
    // instance passed in the features. The result is null when the editor refuses, so callers
    // assert on it before use. The widget written back is not looked at.
    std::unique_ptr<Ui> open(UiHost::Options options = {}, const char* uri = kPluginUri) {
        LV2UI_Widget widget = nullptr;
        return Ui::create(uri, &UiHost::write, &host, &widget,
                          host.features(&parent, instance.handle, options), platform());
    }

    const desktop::Effect& effect() { return instance.effect(); }

    // The first parameter on a port that matches.
    const PortInfo& port(bool (*match)(const desktop::ParamSpec&)) {
        // Takes the first match in port order. Matchers are plain function pointers, so a lambda
        // passed here must capture nothing.
        for (const PortInfo& p : instance.plugin().ports())
            if (p.kind == PortKind::Parameter && match(*p.spec)) return p;
        // Records the failure and still returns some port, because a function returning a
        // reference cannot use ASSERT.
        ADD_FAILURE() << "no such parameter";
        return instance.plugin().ports().front();
    }
    // Tests send a quarter of the range and expect it back unrounded, so parameters with list
    // entries, with unit 2 or with an empty range are passed over.
    static bool continuous(const desktop::ParamSpec& s) {
        return s.items.empty() && s.unit != 2 && s.max > s.min;
    }
    // Three entries are needed so that min + 1 is an inner entry and min + 1.4 falls between two
    // entries instead of beyond the last one.
    static bool list(const desktop::ParamSpec& s) { return s.items.size() >= 3; }
};

TEST_F(EditorFixture, EditsReachTheHostOnTheParametersPortAsPlainValues) {
    const auto ui = open();
    ASSERT_NE(ui, nullptr);
    LV2ViewHost& vh = ui->viewHost();
    // Every parameter port maps both ways, in portLayout order.
    for (const PortInfo& p : instance.plugin().ports()) {
        if (p.kind != PortKind::Parameter) continue;
        EXPECT_EQ(vh.portOf(p.spec->id), p.index) << p.symbol;
    }
    const PortInfo& depth = port(continuous);
    const PortInfo& choice = port(list);
    // A quarter of the way up, for example 25 in a range of 0 to 100, so the value differs from
    // both ends and cannot be mistaken for a clamped one.
    const float mid = depth.spec->min + 0.25f * (depth.spec->max - depth.spec->min);
    struct Case {
        const PortInfo* port;
        float sent;
        float expected;
    } cases[] = {
        {&depth, mid, mid},
        {&depth, depth.spec->max + 100.0f, depth.spec->max},
        {&depth, NAN, depth.spec->min},
        {&choice, choice.spec->min + 1.4f, choice.spec->min + 1.0f}, // a list delivers whole entries
    };
    // Each case clears the record first, so the single write found belongs to it. Values above the
    // range arrive as the maximum, NaN as the minimum, and 1.4 entries above the minimum as
    // exactly 1.
    for (const Case& c : cases) {
        host.clear();
        vh.performEdit(c.port->spec->id, c.sent);
        ASSERT_EQ(host.writes.size(), 1u) << c.port->symbol;
        EXPECT_EQ(host.writes[0].port, c.port->index);
        // In LV2, format 0 means a plain float for a control port, which is why the size must be
        // that of one float.
        EXPECT_EQ(host.writes[0].format, 0u);
        EXPECT_EQ(host.writes[0].size, sizeof(float));
        EXPECT_FLOAT_EQ(host.writes[0].value, c.expected) << c.port->symbol << " sent " << c.sent;
        EXPECT_FLOAT_EQ(vh.value(c.port->spec->id), c.expected) << "the editor shows what it sent";
    }
}

TEST_F(EditorFixture, ViewOptionsStayWithTheEffectAndTheBypassWithTheHost) {
    const auto ui = open();
    ASSERT_NE(ui, nullptr);
    const desktop::ParamSpec* option = nullptr;
    // Looks for a view setting that has no port. The loop does not stop at the first match, so the
    // last one in the list is used.
    for (const desktop::ParamSpec& s : effect().params)
        if (s.view && !isPortParameter(s)) option = &s;
    ASSERT_NE(option, nullptr);
    const float wanted = option->max;
    ui->viewHost().beginEdit(option->id);
    ui->viewHost().performEdit(option->id, wanted);
    ui->viewHost().endEdit(option->id);
    EXPECT_TRUE(host.order.empty()) << "a setting kept in the saved state only is no port: " << host.order;
    EXPECT_FLOAT_EQ(instance.effect().value(option->id), wanted);
    // The edit only marks the state as changed; the note reaches the host from the next block. The
    // counts 1, 1 and 0 in this test show that the number is no running total and that one change
    // is told once.
    instance.run(64);
    EXPECT_EQ(instance.stateChangedNotes(), 1) << "the host hears that its saved state changed";
    // A curve edit is told the same way.
    ui->viewHost().stateEdited();
    instance.run(64);
    EXPECT_EQ(instance.stateChangedNotes(), 1);
    instance.run(64);
    EXPECT_EQ(instance.stateChangedNotes(), 0);
    // The bypass has an event id but is not the editor's to write, so the edit must leave no trace
    // at the host.
    ui->viewHost().performEdit(Plugin::kBypassEventId, 0.0f);
    EXPECT_TRUE(host.order.empty());
}

// The host records a grab as g, a write as w and a release as r. An end without a begin, a second
// begin and a second end must add nothing, so these seven calls leave just gwwr.
TEST_F(EditorFixture, GesturesAreOneGrabAndOneReleasePerPort) {
    const auto ui = open();
    ASSERT_NE(ui, nullptr);
    LV2ViewHost& vh = ui->viewHost();
    const PortInfo& depth = port(continuous);
    const std::uint32_t id = depth.spec->id;
    vh.endEdit(id); // never opened
    vh.beginEdit(id);
    vh.beginEdit(id); // opened twice
    vh.performEdit(id, depth.spec->min);
    vh.performEdit(id, depth.spec->max);
    vh.endEdit(id);
    vh.endEdit(id);
    EXPECT_EQ(host.order, "gwwr");
    for (const UiHost::Touch& t : host.touches)
        EXPECT_EQ(t.port, depth.index);

    // The editor's own drag goes through the same pairs.
    host.clear();
    // The last argument is the phase of the drag: 0 starts it and gives gw, 1 continues it with w,
    // and 2 finishes it with wr. Together that makes gwwwr.
    ui->view()->panelSetValue(id, depth.spec->min, 0);
    ui->view()->panelSetValue(id, depth.spec->max, 1);
    ui->view()->panelSetValue(id, depth.spec->max, 2);
    EXPECT_EQ(host.order, "gwwwr");
}

TEST_F(EditorFixture, ClosingWithAGrabOpenReleasesIt) {
    auto ui = open();
    ASSERT_NE(ui, nullptr);
    const PortInfo& depth = port(continuous);
    ui->viewHost().beginEdit(depth.spec->id);
    // Destroying the editor has to close the open gesture itself, since no endEdit will follow and
    // the host would go on treating the control as held.
    ui.reset();
    EXPECT_EQ(host.order, "gr");
    ASSERT_EQ(host.touches.size(), 2u);
    EXPECT_EQ(host.touches[1].port, depth.index);
}

// A host may lack ui:touch. Begin and end then have nobody to tell, but the write between them
// must not depend on a grab having been made.
TEST_F(EditorFixture, WithoutTouchEditsStillReachTheHost) {
    UiHost::Options o;
    o.touch = false;
    const auto ui = open(o);
    ASSERT_NE(ui, nullptr);
    const PortInfo& depth = port(continuous);
    ui->viewHost().beginEdit(depth.spec->id);
    ui->viewHost().performEdit(depth.spec->id, depth.spec->max);
    ui->viewHost().endEdit(depth.spec->id);
    EXPECT_EQ(host.order, "w");
}

TEST_F(EditorFixture, FactoryPresetIsOneGestureWritePerValueThenCurrent) {
    const auto ui = open();
    ASSERT_NE(ui, nullptr);
    ASSERT_GE(effect().presets.size(), 2u);
    const int index = 1;
    const desktop::ParamValues values = effect().presetValues(index);
    // Builds the expected record in the preset's own order. Values without a port are skipped, and
    // each of the others is a complete gesture, so three port values would give gwrgwrgwr.
    std::string expected;
    std::size_t portValues = 0;
    for (const auto& [id, value] : values) {
        if (ui->viewHost().portOf(id) < 0) continue;
        expected += "gwr";
        ++portValues;
    }
    ui->viewHost().selectFactoryPreset(index);
    EXPECT_EQ(host.order, expected);
    ASSERT_EQ(host.writes.size(), portValues);
    std::size_t w = 0;
    for (const auto& [id, value] : values) {
        if (ui->viewHost().portOf(id) < 0) continue;
        EXPECT_EQ(host.writes[w].port, ui->viewHost().portOf(id));
        // The host receives the value after stepping, which may differ from the raw number stored
        // in the preset.
        EXPECT_FLOAT_EQ(host.writes[w].value, steppedValue(*effect().param(id), value));
        ++w;
    }
    EXPECT_EQ(instance.effect().currentPreset().number, index);
    instance.run(64);
    EXPECT_EQ(instance.stateChangedNotes(), 1) << "the preset's name is saved state without a port";
    host.clear();
    // The first index past the end and the one before the start: the two nearest values that a
    // wrong bounds check would let through.
    ui->viewHost().selectFactoryPreset(static_cast<int>(effect().presets.size()));
    ui->viewHost().selectFactoryPreset(-1);
    EXPECT_TRUE(host.order.empty()) << "indices out of range do nothing";
    instance.run(64);
    EXPECT_EQ(instance.stateChangedNotes(), 0);
}

TEST_F(EditorFixture, PortEventsChangeWhatTheViewShows) {
    const auto ui = open();
    ASSERT_NE(ui, nullptr);
    const LV2UI_Descriptor* d = uiDescriptor();
    const PortInfo& depth = port(continuous);
    const std::uint32_t id = depth.spec->id;
    const float before = ui->view()->panelValue(id);
    // Picks the end of the range that is not showing now, so the event is certain to change
    // something.
    const float next = before == depth.spec->max ? depth.spec->min : depth.spec->max;
    d->port_event(ui.get(), depth.index, sizeof(float), 0, &next);
    EXPECT_FLOAT_EQ(ui->view()->panelValue(id), next);
    EXPECT_TRUE(ui->view()->needsFrame());

    // Apart from the NaN, these events carry the old value. If one were accepted by mistake, the
    // view would move away from next and the check would fail.
    struct Ignored {
        std::uint32_t port, size, format;
        float value;
    } ignored[] = {
        {depth.index, sizeof(float), 7, before},  // not the float protocol
        {depth.index, 2, 0, before},              // not a float
        {depth.index, sizeof(float), 0, NAN},     // not a number
        {kAudioInLeft, sizeof(float), 0, before}, // no parameter
        {100000, sizeof(float), 0, before},       // no port
    };
    for (const Ignored& e : ignored) {
        d->port_event(ui.get(), e.port, e.size, e.format, &e.value);
        EXPECT_FLOAT_EQ(ui->view()->panelValue(id), next) << "port " << e.port << " format " << e.format;
    }
    // Multiplying alone would leave a maximum of 0 unchanged, so 10 is added: a maximum of 1 gives
    // 20 and a maximum of 0 gives 10, both above the range.
    const float far = depth.spec->max * 10.0f + 10.0f;
    d->port_event(ui.get(), depth.index, sizeof(float), 0, &far);
    EXPECT_FLOAT_EQ(ui->view()->panelValue(id), depth.spec->max) << "held to the range";
    EXPECT_TRUE(host.order.empty()) << "the host's own values are never echoed back";
}

// A host need not run the plug-in while its editor is open (Qtractor shows the editor of a plug-in added in
// its track dialog before the track exists): the effect behind the editor follows the editor's edits all
// the same, so a curve edit starts from, and shows, what the user chose.
TEST_F(EditorFixture, EditsReachTheEffectWhileTheHostRunsNothing) {
    const auto ui = open();
    ASSERT_NE(ui, nullptr);
    auto& shaper = dynamic_cast<desktop::ShaperEffect&>(instance.effect());
    const PortInfo& curve = port([](const desktop::ParamSpec& s) { return s.key == "curve"; });
    // Value 0 selects the custom curve, so the test has to start from another shape for the later
    // switch to be visible.
    ASSERT_NE(shaper.value(curve.spec->id), 0.0f) << "a factory shape to begin with";
    const int pointsBefore = shaper.editedCurve().count;
    // Moves time on and then idles, as both are needed: timers come due by the clock but are run
    // only from idle.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            clock.now += 1.0 / 13.0; // Qtractor idles at about 13 Hz
            ui->idle();
        }
    };
    frames(3);

    // A double click in the curve area, both clicks between two idle calls as Qtractor delivers them.
    using Kind = hostview::PointerEvent::Kind;
    ASSERT_NE(window.events, nullptr);
    // The clicks are 0.08 s apart with no idle between them, so the double click must be
    // recognised from the events and the clock alone, without a timer running in the meantime.
    for (int click = 0; click < 2; ++click) {
        window.events->pointer({Kind::press, 1, 127.0, 162.0});
        window.events->pointer({Kind::release, 1, 127.0, 162.0});
        clock.now += 0.08;
    }
    frames(3);
    EXPECT_EQ(shaper.editedCurve().count, pointsBefore + 1) << "the editor plays and draws its new point";
    EXPECT_EQ(shaper.value(curve.spec->id), 0.0f) << "the custom curve is chosen";
    bool written = false;
    // Searches the whole record, because the curve edit may cause other writes and their order
    // does not matter here.
    for (const UiHost::Write& w : host.writes)
        written = written || (w.port == curve.index && w.value == 0.0f);
    EXPECT_TRUE(written) << "the host hears of the custom curve";

    struct Case {
        const char* what;
        const PortInfo* port;
        float value;
    } cases[] = {
        {"a knob", &port(continuous), port(continuous).spec->min},
        {"a list", &port(list), port(list).spec->min + 1.0f},
        {"a shape", &curve, 3.0f},
    };
    // No block is run in this test, so a value can reach the effect only straight from the editor.
    // Each case first makes sure that its value is new, or an edit that went nowhere would pass
    // unnoticed.
    for (const Case& c : cases) {
        ASSERT_NE(instance.effect().value(c.port->spec->id), c.value) << c.what << " changes something";
        ui->viewHost().performEdit(c.port->spec->id, c.value);
        EXPECT_FLOAT_EQ(instance.effect().value(c.port->spec->id), c.value) << c.what;
    }
    // Checks the kernel as well as the effect's own value, since the two are held separately and
    // the sound comes from the kernel.
    EXPECT_FLOAT_EQ(shaper.kernel().parameter(curve.spec->id), 3.0f) << "the chosen shape is the one played";
}

// The editor sets a port's value on the effect at once, but the port decides once blocks run: a host that
// refuses the write (automation playing) keeps the sound on what the port says, one that takes it plays it.
TEST_F(EditorFixture, OnceBlocksRunThePortDecidesWhatTheEditorSetOnTheEffect) {
    const auto ui = open();
    ASSERT_NE(ui, nullptr);
    const PortInfo& depth = port(continuous);
    const std::uint32_t id = depth.spec->id;
    // One block first, so that the effect has taken its values from the ports and the edit below
    // starts from a settled state.
    instance.run(16);
    const float ported = instance.controls[depth.index];
    const float edited = depth.spec->min + 0.25f * (depth.spec->max - depth.spec->min);
    ASSERT_NE(ported, edited);

    ui->viewHost().performEdit(id, edited);
    EXPECT_FLOAT_EQ(instance.effect().value(id), edited) << "at once, before any block";
    // The control still holds the old value. Although the port itself has not changed, the edit
    // must make this block read it again, or the effect would keep a value that the host never
    // accepted.
    instance.run(16); // the host kept its port as it was
    EXPECT_FLOAT_EQ(instance.effect().value(id), ported);
    instance.run(16);
    EXPECT_FLOAT_EQ(instance.effect().value(id), ported) << "read again once, not every block";

    ui->viewHost().performEdit(id, edited);
    instance.controls[depth.index] = edited; // this time the host took the write
    instance.run(16);
    EXPECT_FLOAT_EQ(instance.effect().value(id), edited);
}

// Qtractor loads a preset into the ports without a port_event to the editor: once a block has played the
// new values, the editor shows them.
TEST_F(EditorFixture, PortsTheHostSetsSilentlyShowOnceTheEffectPlaysThem) {
    const auto ui = open();
    ASSERT_NE(ui, nullptr);
    const PortInfo& depth = port(continuous);
    const PortInfo& choice = port(list);
    struct Case {
        const PortInfo* port;
        float value;
    } cases[] = {
        {&depth, depth.spec->min + 0.25f * (depth.spec->max - depth.spec->min)},
        {&choice, choice.spec->min + 1.0f},
    };
    for (const Case& c : cases) {
        const std::uint32_t id = c.port->spec->id;
        ASSERT_NE(ui->view()->panelValue(id), c.value) << c.port->symbol;
        // Writes to the port's memory directly, without a port_event. The value then takes the
        // long way round: the block reads it into the effect, and the idle calls below bring it
        // from the effect to the view.
        instance.controls[c.port->index] = c.value;
        instance.run(64);
        for (int i = 0; i < 2; ++i) {
            clock.now += 1.0 / 13.0;
            ui->idle();
        }
        EXPECT_FLOAT_EQ(ui->view()->panelValue(id), c.value) << c.port->symbol;
    }
    EXPECT_TRUE(host.order.empty()) << "what the host set is never echoed back";

    // A port_event still shows at once, and a later block playing the same value changes nothing.
    const float next = depth.spec->max;
    uiDescriptor()->port_event(ui.get(), depth.index, sizeof(float), 0, &next);
    EXPECT_FLOAT_EQ(ui->view()->panelValue(depth.spec->id), next);
    // The port must hold the new value before the block runs, because the block takes the port's
    // value and the view would otherwise go back to the old one.
    instance.controls[depth.index] = next;
    instance.run(64);
    ui->idle();
    EXPECT_FLOAT_EQ(ui->view()->panelValue(depth.spec->id), next);
}

TEST_F(EditorFixture, FrameClockRunsFromIdle) {
    const auto ui = open();
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(ui->view()->panel(), nullptr) << "the editor's panel reached the instance's effect";
    EXPECT_TRUE(ui->view()->running());
    const std::uint64_t before = ui->view()->framesDrawn();
    // Reached through the descriptor as a host would do it, with the Ui pointer itself serving as
    // the handle.
    const LV2UI_Idle_Interface* idle =
        static_cast<const LV2UI_Idle_Interface*>(uiDescriptor()->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    for (int i = 0; i < 10; ++i) {
        clock.now += 1.0 / 30.0; // a host idling at 30 Hz
        // Zero tells the host that the editor is still open; in LV2 any other result means that
        // the user has closed it.
        EXPECT_EQ(idle->idle(ui.get()), 0);
    }
    // Ten idles at 30 Hz may give one frame fewer, depending on where the first falls against the
    // frame timer.
    EXPECT_GE(ui->view()->framesDrawn(), before + 9);
    EXPECT_GT(window.begins, 0);
    EXPECT_EQ(window.begins, window.ends);
}

TEST_F(EditorFixture, SizeIsReportedInPixelsAndFollowsTheHost) {
    struct Case {
        float hostScale;
        double desktopScale;
        double expectedScale;
    } cases[] = {{0.0f, 1.0, 1.0}, {2.0f, 1.0, 2.0}, {0.0f, 1.5, 1.5}};
    // A host scale of 0 leaves the choice to the desktop, while a host scale of 2 wins over a
    // desktop scale of 1. The desktop scale is set before opening because the first size reported
    // already depends on it.
    for (const Case& c : cases) {
        host.clear();
        window.systemScale = c.desktopScale;
        UiHost::Options o;
        o.scaleFactor = c.hostScale;
        const auto ui = open(o);
        ASSERT_NE(ui, nullptr);
        EXPECT_DOUBLE_EQ(ui->scale(), c.expectedScale);
        const int w = static_cast<int>(std::lround(Ui::kDefaultWidth * c.expectedScale));
        const int h = static_cast<int>(std::lround(Ui::kDefaultHeight * c.expectedScale));
        ASSERT_EQ(host.sizes.size(), 1u);
        EXPECT_EQ(host.sizes[0], std::make_pair(w, h));
        EXPECT_EQ(window.drawableWidth, w);
        EXPECT_EQ(window.drawableHeight, h);

        // The host resizes through ui:resize: the editor keeps the pixels, in points at its scale.
        const auto* resize = static_cast<const LV2UI_Resize*>(uiDescriptor()->extension_data(LV2_UI__resize));
        ASSERT_NE(resize, nullptr);
        // Sizes cross this interface in pixels and the view counts in points. At scale 1.5, twice
        // the opening width in pixels is therefore twice the default width in points.
        EXPECT_EQ(resize->ui_resize(ui.get(), 2 * w, 2 * h), 0);
        EXPECT_EQ(window.drawableWidth, 2 * w);
        EXPECT_DOUBLE_EQ(ui->view()->width(), 2.0 * Ui::kDefaultWidth);
        // Smaller than the editor's minimum: held there.
        EXPECT_EQ(resize->ui_resize(ui.get(), 10, 10), 0);
        EXPECT_DOUBLE_EQ(ui->view()->width(), Ui::kMinWidth);
        EXPECT_DOUBLE_EQ(ui->view()->height(), Ui::kMinHeight);
        EXPECT_NE(resize->ui_resize(ui.get(), 0, 100), 0) << "an empty size is refused";
    }
}

// Every refusal has to come before the host is told anything, and has to undo what was set up so
// far. The window case matters most, since it fails with valid features and the right plug-in.
TEST_F(EditorFixture, InstantiateRefusesWhatItCannotShow) {
    struct Case {
        const char* what;
        UiHost::Options options;
        const char* uri;
        bool refuseWindow;
    } cases[] = {
        {"no instance-access", {true, false, true, true, 0.0f}, kPluginUri, false},
        {"no parent", {false, true, true, true, 0.0f}, kPluginUri, false},
        {"another plug-in", {}, "urn:another", false},
        {"no window", {}, kPluginUri, true},
    };
    for (const Case& c : cases) {
        refuseWindow = c.refuseWindow;
        host.clear();
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle =
            uiDescriptor()->instantiate(uiDescriptor(), c.uri, "", &UiHost::write, &host, &widget,
                                        host.features(&parent, instance.handle, c.options));
        EXPECT_EQ(handle, nullptr) << c.what;
        EXPECT_TRUE(host.order.empty()) << c.what;
        // Nothing is left installed in the instance's effect model.
        EXPECT_EQ(desktop::shaperPanel().create, nullptr) << c.what;
    }
    EXPECT_EQ(
        uiDescriptor()->instantiate(uiDescriptor(), kPluginUri, "", &UiHost::write, &host, nullptr, nullptr),
        nullptr)
        << "no features at all";
}

// The panel hook is shared by the whole process, not owned by one editor. It must stay until the
// last editor closes, in whatever order they were opened.
TEST_F(EditorFixture, PanelIsInstalledWhileAnEditorIsOpen) {
    EXPECT_EQ(desktop::shaperPanel().create, nullptr);
    auto first = open();
    auto second = open();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(desktop::shaperPanel().create, nullptr);
    first.reset();
    EXPECT_NE(desktop::shaperPanel().create, nullptr) << "the second editor still draws";
    second.reset();
    EXPECT_EQ(desktop::shaperPanel().create, nullptr);
}

TEST(EditorTurtle, NamesTheEditorsBinaryFeaturesAndInterfaces) {
    const std::string manifest = manifestTurtle(*desktop::createEffect());
    EXPECT_NE(manifest.find(std::string("ui:ui <") + kUiUri + ">"), std::string::npos);
    EXPECT_NE(manifest.find(std::string("ui:binary <") + kUiBinaryName + ">"), std::string::npos);
    const std::string ttl = uiTurtle();
    // These are matched as literal text, so a change of spacing, or of the order in the
    // extensionData list, fails the test even if the Turtle means the same.
    for (const char* wanted :
         {"a ui:X11UI", "lv2:requiredFeature <http://lv2plug.in/ns/ext/instance-access>", "ui:idleInterface",
          "ui:parent", "ui:resize", "ui:touch", "lv2:extensionData ui:idleInterface, ui:resize"})
        EXPECT_NE(ttl.find(wanted), std::string::npos) << wanted;
    EXPECT_EQ(std::string(kUiUri), std::string(kPluginUri) + "#ui");
}

} // namespace
} // namespace quarnel::lv2::ui
