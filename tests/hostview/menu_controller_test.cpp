/*
 * Checks how clicks on a panel view turn into menus and dialogs, and how the choices made there
 * reach the effect, its host and preset files on disk. A stub effect supplies parameters, presets,
 * menu anchors and queued edits, and a recording host writes edits back into that effect so the
 * tests can read both ends. The first group of tests hands menus and dialogs to a presenter that
 * merely stores them, so a test runs an entry's action or answers a dialog itself. The second
 * group swaps in the popup presenter over a fake popup system and drives it with key, pointer and
 * paste events. Both groups share one fixture, which draws the panel before it attaches the
 * controller and detaches the controller before the view goes.
 */
#include "hostview/fake_platform.h"
#include "hostview/menu_controller.h"
#include "hostview/menu_fixture.h"
#include "hostview/menu_popups.h"
#include "panels/frame.h"
#include "platform/offscreen/test_fonts.h"
#include "support/noted_texts.h"
#include "support/temp_folder.h"
#include "support/test_effect.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using quarnel::desktop::Effect;
using quarnel::desktop::ParamValues;
using quarnel::desktop::PresetInfo;
using quarnel::hostview::DialogSpec;
using quarnel::hostview::KeyEvent;
using quarnel::hostview::Menu;
using quarnel::hostview::MenuController;
using quarnel::hostview::MenuEntry;
using quarnel::hostview::PanelView;
using undula::testing::entryTitled;

// An effect with a panel whose anchors, preset selector and context menu the test sets.
class ControllerEffect final : public undula::testing::StubEffect {
public:
    // Only parameter 0 has preset values: "Soft" is index 0 and sets it to 25, "Hard" is index 1
    // and sets it to 90. Several tests compare against these numbers and indices, so reordering
    // the presets changes their results. Parameter 900 is marked as a view parameter and is in
    // neither preset.
    ControllerEffect() : StubEffect("ControllerTest") {
        quarnel::desktop::ParamSpec depth;
        depth.id = 0;
        depth.key = "depth";
        depth.name = "Depth";
        depth.group = "Shape";
        depth.unit = 3;
        depth.max = 100;
        addParam(depth);
        quarnel::desktop::ParamSpec split;
        split.id = 900;
        split.key = "split";
        split.name = "Split";
        split.group = "View";
        split.view = true;
        split.unit = 2;
        addParam(split);
        presets = {{"Soft", {{0, 25}}}, {"Hard", {{0, 90}}}};
    }

    // The panel passes through a void pointer, so createPanel and destroyPanel must agree on the
    // concrete type: the delete has to go through PanelFrame.
    void* createPanel() override { return new quarnel::app::panels::PanelFrame; }
    void destroyPanel(void* panel) override { delete static_cast<quarnel::app::panels::PanelFrame*>(panel); }
    bool drawPanel(void* panel, NVGcontext*, float, float, const QNPanelInput*, const QNPanelCallbacks*,
                   const QNPanelMeter*) override {
        // The anchors and the preset rectangle reach the frame when it is drawn. A test that
        // changes them on the effect therefore needs another drawing before a click can find them.
        auto* frame = static_cast<quarnel::app::panels::PanelFrame*>(panel);
        frame->anchors = anchors;
        frame->dock.presetRect = presetRect;
        lastPanel = frame;
        return false;
    }
    bool contextMenu(float x, float y, std::vector<MenuItem>& items) override {
        // The position is noted before the menu is declined, so a test can read where the effect
        // was asked even when no menu comes of it.
        contextAt = {x, y};
        if (!hasContextMenu) return false;
        MenuItem add;
        add.title = "Add Point Here";
        // The action changes no value itself. It queues the pair (0, 42), which stays with the
        // effect until takeEdits hands it over, and it captures this, so the effect must outlive
        // the menu entries.
        add.action = [this] { queued.emplace_back(0, 42.0f); };
        items.push_back(add);
        return true;
    }
    void takeEdits(ParamValues& out) override {
        out = std::move(queued);
        // A moved-from vector has no guaranteed content, so it is cleared to keep an edit from
        // being delivered twice.
        queued.clear();
    }

