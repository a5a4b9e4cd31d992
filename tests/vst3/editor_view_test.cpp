// The editor view and view host of the component, over the tests' own window system: sizes in pixels at
// the host's or the desktop's scale, the platform types taken, the run loop found, presets and edits as
// host gestures, and a view that outlives its component's terminate.

#include "adapter_fixture.h"
#include "desktop/shaper_effect.h"
#include "hostview/fake_platform.h"
#include "vst3/editor_view.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace quarnel::plugins {
namespace {

using namespace vst3;
using testing::Adapter;
using undula::testing::FakeClock;
using undula::testing::FakeWindow;
using undula::testing::FakeWindowState;

// The host's window around the plug view: offers a run loop when given one and records resize requests.
class PlugFrame final : public tools::HostObject<IPlugFrame> {
public:
    // Without a loop the frame behaves as a host window that offers none, so the view must look
    // elsewhere or do without a timer.
    explicit PlugFrame(Linux::IRunLoop* loop = nullptr) : loop_(loop) {}

    // Hands out the loop with a reference added, as the COM rule asks: the caller releases what it
    // gets. With no loop, or for another interface id, the base class answers.
    tresult queryInterface(const TUID iid, void** obj) override {
        if (loop_ != nullptr && obj != nullptr && Linux::IRunLoop::iid.matches(iid)) {
            loop_->addRef();
            *obj = loop_;
            return kResultOk;
        }
        return HostObject<IPlugFrame>::queryInterface(iid, obj);
    }
    // The request is recorded before onSize runs, so a test sees it in either mode. With answer
    // off the call still returns kResultTrue, and the view cannot take that result to mean that
    // its size has changed.
    tresult resizeView(IPlugView* view, ViewRect* size) override {
        requests.push_back(*size);
        // As hosts do: the container follows, then the view hears its new size.
        return answer ? view->onSize(size) : kResultTrue;
    }

    std::vector<ViewRect> requests;
    bool answer = true;

private:
    // Borrowed from the test, so the loop has to be declared before the frame and outlive it.
    Linux::IRunLoop* loop_;
};

// A component handler that also notes the current preset at every edit.
class PresetWatchingHandler final : public tools::HostObject<IComponentHandler> {
public:
    explicit PresetWatchingHandler(desktop::Effect& effect) : effect_(effect) {}
    tresult beginEdit(ParamID id) override { return note('b', id, 0.0); }
    tresult performEdit(ParamID id, ParamValue value) override { return note('p', id, value); }
    tresult endEdit(ParamID id) override { return note('e', id, 0.0); }
    tresult restartComponent(int32) override { return kResultOk; }

    struct Edit {
        char kind;
        ParamID id;
        ParamValue value;
        // A copy of the name taken at the moment of the edit; a preset change later in the same
        // call cannot alter what was noted here.
        std::string preset;
    };
    std::vector<Edit> edits;

private:
    // The three edit callbacks meet here, so their order in the list is the order of the calls.
    // The preset name is read from the effect during the call, which lets a test tell whether the
    // preset changed before or after the values.
    tresult note(char kind, ParamID id, ParamValue value) {
        edits.push_back({kind, id, value, effect_.currentPreset().name});
        return kResultOk;
    }
    desktop::Effect& effect_;
};

// A component handler that also speaks IComponentHandler2, as most hosts do, and counts what setDirty says.
class DirtyWatchingHandler final : public IComponentHandler, public IComponentHandler2 {
public:
    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        if (FUnknown::iid.matches(iid) || IComponentHandler::iid.matches(iid)) {
            *obj = static_cast<IComponentHandler*>(this);
        } else if (IComponentHandler2::iid.matches(iid)) {
            *obj = static_cast<IComponentHandler2*>(this);
        } else {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    // The object lives on the test's stack and is not counted: the constant answers mean that no
    // release can delete it, which is also why queryInterface adds no reference.
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID id, ParamValue) override {
        performed.push_back(id);
        return kResultOk;
    }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32) override { return kResultOk; }
    tresult setDirty(TBool state) override {
        dirty.push_back(state != 0);
        return kResultOk;
    }
    tresult requestOpenEditor(FIDString) override { return kNotImplemented; }
    tresult startGroupEdit() override { return kNotImplemented; }
    tresult finishGroupEdit() override { return kNotImplemented; }

