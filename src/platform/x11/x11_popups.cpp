/*
 * Opens menu and dialog windows on an X11 screen and turns the connection's raw events into popup
 * events while input is grabbed. The host installs a filter on the site at construction; the
 * filter sees events first, translates those it wants and hands them to the receiver given to
 * grab. Callers work in points and X in pixels, so sizes and positions pass through the site's
 * ratio in both directions. The connection is asked of the site at each use, because it can go
 * away while popups are still open. Popups refer back to their host and must be destroyed before
 * it.
 */
#include "platform/x11/x11_popups.h"

#include "hostview/menu_keys.h"
#include "nanovg.h"
#include "platform/x11/x11_monitors.h"
#include "platform/x11/xcb_reply.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::platform::x11 {

namespace {

using hostview::PopupEvent;
using hostview::PopupEvents;
using hostview::PopupHost;
using hostview::PopupWindow;
using hostview::ScreenRect;

constexpr std::uint32_t kPointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
constexpr float kWheelStep = 40.0f; // points a wheel notch scrolls a long menu

class X11PopupHost;

// Owns one X window and its drawing surface, and gives both up on destruction. The frame is kept
// in points and turned into pixels at each use, so a changed ratio takes effect at the next draw.
class X11Popup final : public PopupWindow {
public:
    X11Popup(X11PopupHost& host, xcb_window_t window, void* surface, const ScreenRect& frame)
        : host_(host), window_(window), surface_(surface), frame_(frame) {}
    ~X11Popup() override;

    void setFrame(const ScreenRect& frame) override;
    NVGcontext* beginDraw() override;
    void endDraw() override;

    xcb_window_t window() const { return window_; }

private:
    X11PopupHost& host_;
    xcb_window_t window_;
    void* surface_;
    ScreenRect frame_;
    // True between a successful beginDraw and its endDraw, so a NanoVG frame is never begun twice
    // or ended without a beginning.
    bool drawing_ = false;
    NVGcontext* vg_ = nullptr;
};

// The installed filter captures this object's address, so the host must stay where it was built
// until its destructor removes the filter.
class X11PopupHost final : public PopupHost {
public:
    explicit X11PopupHost(PopupSite& site) : site_(site) {
        site_.setPopupFilter([this](xcb_generic_event_t* event) { return filter(event); });
    }
    ~X11PopupHost() override {
        // The grab goes first, while the site can still be told to drop the extra events; then the
        // filter, which would otherwise call into a destroyed host.
        releaseGrab();
        site_.setPopupFilter({});
    }

    ScreenRect screenAt(float x, float y) override;
    void viewToScreen(double x, double y, float& screenX, float& screenY) override;
    ScreenRect viewFrame() override;
    std::unique_ptr<PopupWindow> openPopup(const ScreenRect& frame) override { return open(frame, false); }
    std::unique_ptr<PopupWindow> openDialogPopup(const ScreenRect& frame) override {
        return open(frame, true);
    }
    bool grab(PopupEvents& events) override;
    void releaseGrab() override;
    void requestPaste(std::function<void(const std::string&)> paste) override;
    NVGcontext* measureContext() override { return site_.popupRenderer(); }

    PopupSite& site() { return site_; }
    // Used as a divisor throughout, so zero, negative and non-finite ratios are replaced by 1.
    double ratio() const {
        const double r = site_.popupRatio();
        return std::isfinite(r) && r > 0.0 ? r : 1.0;
    }
    void forget(xcb_window_t window) { std::erase(popups_, window); }

private:
    // `dialog` changes just the window type and the name that are announced; placement, stacking
    // and drawing are the same.
    std::unique_ptr<PopupWindow> open(const ScreenRect& frame, bool dialog);
    bool filter(xcb_generic_event_t* event);
    bool viewOrigin(int& x, int& y);
    void loadKeymap();
    std::uint32_t keysym(std::uint8_t keycode, std::uint16_t state) const;
    void deliver(const PopupEvent& event);