    std::vector<quarnel::app::panels::PanelContext::MenuAnchor> anchors;
    quarnel::app::panels::DockRect presetRect{};
    bool hasContextMenu = true;
    std::pair<float, float> contextAt{-1, -1};
    ParamValues queued;
    // Borrowed from whoever created the panel, and not reset when the panel is destroyed, so read
    // it only while the view exists.
    quarnel::app::panels::PanelFrame* lastPanel = nullptr;
};

// Stands in for the plugin host. Each edit is logged in performed and also written to the effect,
// because the tests check the effect's value and the view's mirror as well as the log. Both kinds
// of preset go through performEdit, so a recalled preset shows up there value by value.
class PresetRecordingHost final : public quarnel::desktop::ViewHost {
public:
    explicit PresetRecordingHost(Effect& effect) : effect_(effect) {}
    bool alive() const override { return isAlive; }
    Effect* effect() override { return &effect_; }
    float value(std::uint32_t id) override { return effect_.value(id); }
    void beginEdit(std::uint32_t) override {}
    void performEdit(std::uint32_t id, float plain) override {
        performed.emplace_back(id, plain);
        effect_.setValue(id, plain);
    }
    void endEdit(std::uint32_t) override {}
    void selectFactoryPreset(int index) override {
        factory.push_back(index);
        for (const auto& [id, v] : effect_.presetValues(index))
            performEdit(id, v);
        // The index is used unchecked, so it must be a valid position in the effect's presets.
        // Choosing 1 logs the edit (0, 90) and makes "Hard" the current preset.
        effect_.setCurrentPreset({index, effect_.presets[static_cast<std::size_t>(index)].name});
    }
    void applyUserPreset(const ParamValues& values, const PresetInfo& info) override {
        for (const auto& [id, v] : values)
            performEdit(id, v);
        effect_.setCurrentPreset(info);
        user.push_back(info.name);
    }
    void stateEdited() override { ++stateEdits; }

    bool isAlive = true;
    ParamValues performed;
    std::vector<int> factory;
    std::vector<std::string> user;
    int stateEdits = 0;

private:
    Effect& effect_;
};

// Keeps what it is asked to show instead of showing it. Menus and dialogs pile up over a test, so
// their counts include those already dealt with, while pending holds just the callbacks not yet
// answered. A reference into menus or dialogs is good only until the next one is added, since the
// vector may then move its elements.
class RecordingPresenter final : public quarnel::hostview::MenuPresenter {
public:
    struct Shown {
        Menu menu;
        double x, y, flipBottom;
    };
    std::vector<Shown> menus;
    std::vector<DialogSpec> dialogs;
    std::vector<DialogDone> pending;
    int closed = 0;

    void showMenu(Menu menu, double x, double y, double flipBottom) override {
        menus.push_back({std::move(menu), x, y, flipBottom});
    }
    void showDialog(DialogSpec spec, DialogDone done) override {
        dialogs.push_back(std::move(spec));
        pending.push_back(std::move(done));
    }
    void closeAll() override { ++closed; }
    // Answers the last dialog.
    void answer(int button, const std::string& text = "") {
        ASSERT_FALSE(pending.empty());
        // The callback is taken off the list before it runs, because it may open another dialog. A
        // failed save does so: its alert adds a new callback, and popping afterwards would remove
        // that one instead.
        DialogDone done = std::move(pending.back());
        pending.pop_back();
        // A dialog may come without a callback, and calling an empty std::function would throw.
        if (done) done(button, text);
    }
};

// Members are declared in the order they depend on each other: the loop takes the clock's address,
// the host refers to the effect, and the view uses the host, the loop and the window state. Since
// destruction runs backwards, keep that order when adding one.
class Controller : public ::testing::Test {
protected:
    undula::testing::FakeClock clock;
    undula::testing::FakeRunLoop loop{&clock};
    undula::testing::FakeWindowState window;
    ControllerEffect effect;
    std::shared_ptr<PresetRecordingHost> host = std::make_shared<PresetRecordingHost>(effect);
    std::unique_ptr<PanelView> view;
    RecordingPresenter presenter;
    std::shared_ptr<MenuController> controller;
    undula::testing::TempFolder home{"undula-menus"};