    std::vector<ParamID> performed;
    std::vector<bool> dirty;
};

// Replaces the editor's platform for the length of one test. The fake window writes into a state
// object owned by the fixture, so a test can still read it once the window itself is destroyed.
class EditorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        EditorPlatform platform;
        // The null check has to come first, since strcmp must not be given a null pointer and one
        // test passes a null type on purpose.
        platform.supports = [](const char* type) {
            return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0;
        };
        // The lambda holds the fixture's address, so this platform must not stay set after the
        // test ends; TearDown replaces it. The events reference goes to the fake window, through
        // which tests later send pointer and scale events.
        platform.createWindow = [this](void*, const char*, hostview::RunLoop&,
                                       hostview::WindowEvents& events) {
            return std::make_unique<FakeWindow>(window, events);
        };
        platform.services = clock.services();
        setEditorPlatform(std::move(platform));
    }
    void TearDown() override { setEditorPlatform(defaultEditorPlatform()); }

    // The component's editor view, owned by the test.
    QNPlugView* makeView(Adapter& adapter) {
        // The caller receives the view with one reference and has to release it, which is why each
        // test ends its views by hand. The check is an EXPECT because an ASSERT cannot be used in
        // a function that returns a value.
        IPlugView* view = adapter->createView(kViewTypeEditor);
        EXPECT_NE(view, nullptr);
        return static_cast<QNPlugView*>(view);
    }

    static ViewRect sizeOf(IPlugView* view) {
        ViewRect r;
        view->getSize(&r);
        return r;
    }

    FakeClock clock;
    FakeWindowState window;
    // Only its address is used, as a parent that is not null.
    int parent = 0; // stands in for the host's window id
};

TEST_F(EditorViewTest, OnlyTheEditorNameMakesAView) {
    Adapter adapter(nullptr);
    EXPECT_EQ(adapter->createView("settings"), nullptr);
    EXPECT_EQ(adapter->createView(nullptr), nullptr);
    QNPlugView* view = makeView(adapter);
    EXPECT_EQ(view->canResize(), kResultTrue);
    const ViewRect size = sizeOf(view);
    // 554 by 323 is the opening size at scale 1. The scale tests below expect exactly twice that,
    // 1108 by 646, at scale 2.
    EXPECT_EQ(size.getWidth(), 554);
    EXPECT_EQ(size.getHeight(), 323);
    view->release();
}

TEST_F(EditorViewTest, OtherPlatformTypesAreRefused) {
    Adapter adapter(nullptr);
    QNPlugView* view = makeView(adapter);
    // The array mixes two real type names with a null, which needs the cast to give the list one
    // element type. A refused attach must also leave no window behind.
    for (const char* type : {kPlatformTypeNSView, kPlatformTypeHWND, static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(view->isPlatformTypeSupported(type), kResultFalse) << (type ? type : "null");
        EXPECT_EQ(view->attached(&parent, type), kResultFalse) << (type ? type : "null");
        EXPECT_FALSE(window.alive);
    }
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    // The right type is not enough: a null parent is refused as well.
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    view->release();
}

TEST_F(EditorViewTest, SizeConstraintRaisesToTheMinimumInPixels) {
    Adapter adapter(nullptr);
    QNPlugView* view = makeView(adapter);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
    struct Case {
        float scale;
        ViewRect proposed;
        ViewRect expected;
    };
    // The minimum is 360 by 240 at scale 1 and grows with the scale to 720 by 480. In the second
    // case the width of 790 is kept, while the height of 70 becomes 240, so bottom moves to 20 +
    // 240 = 260 and the top left corner stays put. The last case is already large enough and comes
    // back unchanged.
    const Case cases[] = {
        {1.0f, {0, 0, 200, 100}, {0, 0, 360, 240}},
        {1.0f, {10, 20, 800, 90}, {10, 20, 800, 260}},
        {2.0f, {0, 0, 200, 100}, {0, 0, 720, 480}},
        {2.0f, {0, 0, 1000, 700}, {0, 0, 1000, 700}},
    };
    for (const Case& c : cases) {
        view->setContentScaleFactor(c.scale);
        ViewRect r = c.proposed;
        EXPECT_EQ(view->checkSizeConstraint(&r), kResultTrue);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right) << "scale " << c.scale;
        EXPECT_EQ(r.bottom, c.expected.bottom) << "scale " << c.scale;
    }
    view->release();
}