    PopupSite& site_;
    // Not owned: the receiver must live until releaseGrab. Being non-null is also what marks the
    // grab as held.
    PopupEvents* events_ = nullptr; // while grabbed
    // Windows whose expose events the filter claims; each popup takes itself out when destroyed.
    std::vector<xcb_window_t> popups_;
    std::function<void(const std::string&)> paste_;
    xcb_atom_t clipboard_ = XCB_ATOM_NONE;
    xcb_atom_t utf8_ = XCB_ATOM_NONE;
    xcb_atom_t pasteProperty_ = XCB_ATOM_NONE;
    std::uint8_t minKeycode_ = 0;
    std::uint8_t symsPerCode_ = 0;
    // A flat table with symsPerCode_ entries for each keycode, starting at minKeycode_; empty
    // until a grab has loaded it.
    std::vector<std::uint32_t> keysyms_;
};

X11Popup::~X11Popup() {
    // An open frame has to end while its surface still exists, and the surface goes before the
    // window it draws on. Without a share the window or connection is already gone, so no X
    // request is made.
    if (drawing_) endDraw();
    host_.forget(window_);
    host_.site().destroyPopupSurface(surface_);
    PopupSite::Share share;
    if (host_.site().popupShare(share)) {
        xcb_destroy_window(share.connection, window_);
        xcb_flush(share.connection);
    }
}

void X11Popup::setFrame(const ScreenRect& frame) {
    // Stored even when the site has no connection, since beginDraw sizes the drawing from it.
    frame_ = frame;
    PopupSite::Share share;
    if (!host_.site().popupShare(share)) return;
    const double r = host_.ratio();
    // Order matters: X reads the values by ascending mask bit, here x, y, width, height. Positions
    // pass through a signed type so that -10, on a monitor left of the origin, keeps its bit
    // pattern. Sizes round up so no content is cut off: 100.5 points at ratio 1.5 are 150.75, so
    // 151 pixels. X refuses a size of zero, hence the minimum of 1.
    const std::uint32_t values[4] = {
        static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(frame.x * r))),
        static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(frame.y * r))),
        static_cast<std::uint32_t>(std::clamp<long>(std::lround(std::ceil(frame.width * r)), 1, 32767)),
        static_cast<std::uint32_t>(std::clamp<long>(std::lround(std::ceil(frame.height * r)), 1, 32767))};
    xcb_configure_window(share.connection, window_,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(share.connection);
}

NVGcontext* X11Popup::beginDraw() {
    if (drawing_ || surface_ == nullptr) return nullptr;
    const double r = host_.ratio();
    // Rounded and clamped as in setFrame, so the drawing covers exactly the window's pixels.
    const int w = std::clamp<int>(static_cast<int>(std::ceil(frame_.width * r)), 1, 32767);
    const int h = std::clamp<int>(static_cast<int>(std::ceil(frame_.height * r)), 1, 32767);
    vg_ = host_.site().beginPopupDraw(surface_, w, h);
    if (vg_ == nullptr) return nullptr;
    drawing_ = true;
    // The size in points is worked back from whole pixels: 151 pixels at 1.5 give about 100.67
    // points, not 100.5. That keeps NanoVG's scale equal to the ratio and leaves no uncovered
    // strip at the edge.
    nvgBeginFrame(vg_, static_cast<float>(w / r), static_cast<float>(h / r), static_cast<float>(r));
    return vg_;
}

void X11Popup::endDraw() {
    if (!drawing_) return;
    drawing_ = false;
    // NanoVG issues its queued GL calls here, so this must come before endPopupDraw shows the
    // surface and restores the host's context.
    nvgEndFrame(vg_);
    host_.site().endPopupDraw(surface_);
}

// Finds the view's top left corner in root pixels by a round trip to the server, which works
// however deeply the view is nested in a host's windows. On failure x and y are left as they were,
// so callers set them to zero first.
bool X11PopupHost::viewOrigin(int& x, int& y) {
    PopupSite::Share share;
    if (!site_.popupShare(share)) return false;
    const auto reply = fetch<xcb_translate_coordinates_reply_t>(
        share.connection, xcb_translate_coordinates(share.connection, share.window, share.root, 0, 0),
        xcb_translate_coordinates_reply);
    if (!reply) return false;
    x = reply->dst_x;
    y = reply->dst_y;
    return true;
}