    void SetUp() override {
        quarnel::app::panels::PanelContext::MenuAnchor span;
        span.name = "span";
        span.x = 100;
        span.y = 200;
        span.w = 80;
        span.h = 50;
        span.choices = {"1/16", "1/8", "1/4"};
        span.selected = 1;
        // Set before the view exists, so that the first drawing already carries them into the
        // panel's frame.
        effect.anchors = {span};
        effect.presetRect = {400, 10, 200, 40};
        view = std::make_unique<PanelView>(host, loop, clock.services());
        view->setSize(554, 323);
        view->setWindow(std::make_unique<undula::testing::FakeWindow>(window, *view));
        // Runs the timers until the view reports no warm-up left, so the tests start from a
        // settled panel. The limit of 200 rounds keeps a warm-up that does not finish from hanging
        // the test.
        for (int i = 0; i < 200 && view->warmup() > 0; ++i)
            loop.fire();
        controller = MenuController::attach(*view, host, presenter);
        controller->setPresetFolder(home.file("presets"));
    }
    void TearDown() override {
        // The controller lets go of the view while the view still exists. It is dereferenced
        // unconditionally, so a test that resets the controller must attach a new one before it
        // ends.
        controller->detach();
        view.reset();
    }
    // Coordinates are window points, not view units. At this view size one view unit is 0.77
    // points, so tests multiply a panel position by 0.77 to hit it.
    void press(double x, double y, int button = 1) {
        view->pointer({quarnel::hostview::PointerEvent::Kind::press, button, x, y});
        view->pointer({quarnel::hostview::PointerEvent::Kind::release, button, x, y});
    }
};

TEST_F(Controller, ARightClickOpensTheContextMenuAndAChoiceActs) {
    // 77 / 0.77 = 100 and 154 / 0.77 = 200, so the effect is asked in view units, while the
    // presenter gets the untouched points 77 and 154.
    press(77, 154, 3);
    EXPECT_FLOAT_EQ(effect.contextAt.first, 100.0f); // points / 0.77: view units
    EXPECT_FLOAT_EQ(effect.contextAt.second, 200.0f);
    ASSERT_EQ(presenter.menus.size(), 1u);
    EXPECT_DOUBLE_EQ(presenter.menus[0].x, 77);
    EXPECT_DOUBLE_EQ(presenter.menus[0].y, 154);
    EXPECT_EQ(presenter.menus[0].menu.positioned, -1);
    presenter.menus[0].menu.entries[0].action();
    // The effect's queued edit reached the host right after the action.
    EXPECT_EQ(host->performed, (ParamValues{{0, 42.0f}}));

    effect.hasContextMenu = false;
    // The effect now declines, so the count stays at the one menu from before.
    press(10, 10, 3);
    EXPECT_EQ(presenter.menus.size(), 1u);
}

TEST_F(Controller, AnAnchorClickOpensItsMenuBelowTheAnchor) {
    // Five points inside the anchor's corner: x is 82 points, about 106.5 view units, within the
    // anchor's 100 to 180.
    press(100 * 0.77 + 5, 200 * 0.77 + 5);
    ASSERT_EQ(presenter.menus.size(), 1u);
    const auto& shown = presenter.menus[0];
    EXPECT_NEAR(shown.x, 100 * 0.77, 1e-3);
    // The menu starts at the anchor's lower edge, 250 * 0.77 = 192.5, and flipBottom carries its
    // upper edge, 154. The tolerance absorbs float rounding in the scale.
    EXPECT_NEAR(shown.y, (200 + 50) * 0.77, 1e-3);
    EXPECT_NEAR(shown.flipBottom, 200 * 0.77, 1e-3);
    // Equal to the anchor's selected choice, 1. The context menu, which has no current choice,
    // passes -1.
    EXPECT_EQ(shown.menu.positioned, 1);
    shown.menu.entries[2].action();
    ASSERT_NE(effect.lastPanel, nullptr);
    // An anchor's choice goes to the panel's frame as a name and an index, here "span" and 2 for
    // "1/4", for the panel to pick up.
    EXPECT_EQ(effect.lastPanel->pendingMenu, "span");
    EXPECT_EQ(effect.lastPanel->pendingChoice, 2);
}