TEST_F(EditorViewTest, AttachedViewDrawsOnTheFramesRunLoop) {
    Adapter adapter(nullptr);
    tools::ManualRunLoop loop;
    PlugFrame frame(&loop);
    QNPlugView* view = makeView(adapter);
    // The frame is given before attaching, because the view asks it for the run loop when it sets
    // up its timer.
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
    ASSERT_NE(view->panelView(), nullptr);
    EXPECT_NE(view->panelView()->panel(), nullptr) << "the editor's panel was installed";
    EXPECT_EQ(window.drawableWidth, 554);
    EXPECT_EQ(window.drawableHeight, 323);
    ASSERT_EQ(loop.timers().size(), 1u);
    // Each round moves the clock by 10 ms before firing the timer, and the total must be five
    // frames for five rounds. With a timer running, the attach itself therefore adds no frame of
    // its own to the count.
    for (int i = 0; i < 5; ++i) {
        clock.now += 0.01;
        loop.fireTimers();
    }
    EXPECT_EQ(view->panelView()->framesDrawn(), 5u);
    EXPECT_FALSE(window.canvas->texts().empty());

    ViewRect bigger{0, 0, 800, 500};
    EXPECT_EQ(view->onSize(&bigger), kResultTrue);
    EXPECT_EQ(window.drawableWidth, 800);
    EXPECT_EQ(sizeOf(view).getWidth(), 800);

    // removed() destroys the panel view and its window but not the plug view, which stays usable
    // and can be attached a second time.
    EXPECT_EQ(view->removed(), kResultTrue);
    EXPECT_TRUE(loop.timers().empty()) << "the clock's timer left the host's loop";
    EXPECT_FALSE(window.alive);
    EXPECT_EQ(view->panelView(), nullptr);

    // Attached again after removal.
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_TRUE(window.alive);
    view->setFrame(nullptr);
    view->release(); // the host drops the view without removed(): the destructor tears down
    EXPECT_FALSE(window.alive);
    EXPECT_TRUE(loop.timers().empty());
}

TEST_F(EditorViewTest, RunLoopFromTheHostContextWhenTheFrameHasNone) {
    tools::ManualRunLoop loop;
    tools::HostApplication context(&loop);
    Adapter adapter(nullptr, &context);
    // The component may keep a timer on the same loop, so the checks below compare with this count
    // instead of a fixed number. Removing the view must take away its own timer and no other.
    const std::size_t before = loop.timers().size(); // the component's latency poll, once active
    QNPlugView* view = makeView(adapter);
    // This frame has no run loop, so its queryInterface falls through to the base class and the
    // view has to turn to the host context.
    PlugFrame frame;
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(loop.timers().size(), before + 1);
    view->removed();
    EXPECT_EQ(loop.timers().size(), before);
    view->release();
}

TEST_F(EditorViewTest, HostThatNeverCallsSetFrameGetsAViewThatDrawsOnAttachAndResize) {
    Adapter adapter(nullptr);
    QNPlugView* view = makeView(adapter);
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
    // No timer will come to draw later, so the frame has to be drawn inside attached() itself, and
    // once more inside onSize below.
    EXPECT_EQ(view->panelView()->framesDrawn(), 1u);
    ViewRect size{0, 0, 600, 400};
    view->onSize(&size);
    EXPECT_EQ(view->panelView()->framesDrawn(), 2u);
    view->setContentScaleFactor(2.0f); // no frame to ask: the window keeps its pixels
    EXPECT_EQ(sizeOf(view).getWidth(), 600);
    EXPECT_EQ(window.drawableWidth, 600);
    // Nothing is checked after the press: input that arrives without a run loop only has to be
    // taken without harm, and the view must still close normally.
    window.events->pointer({hostview::PointerEvent::Kind::press, 1, 10, 10});
    view->removed();
    view->release();
}

