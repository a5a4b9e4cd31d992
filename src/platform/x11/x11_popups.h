#pragma once

// Menus and dialogs on X11: override-redirect top-level windows on the view window's own connection, drawn
// by the view's OpenGL context and NanoVG renderer (one surface a popup, the same configuration), with the
// pointer and keyboard of that connection grabbed while they are open. Events come through the view
// window's pump, so everything runs from the same run-loop callbacks as the view, and every X error stays
// on our connection.

#include "hostview/menu_popups.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <xcb/xcb.h>

namespace quarnel::platform::x11 {

// What the popups take from the view's window (the X11 window implements it).
class PopupSite {
public:
    struct Share {
        xcb_connection_t* connection = nullptr;
        xcb_window_t root = 0;
        xcb_window_t window = 0; // the view's window: the grab's window
        xcb_visualid_t visual = XCB_COPY_FROM_PARENT;
        std::uint8_t depth = XCB_COPY_FROM_PARENT;
        xcb_colormap_t colormap = 0;
    };

    // [main thread] False once the window or its connection is gone.
    virtual bool popupShare(Share& out) const = 0;
    // [main thread] Pixels per point the view draws at.
    virtual double popupRatio() const = 0;
    // [main thread] Every event of the connection goes to `filter` first (true: taken); empty removes it.
    virtual void setPopupFilter(std::function<bool(xcb_generic_event_t*)> filter) = 0;
    // [main thread] Events the view's window selects besides its own (focus changes while grabbed).
    virtual void setExtraEvents(std::uint32_t mask) = 0;
    // [main thread] A drawing surface (an EGLSurface) of the view's GL configuration on `window`; null
    // when there is none.
    virtual void* createPopupSurface(xcb_window_t window) = 0;
    // [main thread]
    virtual void destroyPopupSurface(void* surface) = 0;
    // [main thread] Makes the view's context current on `surface` (host's context kept) and returns the
    // view's renderer; null when the view has none yet or it cannot be made current (then no endPopupDraw).
    virtual NVGcontext* beginPopupDraw(void* surface, int widthPixels, int heightPixels) = 0;
    // [main thread] Shows the frame and puts the host's context back.
    virtual void endPopupDraw(void* surface) = 0;
    // [main thread] The view's renderer, for measuring text; may be null.
    virtual NVGcontext* popupRenderer() = 0;

protected:
    ~PopupSite() = default;
};

// [main thread] The popups of `site`'s window; `site` outlives them.
std::unique_ptr<hostview::PopupHost> createX11PopupHost(PopupSite& site);

} // namespace quarnel::platform::x11