TEST_F(Controller, ThePresetMenuChoosesAFactoryPresetThroughTheHost) {
    // The point is about (413, 23) in view units, inside the preset rectangle that spans 400 to
    // 600 and 10 to 50. Its lower edge, 50, gives the menu's y.
    press(400 * 0.77 + 10, 10 * 0.77 + 10);
    ASSERT_EQ(presenter.menus.size(), 1u);
    EXPECT_NEAR(presenter.menus[0].y, 50 * 0.77, 1e-3);
    const Menu& menu = presenter.menus[0].menu;
    entryTitled(menu.entries, "Hard")->action();
    EXPECT_EQ(host->factory, (std::vector<int>{1}));
    EXPECT_EQ(effect.value(0), 90.0f);
    EXPECT_EQ(view->panelValue(0), 90.0f); // the mirror was read again
    EXPECT_NE(entryTitled(menu.entries, "Depth"), nullptr);
    EXPECT_NE(entryTitled(menu.entries, "Split"), nullptr);
}

TEST_F(Controller, SavingRecallingAndDeletingAUserPreset) {
    effect.setValue(0, 33.0f);
    controller->askToSave();
    ASSERT_EQ(presenter.dialogs.size(), 1u);
    EXPECT_EQ(presenter.dialogs[0].message, "Save Preset");
    // Button 0 confirms and button 1 cancels. The outer spaces are trimmed and the slash becomes a
    // dash, so the name stays a single file inside the preset folder instead of naming a
    // subfolder.
    presenter.answer(0, "  My/Sound ");
    const std::string file = home.file("presets") + "/My-Sound.qnpreset";
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(effect.currentPreset().name, "My-Sound");

    // Cancel saves nothing.
    controller->askToSave();
    presenter.answer(1, "Other");
    EXPECT_FALSE(std::filesystem::exists(home.file("presets") + "/Other.qnpreset"));

    // Moves the value away from the saved 33, so that finding 33 again after the recall shows it
    // came from the file.
    effect.setValue(0, 70.0f);
    press(400 * 0.77 + 10, 10 * 0.77 + 10);
    ASSERT_EQ(presenter.menus.size(), 1u);
    const Menu& menu = presenter.menus[0].menu;
    const MenuEntry* mine = entryTitled(menu.entries, "My-Sound");
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->checked);
    mine->action();
    EXPECT_EQ(host->user, (std::vector<std::string>{"My-Sound"}));
    EXPECT_EQ(effect.value(0), 33.0f);

    entryTitled(menu.entries, "Delete Preset")->submenu[0].action();
    // The count covers the whole test: the save, the cancelled save and now this question.
    ASSERT_EQ(presenter.dialogs.size(), 3u);
    EXPECT_EQ(presenter.dialogs.back().message, "Delete \u00ABMy-Sound\u00BB?");
    presenter.answer(1); // Cancel keeps it
    EXPECT_TRUE(std::filesystem::exists(file));
    entryTitled(menu.entries, "Delete Preset")->submenu[0].action();
    presenter.answer(0);
    EXPECT_FALSE(std::filesystem::exists(file));
    // Deleting the file leaves the effect's current preset as it was; only the stored copy is
    // gone.
    EXPECT_EQ(effect.currentPreset().name, "My-Sound");
}

TEST_F(Controller, FailuresShowTheirAlerts) {
    // The parent "blocked" becomes a plain file on the next line, so no folder can be made beneath
    // it and the save has to fail.
    controller->setPresetFolder(home.file("blocked") + "/presets");
    { std::ofstream(home.file("blocked")) << "a file, not a folder"; }
    controller->askToSave();
    presenter.answer(0, "Mine");
    ASSERT_EQ(presenter.dialogs.size(), 2u);
    EXPECT_EQ(presenter.dialogs[1].message, "The preset could not be saved.");
    EXPECT_FALSE(presenter.dialogs[1].informative.empty());

    controller->askToDelete(home.file("missing.qnpreset"));
    // Answers the delete question, which lies on top of the save alert still waiting unanswered.
    // The four dialogs are the save, its alert, the question and its alert.
    presenter.answer(0);
    ASSERT_EQ(presenter.dialogs.size(), 4u);
    EXPECT_EQ(presenter.dialogs[3].message, "The preset could not be deleted.");
}