// Takes and returns points, but compares in pixels, as monitors are reported. At ratio 2, x = 1000
// becomes 2000, which falls on a monitor spanning 1920 to 3840; the result starts at 960 and is
// 960 wide. With no monitor list the whole root window serves, and without its geometry a fixed
// size does.
ScreenRect X11PopupHost::screenAt(float x, float y) {
    PopupSite::Share share;
    if (!site_.popupShare(share)) return {0, 0, 1024, 768};
    const auto geometry = fetch<xcb_get_geometry_reply_t>(
        share.connection, xcb_get_geometry(share.connection, share.root), xcb_get_geometry_reply);
    if (!geometry) return {0, 0, 1024, 768};
    const auto r = static_cast<float>(ratio());
    const ScreenRect whole{0, 0, static_cast<float>(geometry->width), static_cast<float>(geometry->height)};
    const ScreenRect m = monitorAt(screenMonitors(share.connection, share.root), x * r, y * r, whole);
    return {m.x / r, m.y / r, m.width / r, m.height / r};
}

void X11PopupHost::viewToScreen(double x, double y, float& screenX, float& screenY) {
    int ox = 0;
    int oy = 0;
    viewOrigin(ox, oy);
    const double r = ratio();
    // Only the origin is in pixels; x is already in points. An origin of 300 at ratio 1.5 with x =
    // 10 gives 210.
    screenX = static_cast<float>(ox / r + x);
    screenY = static_cast<float>(oy / r + y);
}

ScreenRect X11PopupHost::viewFrame() {
    int ox = 0;
    int oy = 0;
    viewOrigin(ox, oy);
    const auto r = static_cast<float>(ratio());
    ScreenRect out{ox / r, oy / r, 0, 0};
    PopupSite::Share share;
    if (site_.popupShare(share)) {
        // Supplies the size alone: the position in this reply is relative to the parent window,
        // not the root. If it fails, the frame keeps zero width and height.
        const auto geometry = fetch<xcb_get_geometry_reply_t>(
            share.connection, xcb_get_geometry(share.connection, share.window), xcb_get_geometry_reply);
        if (geometry) {
            out.width = geometry->width / r;
            out.height = geometry->height / r;
        }
    }
    return out;
}

std::unique_ptr<PopupWindow> X11PopupHost::open(const ScreenRect& frame, bool dialog) {
    PopupSite::Share share;
    if (!site_.popupShare(share)) return nullptr;
    xcb_connection_t* c = share.connection;
    const double r = ratio();
    // Window positions travel as signed 16-bit numbers, so larger ones are clamped instead of
    // wrapping to the other side.
    const auto px = [&](float v) {
        return static_cast<std::int16_t>(std::clamp<long>(std::lround(v * r), -32768, 32767));
    };
    const auto size = [&](float v) {
        return static_cast<std::uint16_t>(std::clamp<long>(std::lround(std::ceil(v * r)), 1, 32767));
    };
    const xcb_window_t window = xcb_generate_id(c);
    // The values must follow the order of the mask bits, and the colormap bit is the highest, so
    // it can be added last. The border pixel is given even with a border of 0: without it, a
    // window whose depth differs from the root's is refused with a match error.
    std::uint32_t mask =
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    // Exposure only: news of the popups' own structure would read as the view's window going away.
    std::uint32_t values[5] = {0, 0, 1, XCB_EVENT_MASK_EXPOSURE, 0};
    if (share.colormap != 0) {
        mask |= XCB_CW_COLORMAP;
        values[4] = share.colormap;
    }
    // The checked form waits for the server's verdict, so a refused depth, visual or colormap
    // comes back here as an error to free and not later among the events.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_create_window_checked(c, share.depth, window, share.root, px(frame.x), px(frame.y),
                                     size(frame.width), size(frame.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                     share.visual, mask, values));
    if (error != nullptr) {
        std::free(error);
        return nullptr;
    }
    // Override-redirect windows are never managed, but compositors and tools read their type.
    const xcb_atom_t type = internAtom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t kind =
        internAtom(c, dialog ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_POPUP_MENU");
    if (type != XCB_ATOM_NONE && kind != XCB_ATOM_NONE)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &kind);
    const char* name = dialog ? "Undula" : "Undula menu";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(std::strlen(name)), name);
    xcb_map_window(c, window);
    // No window manager stacks an override-redirect window, so it is raised explicitly.
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(c);
    void* surface = site_.createPopupSurface(window);
    // Without a surface nothing could be drawn, so the mapped window is taken down again. The
    // window is listed in popups_ only after this point, which leaves nothing to undo there.
    if (surface == nullptr) {
        xcb_destroy_window(c, window);
        xcb_flush(c);
        return nullptr;
    }
    popups_.push_back(window);
    return std::make_unique<X11Popup>(*this, window, surface, frame);
}

