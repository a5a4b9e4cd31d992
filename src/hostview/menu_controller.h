#pragma once

// The menus and preset dialogs of one host view: it answers the view's right clicks, anchor clicks and
// preset-selector clicks with menus, runs the chosen entries against the view and its host, and asks for
// names and confirmations through dialogs. What shows menus and dialogs on the screen is a MenuPresenter
// (our own popup windows on X11, a recorder in tests).
//
// The controller is held by shared ownership; menus and dialogs refer to it weakly, and after detach()
// (the editor closes) nothing they do reaches the view or the host.

#include "desktop/view_host.h"
#include "hostview/dialog_view.h"
#include "hostview/menu_model.h"
#include "hostview/panel_view.h"
#include "hostview/presets.h"

#include <functional>
#include <memory>
#include <string>

namespace quarnel::hostview {

class MenuPresenter {
public:
    // Called once a dialog closes, with the chosen button (-1 for none) and the text field's text.
    using DialogDone = std::function<void(int button, const std::string& text)>;

    virtual ~MenuPresenter() = default;
    // [main thread] Shows a menu at (x, y) in the view's points (y down); when it must open above, it
    // ends at flipBottom. A menu already open closes first. The chosen entry's action runs after the menu
    // is gone.
    virtual void showMenu(Menu menu, double x, double y, double flipBottom) = 0;
    // [main thread] Shows a modal dialog over the view; `done` runs once when it closes (not after
    // closeAll).
    virtual void showDialog(DialogSpec spec, DialogDone done) = 0;
    // [main thread] Closes every menu and dialog without a choice.
    virtual void closeAll() = 0;
};

class MenuController final : public MenuTarget,
                             public presets::PresetHost,
                             public std::enable_shared_from_this<MenuController> {
public:
    // [main thread] A controller for `view` (whose host is `host`, the same the view holds), showing
    // through `presenter`; installs the view's menu hooks. The view and the presenter outlive it or
    // detach() is called first.
    static std::shared_ptr<MenuController> attach(PanelView& view, std::shared_ptr<desktop::ViewHost> host,
                                                  MenuPresenter& presenter);
    ~MenuController() override;
    MenuController(const MenuController&) = delete;
    MenuController& operator=(const MenuController&) = delete;

    // [main thread] Closes the menus and dialogs, removes the hooks and lets go of the view and the host.
    void detach();

    // [main thread] The user preset folder; userPresetFolder(effect) unless set (tests).
    std::string presetFolder() const;
    void setPresetFolder(std::string folder) { folder_ = std::move(folder); }

    // The view's menu hooks, in the view's points.
    // [main thread] The effect's context menu at a right click, when it has one.
    void openContextMenu(double x, double y);
    // [main thread] The menu of a panel anchor, below it.
    void openAnchorMenu(const PanelView::Anchor& anchor);
    // [main thread] The preset menu, below the preset selector.
    void openPresetMenu(const ViewRect& rect);

    // MenuTarget
    bool hostAlive() const override;
    float mirroredValue(std::uint32_t id) const override;
    void writeParam(std::uint32_t id, float value) override;
    void selectFactoryPreset(int index) override;
    void applyUserPresetAt(const std::string& file, std::int32_t number) override;
    void askToSave() override;
    void askToDelete(const std::string& file) override;
    void chooseAnchor(const std::string& name, int entry) override;
    void menuActionDone() override;

    // PresetHost
    desktop::Effect& effect() override;
    void applyUserPreset(const desktop::ParamValues& values, const desktop::PresetInfo& info) override;
    void readValues() override;
    void setNeedsFrame() override;

private:
    MenuController(PanelView& view, std::shared_ptr<desktop::ViewHost> host, MenuPresenter& presenter);

    PanelView* view_;
    std::shared_ptr<desktop::ViewHost> host_;
    MenuPresenter* presenter_;
    std::string folder_;
};

} // namespace quarnel::hostview