TEST_F(Controller, NothingActsOnceTheHostDiedOrTheControllerDetached) {
    press(400 * 0.77 + 10, 10 * 0.77 + 10);
    ASSERT_EQ(presenter.menus.size(), 1u);
    // Moved out so that the entries and their actions live on in the test, independent of the
    // presenter. The emptied element stays in the list, which is why the count is still 1 below.
    Menu menu = std::move(presenter.menus[0].menu);
    controller->askToSave();
    // The menu and the dialog were both opened while the host was alive. What is tested is that
    // their callbacks look again when they run, not just when they are created.
    host->isAlive = false;
    entryTitled(menu.entries, "Hard")->action();
    presenter.answer(0, "Late");
    EXPECT_TRUE(host->factory.empty());
    EXPECT_FALSE(std::filesystem::exists(home.file("presets")));
    press(77, 154, 3);
    EXPECT_EQ(presenter.menus.size(), 1u);

    // With the host alive again, only the detached controller can be what stops the next action.
    host->isAlive = true;
    controller->detach();
    EXPECT_GE(presenter.closed, 1);
    entryTitled(menu.entries, "Hard")->action();
    EXPECT_TRUE(host->factory.empty());
    press(400 * 0.77 + 10, 10 * 0.77 + 10); // the hooks are gone
    EXPECT_EQ(presenter.menus.size(), 1u);
    controller.reset(); // menus that outlive the controller stay harmless
    entryTitled(menu.entries, "Hard")->action();
    // TearDown calls detach on the controller, so the pointer must not be left null.
    controller = MenuController::attach(*view, host, presenter);
}

// A window system of popups the test drives: each popup draws into its own recording canvas.
class FakePopupHost final : public quarnel::hostview::PopupHost {
public:
    // Shared between the host's list and the window object, so a test can still inspect the frame,
    // the drawings and the open flag after the presenter has destroyed the window.
    struct Popup {
        quarnel::hostview::ScreenRect frame;
        bool open = true;
        int draws = 0;
        std::unique_ptr<quarnel::platform::RecordingCanvas> canvas;
    };
    class Window final : public quarnel::hostview::PopupWindow {
    public:
        explicit Window(std::shared_ptr<Popup> popup) : popup_(std::move(popup)) {}
        // Destroying the window is what closes a popup here; there is no separate close call.
        ~Window() override { popup_->open = false; }
        void setFrame(const quarnel::hostview::ScreenRect& frame) override { popup_->frame = frame; }
        NVGcontext* beginDraw() override {
            // Drops the previous picture, so the canvas holds the latest drawing alone.
            popup_->canvas->clear();
            popup_->canvas->beginFrame(popup_->frame.width, popup_->frame.height, 2.0f);
            return popup_->canvas->vg();
        }
        void endDraw() override {
            popup_->canvas->endFrame();
            ++popup_->draws;
        }

    private:
        std::shared_ptr<Popup> popup_;
    };

    std::vector<std::shared_ptr<Popup>> popups;
    quarnel::hostview::PopupEvents* grabbedBy = nullptr;
    int grabs = 0;
    bool refuseGrab = false; // another client holds the pointer
    // Holds the callback of the last paste request until the test calls it, which lets the text
    // arrive late, even after the dialog has closed.
    std::function<void(const std::string&)> paste;
    quarnel::platform::RecordingCanvas measure;

    FakePopupHost() { quarnel::platform::registerTestFonts(measure.vg()); }

    quarnel::hostview::ScreenRect screenAt(float, float) override { return {0, 0, 1280, 1024}; }
    void viewToScreen(double x, double y, float& sx, float& sy) override {
        // The offset matches the origin in viewFrame, so a click at (77, 154) in the view lands at
        // (177, 204) on the screen. Change the two together.
        sx = static_cast<float>(x + 100);
        sy = static_cast<float>(y + 50);
    }
    quarnel::hostview::ScreenRect viewFrame() override { return {100, 50, 554, 323}; }
    std::unique_ptr<quarnel::hostview::PopupWindow>
    openPopup(const quarnel::hostview::ScreenRect& frame) override {
        auto popup = std::make_shared<Popup>();
        popup->frame = frame;
        popup->canvas = std::make_unique<quarnel::platform::RecordingCanvas>();
        // Each canvas has its own context, so fonts registered for measuring are not available
        // here and must be registered again.
        quarnel::platform::registerTestFonts(popup->canvas->vg());
        popups.push_back(popup);
        return std::make_unique<Window>(popup);
    }
    bool grab(quarnel::hostview::PopupEvents& events) override {
        // A refusal leaves an earlier grab in place: grabbedBy changes only on success or through
        // releaseGrab.
        if (refuseGrab) return false;
        grabbedBy = &events;
        ++grabs;
        return true;
    }
    void releaseGrab() override { grabbedBy = nullptr; }
    void requestPaste(std::function<void(const std::string&)> p) override { paste = std::move(p); }
    NVGcontext* measureContext() override { return measure.vg(); }