// Takes pointer and keyboard together or neither. The receiver is stored last, so a failed attempt
// leaves the filter passing input on to the view.
bool X11PopupHost::grab(PopupEvents& events) {
    PopupSite::Share share;
    if (!site_.popupShare(share)) return false;
    xcb_connection_t* c = share.connection;
    // Events of the grab come relative to the view's window with root positions: the popups' own
    // positions follow from those.
    const auto pointer = fetch<xcb_grab_pointer_reply_t>(
        c,
        xcb_grab_pointer(c, 0, share.window, kPointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        xcb_grab_pointer_reply);
    if (!pointer || pointer->status != XCB_GRAB_STATUS_SUCCESS) return false;
    const auto keyboard = fetch<xcb_grab_keyboard_reply_t>(
        c, xcb_grab_keyboard(c, 0, share.window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        xcb_grab_keyboard_reply);
    if (!keyboard || keyboard->status != XCB_GRAB_STATUS_SUCCESS) {
        // A pointer grab left behind here would keep the mouse from every other client, with no
        // receiver for its events.
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
        return false;
    }
    // Lets the filter hear of a grab ended by the server, which arrives as a focus-out event on
    // the view's window.
    site_.setExtraEvents(XCB_EVENT_MASK_FOCUS_CHANGE);
    // Loaded once and then kept; after a failed load the table is still empty, so the next grab
    // tries again.
    if (keysyms_.empty()) loadKeymap();
    events_ = &events;
    return true;
}

void X11PopupHost::releaseGrab() {
    if (events_ == nullptr) return;
    // Cleared before the ungrab requests, because ungrabbing the keyboard can itself cause a
    // focus-out in ungrab mode. With no receiver the filter does not report that as a lost focus.
    // It also makes a second call do nothing.
    events_ = nullptr;
    PopupSite::Share share;
    if (!site_.popupShare(share)) return;
    xcb_ungrab_pointer(share.connection, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(share.connection, XCB_CURRENT_TIME);
    site_.setExtraEvents(0);
    xcb_flush(share.connection);
}

// Returns at once; the callback runs later from the filter, when the clipboard's owner has
// answered. It is not called when there is no connection, an atom is missing, or the owner has no
// UTF-8 text to give.
void X11PopupHost::requestPaste(std::function<void(const std::string&)> paste) {
    PopupSite::Share share;
    if (!site_.popupShare(share)) return;
    xcb_connection_t* c = share.connection;
    if (clipboard_ == XCB_ATOM_NONE) {
        clipboard_ = internAtom(c, "CLIPBOARD");
        utf8_ = internAtom(c, "UTF8_STRING");
        pasteProperty_ = internAtom(c, "QUARNEL_PASTE");
    }
    if (clipboard_ == XCB_ATOM_NONE || utf8_ == XCB_ATOM_NONE || pasteProperty_ == XCB_ATOM_NONE) return;
    // The owner answers with a SelectionNotify to the view's window, read in the pump; a newer request
    // replaces an older one.
    paste_ = std::move(paste);
    xcb_convert_selection(c, share.window, clipboard_, utf8_, pasteProperty_, XCB_CURRENT_TIME);
    xcb_flush(c);
}

void X11PopupHost::loadKeymap() {
    PopupSite::Share share;
    if (!site_.popupShare(share)) return;
    const xcb_setup_t* setup = xcb_get_setup(share.connection);
    // X keycodes lie between 8 and 255, so the count is at most 248 and fits the request's single
    // byte.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto reply = fetch<xcb_get_keyboard_mapping_reply_t>(
        share.connection,
        xcb_get_keyboard_mapping(share.connection, setup->min_keycode, static_cast<std::uint8_t>(count)),
        xcb_get_keyboard_mapping_reply);
    if (!reply) return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.reply);
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply.reply);
    minKeycode_ = setup->min_keycode;
    symsPerCode_ = reply->keysyms_per_keycode;
    // Copied, because syms points into the reply's own memory.
    keysyms_.assign(syms, syms + length);
}