TEST_F(EditorViewTest, FrameGivenAfterAttachingMovesTheEditorOntoItsRunLoop) {
    Adapter adapter(nullptr);
    QNPlugView* view = makeView(adapter);
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_FALSE(view->panelView()->hasTimer());
    tools::ManualRunLoop loop;
    PlugFrame frame(&loop);
    view->setFrame(&frame);
    // The panel view is fetched again after setFrame and not kept from before, so the test does
    // not depend on whether the move to the loop builds a new one.
    ASSERT_NE(view->panelView(), nullptr);
    EXPECT_TRUE(window.alive);
    EXPECT_TRUE(view->panelView()->hasTimer());
    EXPECT_EQ(loop.timers().size(), 1u);
    // Counted from here because frames drawn before the timer existed are part of the total; one
    // tick must add exactly one.
    const auto drawn = view->panelView()->framesDrawn();
    clock.now += 0.01;
    loop.fireTimers();
    EXPECT_EQ(view->panelView()->framesDrawn(), drawn + 1);
    view->setFrame(&frame); // the same frame again changes nothing
    EXPECT_EQ(loop.timers().size(), 1u);
    view->removed();
    view->setFrame(nullptr);
    view->release();
    EXPECT_TRUE(loop.timers().empty());
}

TEST_F(EditorViewTest, HostScaleBeforeAttachDoublesTheSize) {
    Adapter adapter(nullptr);
    QNPlugView* view = makeView(adapter);
    view->setContentScaleFactor(2.0f);
    EXPECT_EQ(sizeOf(view).getWidth(), 1108);
    EXPECT_EQ(sizeOf(view).getHeight(), 646);
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(window.drawableWidth, 1108);
    // The panel keeps working in logical units: 1108 pixels at a ratio of 2 are still 554 wide, so
    // the layout does not change with the scale.
    EXPECT_DOUBLE_EQ(view->panelView()->width(), 554.0);
    EXPECT_DOUBLE_EQ(view->panelView()->pixelRatio(), 2.0);
    view->release();
}

TEST_F(EditorViewTest, DesktopScaleAtAttachDoublesTheSizeTheHostReadsNext) {
    Adapter adapter(nullptr);
    QNPlugView* view = makeView(adapter);
    // Set after the view was created but before it attaches, with no scale from the host. The view
    // must pick it up during attached(), and the host then learns the doubled size from getSize.
    window.systemScale = 2.0; // Xft.dpi 192
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(sizeOf(view).getWidth(), 1108);
    EXPECT_EQ(sizeOf(view).getHeight(), 646);
    EXPECT_EQ(window.drawableWidth, 1108);
    ViewRect r{0, 0, 200, 100};
    view->checkSizeConstraint(&r);
    // The desktop's scale reaches the size limits too: the minimum width of 360 becomes 720
    // pixels.
    EXPECT_EQ(r.getWidth(), 720);
    view->release();
}

TEST_F(EditorViewTest, ScaleChangeWhileAttachedAsksTheHostToResize) {
    Adapter adapter(nullptr);
    tools::ManualRunLoop loop;
    PlugFrame frame(&loop);
    QNPlugView* view = makeView(adapter);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
    // Taken after attaching, so that the check below counts only what the scale change causes: a
    // single resize of the window.
    const int sizeChanges = window.sizeChanges;
    // The frame answers from inside this call: the view asks for 1108 by 646, the frame records it
    // and calls onSize on the same view before resizeView returns. The view has to bear that
    // re-entry, and exactly one request shows that it does not ask again.
    view->setContentScaleFactor(2.0f);
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(frame.requests[0].getWidth(), 1108);
    EXPECT_EQ(frame.requests[0].getHeight(), 646);
    EXPECT_EQ(window.drawableWidth, 1108) << "resized in the host's onSize";
    EXPECT_EQ(window.sizeChanges, sizeChanges + 1);
    EXPECT_DOUBLE_EQ(view->panelView()->width(), 554.0);

    // The desktop's scale changing later does not override the host's.
    window.systemScale = 3.0;
    // Were the desktop's scale of 3 followed here, the view would ask for 1662 pixels of width.
    // The request count staying at one shows that the host's scale of 2 still holds.
    window.events->backingChanged();
    EXPECT_EQ(frame.requests.size(), 1u);
    view->release();
}