    // The list does not shrink when a popup closes, so an index into it means order of opening,
    // and this count tells how many are still up.
    int openCount() const {
        int n = 0;
        for (const auto& p : popups)
            n += p->open ? 1 : 0;
        return n;
    }
    void send(quarnel::hostview::PopupEvent event) {
        // Events reach only the holder of the grab. The assertion leaves just this function, so
        // the calling test goes on after the failure is recorded.
        ASSERT_NE(grabbedBy, nullptr);
        grabbedBy->popupEvent(event);
    }
    void key(KeyEvent::Key k) {
        quarnel::hostview::PopupEvent e;
        e.kind = quarnel::hostview::PopupEvent::Kind::key;
        e.key.key = k;
        send(e);
    }
    void type(const std::string& text, bool control = false) {
        quarnel::hostview::PopupEvent e;
        e.kind = quarnel::hostview::PopupEvent::Kind::key;
        e.key.text = text;
        e.key.control = control;
        send(e);
    }
    // Takes screen coordinates, unlike press. All three events need the grab, so a press expected
    // to close everything has to be sent alone, or the release would fail in send.
    void click(float x, float y) {
        quarnel::hostview::PopupEvent e;
        e.button = 1;
        e.x = x;
        e.y = y;
        e.kind = quarnel::hostview::PopupEvent::Kind::move;
        send(e);
        e.kind = quarnel::hostview::PopupEvent::Kind::press;
        send(e);
        e.kind = quarnel::hostview::PopupEvent::Kind::release;
        send(e);
    }
};

// Runs the same fixture with real popup menus and dialogs over the fake popup system. The
// presenter and its host belong to this class and are destroyed before the base's members, so the
// controller that uses them must be detached here first.
class Popups : public Controller {
protected:
    FakePopupHost popupHost;
    std::unique_ptr<quarnel::hostview::PopupPresenter> popups;

    void SetUp() override {
        Controller::SetUp();
        undula::testing::noteTextsOn(popupHost.measure);
        popups = std::make_unique<quarnel::hostview::PopupPresenter>(popupHost);
        // The base has already attached a controller to the recording presenter. That one is
        // detached before the new one takes the view's hooks, and the new one needs its preset
        // folder set again.
        controller->detach();
        controller = MenuController::attach(*view, host, *popups);
        controller->setPresetFolder(home.file("presets"));
    }
    void TearDown() override {
        undula::testing::stopNotingTexts();
        // Detaching closes open menus and dialogs through the presenter, so the presenter has to
        // exist until this is done. The base's TearDown is not called; its steps are repeated in
        // this order.
        controller->detach();
        popups.reset();
        view.reset();
    }
    // Notes the texts of the given popup's next drawing.
    void watch(const FakePopupHost::Popup& popup) { undula::testing::noteTextsOn(*popup.canvas); }
    void openPresetMenu() { press(400 * 0.77 + 10, 10 * 0.77 + 10); }
};

TEST_F(Popups, TheContextMenuOpensAtTheClickAndAKeyboardChoiceActs) {
    press(77, 154, 3);
    ASSERT_TRUE(popups->menuOpen());
    ASSERT_EQ(popupHost.openCount(), 1);
    const auto& popup = *popupHost.popups[0];
    EXPECT_FLOAT_EQ(popup.frame.x, 177);
    EXPECT_FLOAT_EQ(popup.frame.y, 204);
    EXPECT_GE(popup.draws, 1);
    EXPECT_FALSE(popup.canvas->fills().empty()); // the picture is not blank
    EXPECT_FALSE(popup.canvas->texts().empty());
    EXPECT_EQ(popupHost.grabbedBy, &popups->events());

    popupHost.key(KeyEvent::Key::down);
    popupHost.key(KeyEvent::Key::enter);
    EXPECT_FALSE(popups->menuOpen());
    EXPECT_EQ(popupHost.openCount(), 0);
    EXPECT_EQ(popupHost.grabbedBy, nullptr);
    EXPECT_EQ(host->performed, (ParamValues{{0, 42.0f}}));
}