// Picks between the first two symbols of a key; further groups and levels are ignored. With codes
// from 8 and 7 symbols each, keycode 38 starts at index 210. There 'a' and 'A' give 'A' with Shift
// or Caps Lock, and 'a' with both. 0 means no symbol, as for a keycode outside the table or before
// it is loaded.
std::uint32_t X11PopupHost::keysym(std::uint8_t keycode, std::uint16_t state) const {
    if (symsPerCode_ == 0 || keycode < minKeycode_) return 0;
    const std::size_t at = static_cast<std::size_t>(keycode - minKeycode_) * symsPerCode_;
    if (at + symsPerCode_ > keysyms_.size()) return 0;
    const std::uint32_t lower = keysyms_[at];
    std::uint32_t upper = symsPerCode_ > 1 ? keysyms_[at + 1] : 0;
    // A key with one symbol for a letter: its shifted form is the capital (as the core protocol says).
    if (upper == 0 && lower >= 'a' && lower <= 'z') upper = lower - 'a' + 'A';
    // Keys such as Escape may list a single symbol, and must still give it while Shift is held.
    if (upper == 0) upper = lower;
    // Keypad keys with Num Lock give their second symbol (digits), like Shift does elsewhere.
    const bool keypad = upper >= 0xff80 && upper <= 0xffbd;
    bool shifted = (state & XCB_MOD_MASK_SHIFT) != 0;
    // Locks toggle the Shift state instead of setting it, so Shift with Num Lock gives the
    // keypad's first symbol again. Caps Lock counts for the letters a to z alone: with it on, the
    // 1 key still gives 1.
    if (keypad && (state & XCB_MOD_MASK_2) != 0)
        shifted = !shifted;
    else if ((state & XCB_MOD_MASK_LOCK) != 0 && lower >= 'a' && lower <= 'z')
        shifted = !shifted;
    return shifted ? upper : lower;
}

void X11PopupHost::deliver(const PopupEvent& event) {
    if (events_ != nullptr) events_->popupEvent(event);
}