TEST_F(EditorViewTest, DesktopScaleChangeWhileAttachedAsksTheHostToResize) {
    Adapter adapter(nullptr);
    tools::ManualRunLoop loop;
    PlugFrame frame(&loop);
    frame.answer = false; // a host that resizes later, or never
    QNPlugView* view = makeView(adapter);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
    window.systemScale = 2.0;
    window.events->backingChanged();
    ASSERT_EQ(frame.requests.size(), 1u);
    EXPECT_EQ(frame.requests[0].getWidth(), 1108);
    // The request was accepted but not yet acted on, so the window must keep its 554 pixels until
    // onSize arrives. Resizing early would leave it at odds with the host's container.
    EXPECT_EQ(window.drawableWidth, 554) << "not resized outside onSize";
    // A copy, because onSize takes a pointer to a rectangle it could change, and a new request
    // could move the vector's elements.
    ViewRect answer = frame.requests[0];
    view->onSize(&answer);
    EXPECT_EQ(window.drawableWidth, 1108);
    view->release();
}

TEST_F(EditorViewTest, FactoryPresetIndexEqualToTheCountDoesNothing) {
    Adapter adapter(nullptr);
    QNPlugView* view = makeView(adapter);
    VST3ViewHost& host = *view->viewHost();
    const desktop::PresetInfo before = adapter.effect().currentPreset();
    // Valid indices run from 0 to the count minus one, so the count itself is the first index past
    // the end and -1 the last one before the start. Neither may report an edit or change the
    // preset.
    host.selectFactoryPreset(static_cast<int>(adapter.effect().presets.size()));
    host.selectFactoryPreset(-1);
    EXPECT_TRUE(adapter.handler.edits.empty());
    EXPECT_EQ(adapter.effect().currentPreset().name, before.name);

    host.selectFactoryPreset(1);
    EXPECT_EQ(adapter.effect().currentPreset().name, adapter.effect().presets[1].name);
    EXPECT_EQ(adapter.effect().currentPreset().number, 1);
    ASSERT_FALSE(adapter.handler.edits.empty());
    // A complete gesture is begin, perform and end, so the number of recorded calls has to divide
    // by three whatever number of values the preset sets.
    EXPECT_EQ(adapter.handler.edits.size() % 3, 0u) << "each value a complete gesture";
    view->release();
}

TEST_F(EditorViewTest, BypassEditsFromTheEditorAreIgnored) {
    Adapter adapter(nullptr);
    QNPlugView* view = makeView(adapter);
    // The editor's path must drop this id before it reaches the handler, the effect or the stored
    // parameter, and each of the three is checked.
    view->viewHost()->performEdit(QNVST3Effect::kBypassId, 1.0f);
    EXPECT_TRUE(adapter.handler.edits.empty());
    EXPECT_FALSE(adapter.effect().bypass());
    EXPECT_EQ(adapter->getParamNormalized(QNVST3Effect::kBypassId), 0.0);
    view->release();
}

TEST_F(EditorViewTest, PerformEditSetsTheValueAndReportsItNormalized) {
    Adapter adapter(nullptr);
    QNPlugView* view = makeView(adapter);
    const desktop::ParamSpec* spec = adapter.effect().param(0);
    ASSERT_NE(spec, nullptr);
    // A quarter of the way up the range, in the parameter's own units. Parameter 0 runs from 0 to
    // 100, so the plain value is 25 and the host must be told 0.25.
    const float plain = spec->min + (spec->max - spec->min) * 0.25f;
    view->viewHost()->beginEdit(0);
    view->viewHost()->performEdit(0, plain);
    view->viewHost()->endEdit(0);
    ASSERT_EQ(adapter.handler.edits.size(), 3u);
    EXPECT_EQ(adapter.handler.edits[1].kind, 'p');
    EXPECT_NEAR(adapter.handler.edits[1].value, spec->toNormalized(plain), 1e-9);
    // The effect's own value is compared more loosely than the normalized ones, since it is a
    // float on a scale that reaches 100.
    EXPECT_NEAR(adapter.effect().value(0), plain, 1e-4);
    EXPECT_NEAR(adapter->getParamNormalized(0), spec->toNormalized(plain), 1e-9);
    view->release();
}