TEST_F(Popups, AFactoryPresetChosenWithTheKeyboardArrivesAsHostEdits) {
    openPresetMenu();
    ASSERT_TRUE(popups->menuOpen());
    // The menu was drawn once on opening, so the watch is set before a key that makes it draw
    // again.
    watch(*popupHost.popups[0]);
    popupHost.key(KeyEvent::Key::down); // "Soft" (the header is skipped)
    EXPECT_NE(popupHost.popups[0]->canvas->findText("Factory Presets"), nullptr);
    EXPECT_NE(popupHost.popups[0]->canvas->findText("Save Preset\u2026"), nullptr);
    popupHost.key(KeyEvent::Key::down);
    popupHost.key(KeyEvent::Key::enter);
    EXPECT_EQ(host->factory, (std::vector<int>{1}));
    EXPECT_EQ(host->performed, (ParamValues{{0, 90.0f}}));
    EXPECT_FALSE(popups->menuOpen());
}

TEST_F(Popups, SubmenusGetTheirOwnPopupAndEscapeClosesThemOneByOne) {
    openPresetMenu();
    const auto& levels = popups->menu()->levels();
    int depth = -1;
    for (std::size_t i = 0; i < levels[0].entries->size(); ++i) {
        if ((*levels[0].entries)[i].title == "Depth") depth = static_cast<int>(i);
    }
    ASSERT_GE(depth, 0);
    // Walks upwards until "Depth" is highlighted, reading the level afresh after each key. Ten
    // steps are the limit, so a highlight that does not get there cannot loop forever.
    for (int i = 0; i < 10 && popups->menu()->levels()[0].highlighted != depth; ++i)
        popupHost.key(KeyEvent::Key::up);
    popupHost.key(KeyEvent::Key::right);
    EXPECT_EQ(popupHost.openCount(), 2);
    EXPECT_FALSE(popupHost.popups[1]->canvas->fills().empty());
    popupHost.key(KeyEvent::Key::escape);
    EXPECT_EQ(popupHost.openCount(), 1);
    popupHost.key(KeyEvent::Key::escape);
    EXPECT_EQ(popupHost.openCount(), 0);
    EXPECT_TRUE(host->performed.empty());
}

TEST_F(Popups, SavePresetWithTypedAndPastedTextWritesTheFile) {
    openPresetMenu();
    const auto& level = popups->menu()->levels()[0];
    float x = 0;
    float y = 0;
    for (const auto& row : level.layout.rows) {
        if ((*level.entries)[static_cast<std::size_t>(row.entry)].title == "Save Preset\u2026") {
            x = level.frame.x + 30;
            // Rows are placed relative to the popup's frame, so the frame's origin is added to get
            // a screen position, here the middle of the row's height.
            y = level.frame.y + row.y + row.height * 0.5f;
        }
    }
    popupHost.click(x, y);
    ASSERT_TRUE(popups->dialogOpen());
    ASSERT_EQ(popupHost.openCount(), 1);
    const auto& dialog = *popupHost.popups.back();
    EXPECT_FALSE(dialog.canvas->fills().empty());
    for (const char* c : {"B", "e", "a", "t"})
        popupHost.type(c);
    popupHost.type("v", true);
    ASSERT_TRUE(popupHost.paste);
    // "Beat" plus the pasted " 2" gives "Beat 2": the line break is dropped, while the space is
    // kept because it lies inside the name.
    popupHost.paste(" 2\n");
    popupHost.key(KeyEvent::Key::enter);
    EXPECT_FALSE(popups->dialogOpen());
    EXPECT_TRUE(std::filesystem::exists(home.file("presets") + "/Beat 2.qnpreset"));
    EXPECT_EQ(effect.currentPreset().name, "Beat 2");
    EXPECT_EQ(popupHost.grabbedBy, nullptr);
    popupHost.paste("late"); // a paste that arrives after the dialog closed does nothing
}

TEST_F(Popups, AFailedSaveShowsItsAlertAfterTheDialog) {
    { std::ofstream(home.file("blocked")) << "a file, not a folder"; }
    controller->setPresetFolder(home.file("blocked") + "/presets");
    controller->askToSave();
    popupHost.type("Mine");
    popupHost.key(KeyEvent::Key::enter);
    // Enter closed the save dialog, so the one open now is the alert about the failure.
    ASSERT_TRUE(popups->dialogOpen());
    EXPECT_EQ(popups->dialog()->spec().message, "The preset could not be saved.");
    popupHost.key(KeyEvent::Key::escape);
    EXPECT_FALSE(popups->dialogOpen());
    EXPECT_EQ(popupHost.openCount(), 0);
}

