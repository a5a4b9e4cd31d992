/*
 * Connects clicks in a panel view to popup menus and carries the chosen entries back to the view
 * and its host. A click arrives through a hook, becomes a plain Menu and goes to the presenter;
 * the chosen entry then calls back through the MenuTarget methods, ending with menuActionDone().
 * Saving and deleting take a second round through a dialog, whose callback has to check again that
 * the controller and the host are still there. detach() nulls the view, presenter and host
 * pointers, and the checks in the other methods rely on that.
 */
#include "hostview/menu_controller.h"

#include "panels/panel_api.h"

#include <filesystem>
#include <utility>
#include <vector>

namespace quarnel::hostview {

std::shared_ptr<MenuController>
MenuController::attach(PanelView& view, std::shared_ptr<desktop::ViewHost> host, MenuPresenter& presenter) {
    // std::make_shared cannot reach the private constructor. A shared_ptr has to own the object
    // before weak_from_this() and shared_from_this() work in the open methods.
    std::shared_ptr<MenuController> controller(new MenuController(view, std::move(host), presenter));
    // The view stores the hooks, so a strong capture would let the view keep its own controller
    // alive and the destructor would not run.
    const std::weak_ptr<MenuController> weak = controller;
    PanelView::MenuHooks hooks;
    hooks.contextMenu = [weak](double x, double y) {
        if (const auto c = weak.lock()) c->openContextMenu(x, y);
    };
    hooks.anchorMenu = [weak](const PanelView::Anchor& anchor) {
        if (const auto c = weak.lock()) c->openAnchorMenu(anchor);
    };
    hooks.presetMenu = [weak](const ViewRect& rect) {
        if (const auto c = weak.lock()) c->openPresetMenu(rect);
    };
    view.setMenuHooks(std::move(hooks));
    return controller;
}

MenuController::MenuController(PanelView& view, std::shared_ptr<desktop::ViewHost> host,
                               MenuPresenter& presenter)
    : view_(&view), host_(std::move(host)), presenter_(&presenter) {}

MenuController::~MenuController() {
    detach();
}

// Runs again from the destructor, so each step accepts pointers that an earlier call already
// cleared. The presenter closes its windows first, while the view and host are still held.
void MenuController::detach() {
    if (presenter_ != nullptr) presenter_->closeAll();
    if (view_ != nullptr) view_->setMenuHooks({});
    view_ = nullptr;
    presenter_ = nullptr;
    host_.reset();
}

std::string MenuController::presetFolder() const {
    // Without a host or an effect there is no default to derive, so the result is the empty
    // folder_.
    if (!folder_.empty() || host_ == nullptr || host_->effect() == nullptr) return folder_;
    return presets::userPresetFolder(*host_->effect());
}

void MenuController::openContextMenu(double x, double y) {
    if (!hostAlive()) return;
    std::vector<desktop::Effect::MenuItem> items;
    // The effect is asked in unscaled coordinates, while the presenter below still gets the view's
    // own x and y.
    const auto scale = PanelView::kViewScale;
    if (!host_->effect()->contextMenu(static_cast<float>(x / scale), static_cast<float>(y / scale), items))
        return;
    Menu menu = contextMenu(items, weak_from_this());
    if (!menu.entries.empty()) presenter_->showMenu(std::move(menu), x, y, y);
}

void MenuController::openAnchorMenu(const PanelView::Anchor& anchor) {
    if (!hostAlive()) return;
    const ViewRect& r = anchor.rect;
    // A rect at y 40 with height 20 opens its menu at 60; if it must open above, the menu ends at
    // 40, so the anchor stays uncovered either way.
    presenter_->showMenu(hostview::anchorMenu(anchor.name, anchor.selected, anchor.choices, weak_from_this()),
                         r.x, r.y + r.height, r.y);
}

void MenuController::openPresetMenu(const ViewRect& rect) {
    if (!hostAlive()) return;
    desktop::Effect& fx = *host_->effect();
    // The files are listed anew at each opening, because the menu derives preset numbers from
    // their positions in this list.
    Menu menu =
        presetMenu(fx, fx.currentPreset(), presets::userPresetFiles(presetFolder()), shared_from_this());
    presenter_->showMenu(std::move(menu), rect.x, rect.y + rect.height, rect.y);
}

bool MenuController::hostAlive() const {
    return view_ != nullptr && host_ != nullptr && view_->hostAlive();
}

float MenuController::mirroredValue(std::uint32_t id) const {
    // The host's value is what the view's mirror copies on every tick.
    return hostAlive() ? host_->value(id) : 0.0f;
}

void MenuController::writeParam(std::uint32_t id, float value) {
    if (hostAlive()) view_->writeParam(id, value);
}

void MenuController::selectFactoryPreset(int index) {
    if (!hostAlive()) return;
    host_->selectFactoryPreset(index);
    // Asked again because view_ is null if the host's work led to detach().
    if (hostAlive()) view_->readValues();
}

void MenuController::applyUserPresetAt(const std::string& file, std::int32_t number) {
    presets::applyUserPresetAt(*this, file, number);
}

void MenuController::askToSave() {
    if (!hostAlive()) return;
    const std::weak_ptr<MenuController> weak = weak_from_this();
    presenter_->showDialog(savePresetDialog(), [weak](int button, const std::string& text) {
        const auto self = weak.lock();
        // Button 0 confirms. The dialog may have been open for long, so the controller and host
        // are tested now and not just when it was shown.
        if (self == nullptr || button != 0 || !self->hostAlive()) return;
        const presets::SaveResult result = presets::saveUserPreset(*self, self->presetFolder(), text);
        if (result.status == presets::SaveResult::Status::failed && self->presenter_ != nullptr) {
            self->presenter_->showDialog(errorAlert(presets::kSaveFailedMessage, result.error), {});
        }
    });
}

void MenuController::askToDelete(const std::string& file) {
    if (!hostAlive()) return;
    const std::weak_ptr<MenuController> weak = weak_from_this();
    // The dialog shows the bare name, while the callback keeps the full path for the deletion
    // itself.
    const std::string name = std::filesystem::path(file).stem().string();
    presenter_->showDialog(deletePresetDialog(name), [weak, file](int button, const std::string&) {
        const auto self = weak.lock();
        if (self == nullptr || button != 0 || !self->hostAlive()) return;
        const presets::DeleteResult result = presets::deleteUserPreset(*self, file);
        if (!result.deleted && self->presenter_ != nullptr) {
            self->presenter_->showDialog(errorAlert(presets::kDeleteFailedMessage, result.error), {});
        }
    });
}

void MenuController::chooseAnchor(const std::string& name, int entry) {
    if (hostAlive()) QNPanelMenuChoose(view_->panel(), name.c_str(), entry);
}

void MenuController::menuActionDone() {
    if (!hostAlive()) return;
    // Edits go out before the frame is requested, so that the frame can show their result.
    view_->applyEffectEdits();
    view_->setNeedsFrame();
}

// Returns a reference and so cannot report absence: callers must make sure that the host and its
// effect are set.
desktop::Effect& MenuController::effect() {
    return *host_->effect();
}

void MenuController::applyUserPreset(const desktop::ParamValues& values, const desktop::PresetInfo& info) {
    if (hostAlive()) host_->applyUserPreset(values, info);
}

void MenuController::readValues() {
    if (hostAlive()) view_->readValues();
}

void MenuController::setNeedsFrame() {
    if (view_ != nullptr) view_->setNeedsFrame();
}

} // namespace quarnel::hostview