TEST_F(EditorViewTest, UserPresetValuesAreGesturesBeforeThePresetChanges) {
    Adapter adapter(nullptr);
    PresetWatchingHandler handler(adapter.effect());
    adapter->setComponentHandler(&handler);
    QNPlugView* view = makeView(adapter);
    // The ids 2, 0, 5 are deliberately out of order, so the check on the order below would fail if
    // the values were applied sorted by id.
    const desktop::ParamValues values = {{2, 50.0f}, {0, 1.0f}, {5, 0.0f}};
    view->viewHost()->applyUserPreset(values, {-3, "Mine"});
    ASSERT_EQ(handler.edits.size(), 9u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(handler.edits[i * 3].kind, 'b');
        EXPECT_EQ(handler.edits[i * 3 + 1].kind, 'p');
        EXPECT_EQ(handler.edits[i * 3 + 2].kind, 'e');
        // Entry i * 3 + k is step k of the gesture for value i: for i = 1 the entries 3, 4 and 5
        // all belong to id 0. No step may see the new preset name yet.
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(handler.edits[i * 3 + k].id, values[i].first) << "in the file's order";
            EXPECT_NE(handler.edits[i * 3 + k].preset, "Mine") << "the preset changes last";
        }
    }
    EXPECT_EQ(adapter.effect().currentPreset().name, "Mine");
    EXPECT_EQ(adapter.effect().currentPreset().number, -3);
    // The local handler is destroyed before the adapter, so the component has to be given the
    // adapter's own handler back first.
    adapter->setComponentHandler(&adapter.handler);
    view->release();
}

TEST_F(EditorViewTest, CurveEditsAndPresetChoicesMarkTheHostsProjectChanged) {
    Adapter adapter(nullptr);
    auto* shaper = dynamic_cast<desktop::ShaperEffect*>(&adapter.effect());
    ASSERT_NE(shaper, nullptr);
    DirtyWatchingHandler handler;
    adapter->setComponentHandler(&handler);
    tools::ManualRunLoop loop;
    PlugFrame frame(&loop);
    QNPlugView* view = makeView(adapter);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
    auto frameTick = [&] {
        clock.now += 0.02;
        loop.fireTimers();
    };
    // A frame without an edit must not mark the project changed, so the list is still empty before
    // the first curve edit.
    frameTick();
    EXPECT_TRUE(handler.dirty.empty());

    // From a factory shape the edit also switches "curve" to "Custom"; once the curve is custom, an edit
    // changes no parameter at all, and the host hears of it through setDirty alone.
    QNShaperCurve curve = shaper->customCurve();
    // The first round sets the point to 0.25 and the second to 0.5, so the two edits carry
    // different values. Each is followed by two frames: together they may add only one entry, so a
    // change is not reported again on the next frame.
    for (int edit = 0; edit < 2; ++edit) {
        curve.points[0].y = 0.25f + 0.25f * static_cast<float>(edit);
        shaper->setCustomCurve(curve);
        frameTick();
        frameTick();
        EXPECT_EQ(handler.dirty, std::vector<bool>(static_cast<std::size_t>(edit) + 1, true))
            << "once an edit, after the frame";
    }
    // One parameter edit for two curve edits: only the first one moved the curve parameter.
    EXPECT_EQ(handler.performed, (std::vector<ParamID>{desktop::ShaperEffect::kCurveParam}));

    // A preset's name (and a user preset's curve) is saved state without a parameter too, whatever its
    // values.
    view->viewHost()->selectFactoryPreset(static_cast<int>(adapter.effect().presets.size()));
    EXPECT_EQ(handler.dirty.size(), 2u) << "no such preset, no change";
    // The preset sets its values through several gestures but adds a single dirty mark. The next
    // call has no values at all and must still add one.
    view->viewHost()->selectFactoryPreset(1);
    EXPECT_EQ(handler.dirty.size(), 3u);
    view->viewHost()->applyUserPreset({}, {-3, "Mine"});
    EXPECT_EQ(handler.dirty.size(), 4u);

    view->removed();
    view->release();
    adapter->setComponentHandler(&adapter.handler);
}

