/*
 * Shows one menu or one dialog at a time in popup windows and feeds it the grabbed input. A show
 * call builds a session, opens its windows, takes the grab and draws. Events then go to the open
 * session, whose answer decides whether to redraw, wait for a paste or finish. Finishing removes
 * the session and its windows before the caller's callback runs, because that callback may open
 * another popup or destroy the presenter. Dialogs requested while one is open wait in a queue.
 */
#include "hostview/menu_popups.h"

#include <algorithm>
#include <utility>

namespace quarnel::hostview {

PopupPresenter::PopupPresenter(PopupHost& host) : host_(host) {}

// The flag goes false first, so that a pending paste callback, or a finishDialog() still on the
// stack, can tell that the members are gone.
PopupPresenter::~PopupPresenter() {
    *alive_ = false;
    closeAll();
}

void PopupPresenter::showMenu(Menu menu, double x, double y, double flipBottom) {
    if (dialog_ != nullptr) return; // a dialog is modal: no menus over it
    if (menu_ != nullptr) {
        // A cancelled session holds no chosen action, so finishMenu() runs no outside code here
        // and the members stay usable below.
        menu_->cancel();
        finishMenu();
    }
    float sx = 0;
    float sy = 0;
    float flipX = 0;
    float fb = 0;
    host_.viewToScreen(x, y, sx, sy);
    // Only fb is used from this conversion: the bottom edge the menu gets if it has to open
    // upwards.
    host_.viewToScreen(x, flipBottom, flipX, fb);
    // The monitor under the click: a menu near its edge flips back onto it.
    menu_ = std::make_unique<MenuSession>(std::move(menu), sx, sy, fb, host_.screenAt(sx, sy),
                                          host_.measureContext());
    if (!menu_->isOpen()) {
        // A menu without entries is closed from the start, so it goes before any window or grab is
        // requested.
        menu_.reset();
        return;
    }
    if (!grabbed_) grabbed_ = host_.grab(*this);
    if (!grabbed_) {
        // Another client holds the pointer: a menu that hears nothing would stay over everything.
        menu_->cancel();
        finishMenu();
        return;
    }
    syncMenuWindows();
    drawMenus();
}

// Window i shows level i. Surplus windows are dropped from the back, the others move to their
// level's frame and missing ones are opened: with three levels and one window, two more are
// opened. If a window cannot be made, menu_ is null on return, so callers must check it again.
void PopupPresenter::syncMenuWindows() {
    if (menu_ == nullptr) return;
    menu_->takeLevelsChanged();
    const auto& levels = menu_->levels();
    if (menuWindows_.size() > levels.size()) menuWindows_.resize(levels.size());
    for (std::size_t i = 0; i < menuWindows_.size(); ++i)
        menuWindows_[i]->setFrame(levels[i].frame);
    while (menuWindows_.size() < levels.size()) {
        std::unique_ptr<PopupWindow> window = host_.openPopup(levels[menuWindows_.size()].frame);
        if (window == nullptr) {
            // Without a window the menu cannot be used: close it rather than grab the pointer for nothing.
            menu_->cancel();
            finishMenu();
            return;
        }
        menuWindows_.push_back(std::move(window));
    }
}

void PopupPresenter::drawMenus() {
    if (menu_ == nullptr) return;
    const auto& levels = menu_->levels();
    for (std::size_t i = 0; i < menuWindows_.size() && i < levels.size(); ++i) {
        if (NVGcontext* vg = menuWindows_[i]->beginDraw()) {
            drawMenuLevel(vg, levels[i], menu_->metrics());
            menuWindows_[i]->endDraw();
        }
    }
}

// The action is taken out of the session before the reset destroys it, and it runs as the very
// last step. No member may be touched after it, here or in menuEvent(), since the action may have
// destroyed the presenter.
void PopupPresenter::finishMenu() {
    std::function<void()> action = menu_ != nullptr ? menu_->takeChosen() : std::function<void()>();
    menu_.reset();
    menuWindows_.clear();
    if (dialog_ == nullptr && grabbed_) {
        grabbed_ = false;
        host_.releaseGrab();
    }
    if (action) action(); // after the popups are gone: the action may open a dialog or close the editor
}

void PopupPresenter::showDialog(DialogSpec spec, DialogDone done) {
    if (dialog_ != nullptr) {
        queued_.push_back({std::move(spec), std::move(done)});
        return;
    }
    if (menu_ != nullptr) {
        menu_->cancel();
        finishMenu();
    }
    dialog_ = std::make_unique<DialogSession>(std::move(spec), host_.measureContext());
    ++dialogGeneration_;
    const ScreenRect view = host_.viewFrame();
    // Centred across the view, with the top edge 40 points down or a fifth of the view's height if
    // that is less: a view 600 high gives 40, one 150 high gives 30.
    ScreenRect frame{view.x + (view.width - dialog_->width()) * 0.5f,
                     view.y + std::min(40.0f, view.height * 0.2f), dialog_->width(), dialog_->height()};
    const ScreenRect screen = host_.screenAt(view.x + view.width * 0.5f, view.y + view.height * 0.5f);
    // The inner max keeps the upper bound from falling below the lower one. For a screen from 0 to
    // 800 and a dialog 900 wide, the bound is 0 instead of -100, so the dialog starts at the left
    // edge.
    frame.x = std::clamp(frame.x, screen.x, std::max(screen.x, screen.x + screen.width - frame.width));
    frame.y = std::clamp(frame.y, screen.y, std::max(screen.y, screen.y + screen.height - frame.height));
    dialogFrame_ = frame;
    dialogDone_ = std::move(done);
    dialogWindow_ = host_.openDialogPopup(frame);
    if (dialogWindow_ == nullptr) {
        dialog_->cancel();
        // The caller still gets its answer through done when the dialog could not be shown.
        finishDialog();
        return;
    }
    if (!grabbed_) grabbed_ = host_.grab(*this);
    if (!grabbed_) {
        dialog_->cancel();
        finishDialog();
        return;
    }
    drawDialog();
}

void PopupPresenter::drawDialog() {
    if (dialog_ == nullptr || dialogWindow_ == nullptr) return;
    if (NVGcontext* vg = dialogWindow_->beginDraw()) {
        dialog_->draw(vg);
        dialogWindow_->endDraw();
    }
}

// The answer is copied and the callback moved out before the session goes, so done may call
// showDialog() again. Such a dialog opens at once, ahead of the queued ones, which then wait for
// it to finish.
void PopupPresenter::finishDialog() {
    const int button = dialog_ != nullptr ? dialog_->chosen() : -1;
    const std::string text = dialog_ != nullptr ? dialog_->field().text() : std::string();
    DialogDone done = std::move(dialogDone_);
    dialogDone_ = {};
    dialog_.reset();
    dialogWindow_.reset();
    // The grab is kept while another dialog waits, so input is not let go between the two.
    if (queued_.empty() && menu_ == nullptr && grabbed_) {
        grabbed_ = false;
        host_.releaseGrab();
    }
    const std::weak_ptr<bool> alive = alive_;
    if (done) done(button, text);
    if (alive.expired() || !*alive.lock()) return;
    openNextDialog();
}

void PopupPresenter::openNextDialog() {
    if (dialog_ != nullptr || queued_.empty()) return;
    QueuedDialog next = std::move(queued_.front());
    queued_.pop_front();
    showDialog(std::move(next.spec), std::move(next.done));
}

// Drops everything without answering: the callbacks of the open dialog and the queued ones are not
// called, and no menu action runs.
void PopupPresenter::closeAll() {
    queued_.clear();
    dialogDone_ = {};
    dialog_.reset();
    dialogWindow_.reset();
    if (menu_ != nullptr) menu_->cancel();
    menu_.reset();
    menuWindows_.clear();
    if (grabbed_) {
        grabbed_ = false;
        host_.releaseGrab();
    }
}

void PopupPresenter::popupEvent(const PopupEvent& event) {
    if (dialog_ != nullptr) {
        dialogEvent(event);
    } else if (menu_ != nullptr) {
        menuEvent(event);
    }
}

void PopupPresenter::popupExposed() {
    drawMenus();
    drawDialog();
}

void PopupPresenter::menuEvent(const PopupEvent& event) {
    bool changed = false;
    switch (event.kind) {
    case PopupEvent::Kind::move:
        changed = menu_->pointerMove(event.x, event.y);
        break;
    case PopupEvent::Kind::press:
        changed = menu_->pointerPress(event.x, event.y);
        break;
    case PopupEvent::Kind::release:
        changed = menu_->pointerRelease(event.x, event.y);
        break;
    case PopupEvent::Kind::wheel:
        changed = menu_->wheel(event.x, event.y, event.wheel);
        break;
    case PopupEvent::Kind::key:
        changed = menu_->key(event.key, event.time);
        break;
    case PopupEvent::Kind::focusLost:
    case PopupEvent::Kind::viewHidden:
        menu_->cancel();
        break;
    }
    if (!menu_->isOpen()) {
        finishMenu();
        return;
    }
    // Done even when nothing needs redrawing, because pointerMove() can close a submenu and still
    // return false.
    syncMenuWindows();
    if (changed) drawMenus();
}

void PopupPresenter::dialogEvent(const PopupEvent& event) {
    const float x = event.x - dialogFrame_.x;
    const float y = event.y - dialogFrame_.y;
    DialogSession::Outcome outcome = DialogSession::Outcome::none;
    switch (event.kind) {
    case PopupEvent::Kind::move:
        outcome = dialog_->pointerMove(x, y);
        break;
    case PopupEvent::Kind::press:
        if (event.button == 1) outcome = dialog_->pointerPress(x, y); // presses outside are swallowed
        break;
    case PopupEvent::Kind::release:
        if (event.button == 1) outcome = dialog_->pointerRelease(x, y);
        break;
    case PopupEvent::Kind::key:
        outcome = dialog_->key(event.key);
        break;
    case PopupEvent::Kind::wheel:
    case PopupEvent::Kind::focusLost:
        break;
    case PopupEvent::Kind::viewHidden:
        // A dialog over a view nobody sees any more is answered as cancelled, and the ones waiting behind
        // it are dropped: none of them may pop up over whatever the user turned to.
        queued_.clear();
        dialog_->cancel();
        break;
    }
    if (outcome == DialogSession::Outcome::paste) {
        const std::weak_ptr<bool> alive = alive_;
        // The text may arrive after this dialog has closed and another has opened. The generation
        // number keeps it out of the wrong field.
        const std::uint64_t asking = dialogGeneration_;
        host_.requestPaste([this, alive, asking](const std::string& text) {
            const auto live = alive.lock();
            if (live == nullptr || !*live || dialog_ == nullptr || dialogGeneration_ != asking) return;
            dialog_->pasteText(text);
            drawDialog();
        });
        return;
    }
    if (dialog_->finished()) {
        finishDialog();
        return;
    }
    if (outcome == DialogSession::Outcome::changed) drawDialog();
}

} // namespace quarnel::hostview