TEST_F(Popups, TheViewHiddenClosesTheDialogAsCancelledButALostFocusDoesNot) {
    controller->askToSave();
    popupHost.type("Mine");
    ASSERT_TRUE(popups->dialogOpen());
    // Another client took the pointer for a moment: the typed name stays.
    quarnel::hostview::PopupEvent lost;
    lost.kind = quarnel::hostview::PopupEvent::Kind::focusLost;
    popupHost.send(lost);
    ASSERT_TRUE(popups->dialogOpen());
    EXPECT_EQ(popups->dialog()->field().text(), "Mine");

    // The host hid the editor's window: the dialog goes as if cancelled and saves nothing.
    quarnel::hostview::PopupEvent hidden;
    hidden.kind = quarnel::hostview::PopupEvent::Kind::viewHidden;
    popupHost.send(hidden);
    EXPECT_FALSE(popups->dialogOpen());
    EXPECT_EQ(popupHost.openCount(), 0);
    EXPECT_EQ(popupHost.grabbedBy, nullptr);
    EXPECT_TRUE(quarnel::hostview::presets::userPresetFiles(controller->presetFolder()).empty());

    // A failed save's alert waits behind its dialog: hidden, neither of them comes up.
    { std::ofstream(home.file("blocked")) << "a file, not a folder"; }
    controller->setPresetFolder(home.file("blocked") + "/presets");
    controller->askToSave();
    popupHost.type("Mine");
    popupHost.key(KeyEvent::Key::enter);
    ASSERT_TRUE(popups->dialogOpen()) << "the alert";
    popupHost.send(hidden);
    EXPECT_FALSE(popups->dialogOpen());
    EXPECT_EQ(popupHost.openCount(), 0);
}

TEST_F(Popups, AClickOutsideClosesTheMenuWithoutAChoice) {
    press(77, 154, 3);
    ASSERT_TRUE(popups->menuOpen());
    quarnel::hostview::PopupEvent outside;
    outside.kind = quarnel::hostview::PopupEvent::Kind::press;
    outside.button = 1;
    outside.x = 5;
    outside.y = 5;
    // The popup starts at (177, 204), so (5, 5) misses it.
    popupHost.send(outside);
    EXPECT_FALSE(popups->menuOpen());
    EXPECT_EQ(popupHost.grabbedBy, nullptr); // the release that follows reaches nobody
    EXPECT_EQ(popupHost.openCount(), 0);
    EXPECT_TRUE(host->performed.empty());
}

TEST_F(Popups, ARefusedGrabClosesTheMenuOrDialogAtOnce) {
    popupHost.refuseGrab = true;
    press(77, 154, 3);
    EXPECT_FALSE(popups->menuOpen());
    EXPECT_EQ(popupHost.openCount(), 0);

    // The grab is taken for the menu, then refused when the dialog asks for it again.
    popupHost.refuseGrab = false;
    openPresetMenu();
    ASSERT_TRUE(popups->menuOpen());
    popupHost.refuseGrab = true;
    // The typed text is there to pick "Save Preset…", so that Enter leads from the menu to a
    // dialog.
    popupHost.type("Save");
    popupHost.key(KeyEvent::Key::enter);
    EXPECT_FALSE(popups->dialogOpen());
    EXPECT_EQ(popupHost.openCount(), 0);
    // The fake keeps the menu's grab when it refuses a new one, so a null here shows that the
    // presenter released it itself.
    EXPECT_EQ(popupHost.grabbedBy, nullptr);
    EXPECT_TRUE(quarnel::hostview::presets::userPresetFiles(controller->presetFolder()).empty());
}

TEST_F(Popups, ClosingTheEditorClosesItsMenusAndDialogs) {
    openPresetMenu();
    ASSERT_EQ(popupHost.openCount(), 1);
    // TearDown detaches the same controller again, so detach must bear being called twice.
    controller->detach();
    EXPECT_EQ(popupHost.openCount(), 0);
    EXPECT_EQ(popupHost.grabbedBy, nullptr);
}

} // namespace
