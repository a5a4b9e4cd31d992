#include "hostview/fake_platform.h"
#include "hostview/menu_controller.h"
#include "hostview/menu_fixture.h"
#include "panels/frame.h"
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
using quarnel::hostview::Menu;
using quarnel::hostview::MenuController;
using quarnel::hostview::MenuEntry;
using quarnel::hostview::PanelView;
using undula::testing::entryTitled;

// An effect with a panel whose anchors, preset selector and context menu the test sets.
class ControllerEffect final : public undula::testing::StubEffect {
public:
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

    void* createPanel() override { return new quarnel::app::panels::PanelFrame; }
    void destroyPanel(void* panel) override { delete static_cast<quarnel::app::panels::PanelFrame*>(panel); }
    bool drawPanel(void* panel, NVGcontext*, float, float, const QNPanelInput*, const QNPanelCallbacks*,
                   const QNPanelMeter*) override {
        auto* frame = static_cast<quarnel::app::panels::PanelFrame*>(panel);
        frame->anchors = anchors;
        frame->dock.presetRect = presetRect;
        lastPanel = frame;
        return false;
    }
    bool contextMenu(float x, float y, std::vector<MenuItem>& items) override {
        contextAt = {x, y};
        if (!hasContextMenu) return false;
        MenuItem add;
        add.title = "Add Point Here";
        add.action = [this] { queued.emplace_back(0, 42.0f); };
        items.push_back(add);
        return true;
    }
    void takeEdits(ParamValues& out) override {
        out = std::move(queued);
        queued.clear();
    }

    std::vector<quarnel::app::panels::PanelContext::MenuAnchor> anchors;
    quarnel::app::panels::DockRect presetRect{};
    bool hasContextMenu = true;
    std::pair<float, float> contextAt{-1, -1};
    ParamValues queued;
    quarnel::app::panels::PanelFrame* lastPanel = nullptr;
};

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
        effect_.setCurrentPreset({index, effect_.presets[static_cast<std::size_t>(index)].name});
    }
    void applyUserPreset(const ParamValues& values, const PresetInfo& info) override {
        for (const auto& [id, v] : values)
            performEdit(id, v);
        effect_.setCurrentPreset(info);
        user.push_back(info.name);
    }

    bool isAlive = true;
    ParamValues performed;
    std::vector<int> factory;
    std::vector<std::string> user;

private:
    Effect& effect_;
};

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
        DialogDone done = std::move(pending.back());
        pending.pop_back();
        if (done) done(button, text);
    }
};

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
        effect.anchors = {span};
        effect.presetRect = {400, 10, 200, 40};
        view = std::make_unique<PanelView>(host, loop, clock.services());
        view->setSize(554, 323);
        view->setWindow(std::make_unique<undula::testing::FakeWindow>(window, *view));
        for (int i = 0; i < 200 && view->warmup() > 0; ++i)
            loop.fire();
        controller = MenuController::attach(*view, host, presenter);
        controller->setPresetFolder(home.file("presets"));
    }
    void TearDown() override {
        controller->detach();
        view.reset();
    }
    void press(double x, double y, int button = 1) {
        view->pointer({quarnel::hostview::PointerEvent::Kind::press, button, x, y});
        view->pointer({quarnel::hostview::PointerEvent::Kind::release, button, x, y});
    }
};

TEST_F(Controller, ARightClickOpensTheContextMenuAndAChoiceActs) {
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
    press(10, 10, 3);
    EXPECT_EQ(presenter.menus.size(), 1u);
}

TEST_F(Controller, AnAnchorClickOpensItsMenuBelowTheAnchor) {
    press(100 * 0.77 + 5, 200 * 0.77 + 5);
    ASSERT_EQ(presenter.menus.size(), 1u);
    const auto& shown = presenter.menus[0];
    EXPECT_NEAR(shown.x, 100 * 0.77, 1e-3);
    EXPECT_NEAR(shown.y, (200 + 50) * 0.77, 1e-3);
    EXPECT_NEAR(shown.flipBottom, 200 * 0.77, 1e-3);
    EXPECT_EQ(shown.menu.positioned, 1);
    shown.menu.entries[2].action();
    ASSERT_NE(effect.lastPanel, nullptr);
    EXPECT_EQ(effect.lastPanel->pendingMenu, "span");
    EXPECT_EQ(effect.lastPanel->pendingChoice, 2);
}

TEST_F(Controller, ThePresetMenuChoosesAFactoryPresetThroughTheHost) {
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
    presenter.answer(0, "  My/Sound ");
    const std::string file = home.file("presets") + "/My-Sound.qnpreset";
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(effect.currentPreset().name, "My-Sound");

    // Cancel saves nothing.
    controller->askToSave();
    presenter.answer(1, "Other");
    EXPECT_FALSE(std::filesystem::exists(home.file("presets") + "/Other.qnpreset"));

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
    ASSERT_EQ(presenter.dialogs.size(), 3u);
    EXPECT_EQ(presenter.dialogs.back().message, "Delete \u00ABMy-Sound\u00BB?");
    presenter.answer(1); // Cancel keeps it
    EXPECT_TRUE(std::filesystem::exists(file));
    entryTitled(menu.entries, "Delete Preset")->submenu[0].action();
    presenter.answer(0);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(effect.currentPreset().name, "My-Sound");
}

TEST_F(Controller, FailuresShowTheirAlerts) {
    controller->setPresetFolder(home.file("blocked") + "/presets");
    { std::ofstream(home.file("blocked")) << "a file, not a folder"; }
    controller->askToSave();
    presenter.answer(0, "Mine");
    ASSERT_EQ(presenter.dialogs.size(), 2u);
    EXPECT_EQ(presenter.dialogs[1].message, "The preset could not be saved.");
    EXPECT_FALSE(presenter.dialogs[1].informative.empty());

    controller->askToDelete(home.file("missing.qnpreset"));
    presenter.answer(0);
    ASSERT_EQ(presenter.dialogs.size(), 4u);
    EXPECT_EQ(presenter.dialogs[3].message, "The preset could not be deleted.");
}

TEST_F(Controller, NothingActsOnceTheHostDiedOrTheControllerDetached) {
    press(400 * 0.77 + 10, 10 * 0.77 + 10);
    ASSERT_EQ(presenter.menus.size(), 1u);
    Menu menu = std::move(presenter.menus[0].menu);
    controller->askToSave();
    host->isAlive = false;
    entryTitled(menu.entries, "Hard")->action();
    presenter.answer(0, "Late");
    EXPECT_TRUE(host->factory.empty());
    EXPECT_FALSE(std::filesystem::exists(home.file("presets")));
    press(77, 154, 3);
    EXPECT_EQ(presenter.menus.size(), 1u);

    host->isAlive = true;
    controller->detach();
    EXPECT_GE(presenter.closed, 1);
    entryTitled(menu.entries, "Hard")->action();
    EXPECT_TRUE(host->factory.empty());
    press(400 * 0.77 + 10, 10 * 0.77 + 10); // the hooks are gone
    EXPECT_EQ(presenter.menus.size(), 1u);
    controller.reset(); // menus that outlive the controller stay harmless
    entryTitled(menu.entries, "Hard")->action();
    controller = MenuController::attach(*view, host, presenter);
}

} // namespace