TEST_F(EditorViewTest, AfterTerminateTheViewHostIsDeadAndTheOpenViewIgnoresInput) {
    tools::ManualRunLoop loop;
    PlugFrame frame(&loop);
    // Held by pointer so that the test can destroy the component's owner while its views are still
    // open.
    auto adapter = std::make_unique<Adapter>(nullptr);
    QNPlugView* view = makeView(*adapter);
    QNPlugView* second = makeView(*adapter);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
    loop.fireTimers();
    // Sharing ownership keeps the view host readable after terminate, when the test asks whether
    // it is still alive.
    const std::shared_ptr<VST3ViewHost> host = view->viewHost();
    ASSERT_TRUE(host->alive());

    (*adapter)->terminate();
    EXPECT_FALSE(host->alive());
    EXPECT_FALSE(second->viewHost()->alive());
    // The count is noted after terminate, and neither the pointer events, the timer rounds nor the
    // set value may raise it.
    const auto drawn = view->panelView()->framesDrawn();
    window.events->pointer({hostview::PointerEvent::Kind::press, 1, 100, 100});
    window.events->pointer({hostview::PointerEvent::Kind::release, 1, 100, 100});
    window.events->pointer({hostview::PointerEvent::Kind::press, 3, 100, 100});
    window.events->windowStateChanged();
    for (int i = 0; i < 5; ++i)
        loop.fireTimers();
    view->panelView()->panelSetValue(0, 1.0f, 2);
    EXPECT_EQ(view->panelView()->framesDrawn(), drawn);
    EXPECT_TRUE(adapter->handler.edits.empty());
    ViewRect size{0, 0, 700, 400};
    // A host may still resize a view whose component is terminated, so the call must succeed and
    // not fail.
    EXPECT_EQ(view->onSize(&size), kResultTrue);

    adapter.reset(); // the host lets go of the component first; the views keep it alive
    EXPECT_EQ(view->removed(), kResultTrue);
    view->release();
    second->release();
}

TEST_F(EditorViewTest, OpensAndClosesTwoHundredTimes) {
    Adapter adapter(nullptr);
    tools::ManualRunLoop loop;
    PlugFrame frame(&loop);
    // The repetition brings out what one round would hide: a timer left on the loop or a reference
    // kept on the frame would add up and show in the checks after the loop.
    for (int i = 0; i < 200; ++i) {
        QNPlugView* view = makeView(adapter);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultTrue);
        loop.fireTimers();
        if (i % 2 == 0) view->removed(); // every other host forgets removed() before the release
        view->setFrame(nullptr);
        view->release();
        ASSERT_FALSE(window.alive);
    }
    EXPECT_TRUE(loop.timers().empty());
    EXPECT_EQ(frame.references(), 0u) << "the frame's run loop is let go";
}

TEST(VST3RunLoop, TimersRemovedWhileTheHostDispatchesAreNeverCalledAgain) {
    tools::ManualRunLoop host;
    std::vector<std::string> calls;
    {
        // The inner scope ends before the final checks, so they see what the adapter's destructor
        // leaves on the host.
        VST3RunLoop loop{IPtr<Linux::IRunLoop>(&host)};
        // Both tokens are declared ahead of the callbacks, which capture them by reference: the
        // first callback needs the second token, and that is only assigned after the callback is
        // registered.
        hostview::RunLoop::Token second = 0;
        hostview::RunLoop::Token first = 0;
        first = loop.addTimer(10, [&] {
            calls.push_back("first");
            loop.removeTimer(second); // the host still holds it in this round's list
            loop.removeTimer(first);  // and itself, from inside its own call
        });
        second = loop.addTimer(10, [&] { calls.push_back("second"); });
        ASSERT_NE(first, 0u);
        ASSERT_NE(second, 0u);
        ASSERT_EQ(host.timers().size(), 2u);
        host.fireTimers();
        // Both timers were due in the same round, but the second was removed by the first before
        // its turn. The adapter has to withhold the call even though the host still makes it.
        EXPECT_EQ(calls, std::vector<std::string>{"first"});
        EXPECT_TRUE(host.timers().empty());
        host.fireTimers();
        loop.removeTimer(first); // unknown by now: ignored
        loop.removeTimer(0);

        const auto reader = loop.addReader(5, [&] { calls.push_back("reader"); });
        EXPECT_NE(reader, 0u);
        // A negative descriptor is refused with token 0, the same value that removeTimer ignores
        // above.
        EXPECT_EQ(loop.addReader(-1, [] {}), 0u);
        EXPECT_NE(loop.addTimer(5, [] {}), 0u); // left registered: the adapter's end unregisters it
    }
    EXPECT_TRUE(host.timers().empty());
    EXPECT_EQ(host.references(), 0u);
}

} // namespace
} // namespace quarnel::plugins
