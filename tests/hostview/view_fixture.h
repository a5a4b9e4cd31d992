/*
 * Lets a test drive a real PanelView by hand and see both ends of it. Pointer events and timer
 * rounds go in through the fixture; the view then draws through the effect, which copies the
 * test's settings into the panel and records what it received, and sends edits to the host, which
 * logs them and writes the values back to the effect. Settings on the effect have to be made
 * before the draw that should use them.
 */
#pragma once

// A small effect and host for the portable view: the effect's panel is a bare PanelFrame whose menu
// anchors and preset selector the test sets, its draw call remembers the input and callbacks it was given;
// the host remembers every edit gesture.

#include "desktop/view_host.h"
#include "hostview/fake_platform.h"
#include "hostview/panel_view.h"
#include "panels/frame.h"
#include "support/test_effect.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace undula::testing {

class ViewEffect final : public StubEffect {
public:
    ViewEffect() : StubEffect("ViewEffect") {
        quarnel::desktop::ParamSpec level;
        level.id = 0;
        level.key = "level";
        level.name = "Level";
        level.max = 10.0f;
        addParam(level);
        // The values are indices into the items, so the maximum 2 belongs to the last of three,
        // "C".
        quarnel::desktop::ParamSpec mode;
        mode.id = 1;
        mode.key = "mode";
        mode.name = "Mode";
        mode.max = 2.0f;
        mode.items = {"A", "B", "C"};
        addParam(mode);
        quarnel::desktop::ParamSpec rate;
        rate.id = 904;
        rate.key = "rate";
        rate.name = "Rate";
        rate.view = true;
        addParam(rate);
    }

    // The caller owns the panel until it hands it back to destroyPanel, which must cast to this
    // same type because deleting through a void pointer is undefined.
    void* createPanel() override { return new quarnel::app::panels::PanelFrame; }
    void destroyPanel(void* panel) override {
        delete static_cast<quarnel::app::panels::PanelFrame*>(panel);
        ++panelsDestroyed;
    }
    bool pollMeters(QNPanelMeter&) override {
        // News is reported once: the flag is cleared as it is read, so the next poll returns false
        // until a test sets it again. The meter itself is left as it came.
        const bool fresh = meterNews;
        meterNews = false;
        return fresh;
    }
    bool drawPanel(void* panel, NVGcontext*, float width, float height, const QNPanelInput* input,
                   const QNPanelCallbacks* callbacks, const QNPanelMeter*) override {
        auto* frame = static_cast<quarnel::app::panels::PanelFrame*>(panel);
        // Replaced on each draw, so the fields of the effect win over anything left in the frame.
        frame->anchors = anchors;
        frame->dock.presetRect = presetRect;
        // Copied rather than kept as pointers, so a test can look at them after the draw has
        // returned. Neither pointer may be null.
        lastInput = *input;
        lastCallbacks = *callbacks;
        lastSize[0] = width;
        lastSize[1] = height;
        inputs.push_back(*input);
        // Runs after the input is recorded and before the result is read, so the hook can inspect
        // this draw and still change animating for it.
        if (duringDraw) duringDraw();
        return animating;
    }
    quarnel::desktop::InputRules inputRules() const override { return rules; }
    void takeEdits(quarnel::desktop::ParamValues& out) override {
        out = std::move(queued);
        // A moved-from container has no guaranteed content; clearing it ensures that edits are
        // handed over only once.
        queued.clear();
    }
    bool takeStateEdited() override { return std::exchange(stateEdited, false); }

    std::vector<quarnel::app::panels::PanelContext::MenuAnchor> anchors;
    quarnel::app::panels::DockRect presetRect{};
    quarnel::desktop::InputRules rules;
    quarnel::desktop::ParamValues queued;
    bool stateEdited = false; // an edit of state without a parameter, waiting for the view
    bool meterNews = false;
    bool animating = false;
    int panelsDestroyed = 0;
    std::function<void()> duringDraw;
    QNPanelInput lastInput{};
    QNPanelCallbacks lastCallbacks{};
    float lastSize[2] = {0, 0};
    std::vector<QNPanelInput> inputs;
};

// Begin and end carry the value 0. Setting parameter 0 to 5 in one gesture gives {'b', 0, 0},
// {'p', 0, 5}, {'e', 0, 0}, and the values are compared exactly.
struct Edit {
    char kind; // 'b' begin, 'p' perform, 'e' end
    std::uint32_t id;
    float value;
    bool operator==(const Edit&) const = default;
};

class RecordingHost final : public quarnel::desktop::ViewHost {
public:
    explicit RecordingHost(quarnel::desktop::Effect& effect) : effect_(effect) {}

    bool alive() const override { return isAlive; }
    quarnel::desktop::Effect* effect() override { return &effect_; }
    float value(std::uint32_t id) override { return effect_.value(id); }
    void beginEdit(std::uint32_t id) override { edits.push_back({'b', id, 0.0f}); }
    void performEdit(std::uint32_t id, float plain) override {
        edits.push_back({'p', id, plain});
        // Without this, value() would go on returning the number from before the edit.
        effect_.setValue(id, plain);
    }
    void endEdit(std::uint32_t id) override { edits.push_back({'e', id, 0.0f}); }
    void selectFactoryPreset(int) override {}
    void applyUserPreset(const quarnel::desktop::ParamValues&, const quarnel::desktop::PresetInfo&) override {
    }
    void stateEdited() override { ++stateEdits; }

    bool isAlive = true;
    std::vector<Edit> edits;
    int stateEdits = 0;

private:
    quarnel::desktop::Effect& effect_;
};

// One view over a ViewEffect in a fake window of 554 x 323 points.
struct ViewFixture {
    explicit ViewFixture(bool withRunLoop = true) : loop(&clock) {
        host = std::make_shared<RecordingHost>(effect);
        // The cast gives both branches the common base type, so the result refers to the chosen
        // member itself.
        quarnel::hostview::RunLoop& chosen =
            withRunLoop ? static_cast<quarnel::hostview::RunLoop&>(loop) : nullLoop;
        view = std::make_unique<quarnel::hostview::PanelView>(host, chosen, clock.services());
        view->setSize(554, 323);
    }
    // The view goes first, while the host, effect, window state and clock it works with still
    // exist.
    ~ViewFixture() { view.reset(); }

    // Kept apart from the constructor so that a test can set up the effect or use the view before
    // it has a window.
    void attach() { view->setWindow(std::make_unique<FakeWindow>(window, *view)); }
    // Timer rounds until the warm-up is spent.
    void finishWarmup() {
        // The limit of 200 rounds keeps a warm-up that never ends from hanging the test.
        for (int i = 0; i < 200 && view->warmup() > 0; ++i)
            loop.fire();
    }
    void press(double x, double y, int button = 1) {
        view->pointer({quarnel::hostview::PointerEvent::Kind::press, button, x, y});
    }
    void release(double x, double y, int button = 1) {
        view->pointer({quarnel::hostview::PointerEvent::Kind::release, button, x, y});
    }
    void move(double x, double y) { view->pointer({quarnel::hostview::PointerEvent::Kind::move, 0, x, y}); }

    // Declared before the run loop, which is given its address, and before the view, which uses
    // its services.
    FakeClock clock;
    FakeRunLoop loop;
    quarnel::hostview::NullRunLoop nullLoop;
    FakeWindowState window;
    ViewEffect effect;
    std::shared_ptr<RecordingHost> host;
    std::unique_ptr<quarnel::hostview::PanelView> view;
};

} // namespace undula::testing