// True means the event is taken and the view does not see it. During a grab, pointer and key
// events are taken even when they translate to nothing, so that the view beneath does not react to
// them.
bool X11PopupHost::filter(xcb_generic_event_t* event) {
    // Drops the top bit, which marks events sent by another client. Clipboard owners answer that
    // way, so their SelectionNotify would otherwise match no case.
    const std::uint8_t type = event->response_type & 0x7f;
    const double r = ratio();
    switch (type) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        if (events_ == nullptr) return false;
        const auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
        PopupEvent out;
        out.x = static_cast<float>(e->root_x / r);
        out.y = static_cast<float>(e->root_y / r);
        // X stamps events in milliseconds; popup events carry seconds.
        out.time = e->time / 1000.0;
        // X reports a wheel notch as a press and release of button 4 (up) or 5 (down). Scrolling
        // on the press and swallowing the release makes one notch one step.
        if (e->detail == 4 || e->detail == 5) {
            if (type == XCB_BUTTON_RELEASE) return true;
            out.kind = PopupEvent::Kind::wheel;
            out.wheel = e->detail == 5 ? kWheelStep : -kWheelStep;
        } else if (e->detail >= 1 && e->detail <= 3) {
            out.kind = type == XCB_BUTTON_PRESS ? PopupEvent::Kind::press : PopupEvent::Kind::release;
            out.button = e->detail;
        } else {
            // Further buttons, such as 6 and 7 for sideways scrolling, are swallowed without an
            // event.
            return true;
        }
        deliver(out);
        return true;
    }
    case XCB_MOTION_NOTIFY: {
        if (events_ == nullptr) return false;
        const auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
        PopupEvent out;
        out.kind = PopupEvent::Kind::move;
        out.x = static_cast<float>(e->root_x / r);
        out.y = static_cast<float>(e->root_y / r);
        out.time = e->time / 1000.0;
        deliver(out);
        return true;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        if (events_ == nullptr) return false;
        if (type == XCB_KEY_RELEASE) return true;
        const auto* e = reinterpret_cast<xcb_key_press_event_t*>(event);
        const auto key =
            hostview::keyEventForKeysym(keysym(e->detail, e->state), (e->state & XCB_MOD_MASK_SHIFT) != 0,
                                        (e->state & XCB_MOD_MASK_CONTROL) != 0);
        if (!key) return true;
        PopupEvent out;
        out.kind = PopupEvent::Kind::key;
        out.key = *key;
        out.x = static_cast<float>(e->root_x / r);
        out.y = static_cast<float>(e->root_y / r);
        out.time = e->time / 1000.0;
        deliver(out);
        return true;
    }
    case XCB_FOCUS_OUT: {
        // The server ended our grab (the view's window was hidden or another client took over).
        const auto* e = reinterpret_cast<xcb_focus_out_event_t*>(event);
        // Only the ungrab mode tells of an ended grab; ordinary focus changes carry other modes
        // and are left to the view.
        if (events_ == nullptr || e->mode != XCB_NOTIFY_MODE_UNGRAB) return false;
        PopupSite::Share share;
        if (!site_.popupShare(share) || e->event != share.window) return false;
        PopupEvent out;
        out.kind = PopupEvent::Kind::focusLost;
        deliver(out);
        return true;
    }
    case XCB_EXPOSE: {
        const auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
        if (std::find(popups_.begin(), popups_.end(), e->window) == popups_.end()) return false;
        // count is the number of expose events still to come for this window, so a series of
        // uncovered areas asks for one redraw, at its last event.
        if (e->count == 0 && events_ != nullptr) events_->popupExposed();
        return true;
    }
    case XCB_SELECTION_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_selection_notify_event_t*>(event);
        if (clipboard_ == XCB_ATOM_NONE || e->selection != clipboard_) return false;
        // Taken out before it runs, so each request is answered at most once and the callback may
        // ask for another paste. A moved-from function has an unspecified state, hence the
        // explicit reset.
        std::function<void(const std::string&)> paste = std::move(paste_);
        paste_ = {};
        PopupSite::Share share;
        // A property of none is how the owner, or the server when there is no owner, says that the
        // conversion failed.
        if (e->property == XCB_ATOM_NONE || !paste || !site_.popupShare(share)) return true;
        // Up to 1 MiB of text; an owner that sends it in pieces (INCR) gives nothing.
        const auto reply =
            fetch<xcb_get_property_reply_t>(share.connection,
                                            xcb_get_property(share.connection, 1, share.window, e->property,
                                                             XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 18),
                                            xcb_get_property_reply);
        // The length asked for counts four-byte units, so 1 << 18 of them make 1 MiB. The delete
        // flag removes the property once it has been read to its end. Text in another encoding
        // fails the type test.
        if (!reply || reply->format != 8 || reply->type != utf8_) return true;
        const auto* text = static_cast<const char*>(xcb_get_property_value(reply.reply));
        // Built from the reported length, as property data has no terminating zero.
        const std::string pasted(text, static_cast<std::size_t>(xcb_get_property_value_length(reply.reply)));
        paste(pasted);
        return true;
    }
    case XCB_UNMAP_NOTIFY:
    case XCB_DESTROY_NOTIFY: {
        // The view's window or one above it went away or was hidden: the server ended the grab with it,
        // and a menu or dialog nobody can reach must not stay over everything. The view hears of it too.
        if (events_ != nullptr) {
            PopupEvent out;
            out.kind = PopupEvent::Kind::viewHidden;
            deliver(out);
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace

std::unique_ptr<hostview::PopupHost> createX11PopupHost(PopupSite& site) {
    // The constructor installs the filter, so events pass through the host from here on, before
    // any popup is opened.
    return std::make_unique<X11PopupHost>(site);
}

} // namespace quarnel::platform::x11
