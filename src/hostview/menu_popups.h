#pragma once

// Menus and dialogs shown in popup windows of our own: the presenter behind MenuController on window
// systems without a menu service a plug-in can use inside a host. It keeps one popup window per open menu
// level (and one for a dialog), routes the grabbed pointer and keyboard to the open MenuSession or
// DialogSession, redraws what changed, and runs a chosen entry's action only after its windows are gone.
//
// The window system supplies the popups through PopupHost (X11: override-redirect windows on the view's
// connection with the pointer and keyboard grabbed while open).

#include "hostview/dialog_view.h"
#include "hostview/menu_controller.h"
#include "hostview/menu_view.h"
#include "hostview/native_window.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct NVGcontext;

namespace quarnel::hostview {

// One event from the popups while they hold the pointer and keyboard. Positions in screen points.
struct PopupEvent {
    // focusLost: another client took the pointer and keyboard; viewHidden: the view's window (or one
    // above it) was hidden or destroyed.
    enum class Kind : std::uint8_t { press, release, move, wheel, key, focusLost, viewHidden };
    Kind kind = Kind::move;
    float x = 0;
    float y = 0;
    int button = 0;  // press/release: 1 left, 2 middle, 3 right
    float wheel = 0; // points, > 0 scrolls down
    KeyEvent key;    // kind == key
    double time = 0; // seconds, for the type-ahead
};

class PopupEvents {
public:
    // [main thread] Every pointer and key event while the popups hold the grab.
    virtual void popupEvent(const PopupEvent& event) = 0;
    // [main thread] A popup must be drawn again (exposed, or its scale changed).
    virtual void popupExposed() = 0;

protected:
    ~PopupEvents() = default;
};

// One popup window: override-redirect, above everything, in screen points.
class PopupWindow {
public:
    virtual ~PopupWindow() = default;
    // [main thread] Moves and resizes the popup.
    virtual void setFrame(const ScreenRect& frame) = 0;
    // [main thread] Begins a renderer frame over the whole popup (in its points, at its pixel ratio) and
    // returns the renderer; null when it cannot draw now (nothing to end then).
    virtual NVGcontext* beginDraw() = 0;
    // [main thread] Ends and shows the frame.
    virtual void endDraw() = 0;
};

// What the view's window system offers the popups.
class PopupHost {
public:
    virtual ~PopupHost() = default;
    // [main thread] The area (points) of the monitor that shows the screen point (x, y) in points; the
    // whole screen where the window system tells no monitors.
    virtual ScreenRect screenAt(float x, float y) = 0;
    // [main thread] A point of the view (points) on the screen.
    virtual void viewToScreen(double x, double y, float& screenX, float& screenY) = 0;
    // [main thread] The view's rectangle on the screen (points), for centring dialogs.
    virtual ScreenRect viewFrame() = 0;
    // [main thread] A mapped popup; null when none can be made.
    virtual std::unique_ptr<PopupWindow> openPopup(const ScreenRect& frame) = 0;
    // [main thread] The same for a dialog (window systems that tell menus and dialogs apart).
    virtual std::unique_ptr<PopupWindow> openDialogPopup(const ScreenRect& frame) { return openPopup(frame); }
    // [main thread] Sends every pointer and key event to `events` until released; false when the grab
    // was refused (the popups then close).
    virtual bool grab(PopupEvents& events) = 0;
    // [main thread]
    virtual void releaseGrab() = 0;
    // [main thread] Asks for the clipboard's UTF-8 text; `paste` runs later (maybe never) with it.
    virtual void requestPaste(std::function<void(const std::string&)> paste) = 0;
    // [main thread] A renderer that can measure text in the editor's fonts (may be null: estimates).
    virtual NVGcontext* measureContext() = 0;
};

// [main thread] The popups of `window`, a window of the back end the plug-in links; null when that back end
// has none or the window is not one of its own (then there are no menus).
std::unique_ptr<PopupHost> createPopupHost(NativeWindow& window);

class PopupPresenter final : public MenuPresenter, private PopupEvents {
public:
    // [main thread] `host` outlives the presenter.
    explicit PopupPresenter(PopupHost& host);
    ~PopupPresenter() override;
    PopupPresenter(const PopupPresenter&) = delete;
    PopupPresenter& operator=(const PopupPresenter&) = delete;

    // MenuPresenter
    void showMenu(Menu menu, double x, double y, double flipBottom) override;
    void showDialog(DialogSpec spec, DialogDone done) override;
    void closeAll() override;

    // [main thread] For tests and the back end.
    bool menuOpen() const { return menu_ != nullptr; }
    bool dialogOpen() const { return dialog_ != nullptr; }
    const MenuSession* menu() const { return menu_.get(); }
    const DialogSession* dialog() const { return dialog_.get(); }
    // [main thread] The events, as the host's grab delivers them.
    PopupEvents& events() { return *this; }

private:
    void popupEvent(const PopupEvent& event) override;
    void popupExposed() override;

    void menuEvent(const PopupEvent& event);
    void dialogEvent(const PopupEvent& event);
    void syncMenuWindows();
    void drawMenus();
    void drawDialog();
    void finishMenu();
    void finishDialog();
    void openNextDialog();

    struct QueuedDialog {
        DialogSpec spec;
        DialogDone done;
    };

    PopupHost& host_;
    std::unique_ptr<MenuSession> menu_;
    std::vector<std::unique_ptr<PopupWindow>> menuWindows_;
    std::unique_ptr<DialogSession> dialog_;
    std::unique_ptr<PopupWindow> dialogWindow_;
    ScreenRect dialogFrame_;
    DialogDone dialogDone_;
    std::deque<QueuedDialog> queued_;
    bool grabbed_ = false;
    std::uint64_t dialogGeneration_ = 0; // tells a late paste which dialog asked
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarnel::hostview
