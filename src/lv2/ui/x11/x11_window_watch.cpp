/*
 * Finds the window that another X client creates under a parent and reports its size changes, over
 * a connection of its own. The children present at construction form a baseline, and findWindow()
 * later picks the newest child outside it, subscribes to its events and registers the connection
 * with the run loop. From then on the loop calls pump(), which drains the queue and passes a
 * changed size to the callback. The watch must therefore exist before the window does, and
 * setSizeHints() does nothing until findWindow() has succeeded.
 */
#include "lv2/ui/x11/x11_window_watch.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>

namespace quarnel::lv2::ui::x11 {

namespace {

std::vector<xcb_window_t> children(xcb_connection_t* conn, xcb_window_t parent) {
    std::vector<xcb_window_t> out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, parent), nullptr);
    // A failed query, for instance on a parent already gone, reads as no children.
    if (tree == nullptr) return out;
    const xcb_window_t* list = xcb_query_tree_children(tree);
    // The list points into the reply, so it is copied out before the reply is freed.
    out.assign(list, list + xcb_query_tree_children_length(tree));
    std::free(tree);
    return out;
}

class X11WindowWatch final : public WindowWatch {
public:
    X11WindowWatch(xcb_connection_t* conn, xcb_window_t parent, hostview::RunLoop& loop,
                   std::function<void(int, int)> resized)
        : conn_(conn), parent_(parent), loop_(loop), resized_(std::move(resized)) {
        before_ = children(conn_, parent_);
    }

    ~X11WindowWatch() override {
        // The reader goes first: its callback captures this object and its descriptor belongs to
        // the connection closed next.
        if (reader_ != 0) loop_.removeReader(reader_);
        xcb_disconnect(conn_);
    }

    std::uintptr_t findWindow() override {
        // Once found, the window is kept, so repeated calls never register a second reader.
        if (window_ != 0) return window_;
        // Children come bottom to top: the newest of those that were not there before is ours.
        const std::vector<xcb_window_t> now = children(conn_, parent_);
        for (auto it = now.rbegin(); it != now.rend(); ++it) {
            if (std::find(before_.begin(), before_.end(), *it) == before_.end()) {
                window_ = *it;
                break;
            }
        }
        if (window_ == 0) return 0;
        // Event masks are per client: this one sees the window's configure events beside the back end.
        const std::uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, window_, XCB_CW_EVENT_MASK, &events);
        // Requests sit in xcb's output buffer until flushed; without this the subscription might
        // not reach the server.
        xcb_flush(conn_);
        reader_ = loop_.addReader(xcb_get_file_descriptor(conn_), [this] { pump(); });
        return window_;
    }

    void setSizeHints(int minWidth, int minHeight, int width, int height) override {
        if (window_ == 0) return;
        // WM_SIZE_HINTS: flags, x, y, width, height, min, max, increments, aspects, base, gravity.
        constexpr std::uint32_t kMinSize = 1u << 4;
        constexpr std::uint32_t kBaseSize = 1u << 8;
        std::uint32_t hints[18] = {};
        hints[0] = kMinSize | kBaseSize;
        // The floor of 1 also stops a negative size from wrapping: -1 would become 4294967295.
        hints[5] = static_cast<std::uint32_t>(std::max(1, minWidth));
        hints[6] = static_cast<std::uint32_t>(std::max(1, minHeight));
        hints[15] = static_cast<std::uint32_t>(std::max(1, width));
        hints[16] = static_cast<std::uint32_t>(std::max(1, height));
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        // A round trip, so a host that reads the hints right after instantiate finds them.
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }

private:
    void pump() {
        // Zero means no configure event in this batch. Only the last size survives the loop, so
        // 300x200 followed by 500x400 makes one call with 500x400.
        int width = 0;
        int height = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
            // Errors (a window gone with its parent) and other events are dropped with the event.
            if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
                const auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                if (e->window == window_) {
                    width = e->width;
                    height = e->height;
                }
            }
            std::free(event);
        }
        // A broken connection can keep its descriptor readable, so the reader is dropped; the
        // zeroed token tells the destructor there is nothing left to remove.
        if (xcb_connection_has_error(conn_) != 0 && reader_ != 0) {
            loop_.removeReader(reader_);
            reader_ = 0;
        }
        // Configure events also report moves, so an unchanged size is not passed on.
        if (width > 0 && height > 0 && (width != lastWidth_ || height != lastHeight_)) {
            lastWidth_ = width;
            lastHeight_ = height;
            if (resized_) resized_(width, height);
        }
    }

    xcb_connection_t* conn_;
    xcb_window_t parent_;
    hostview::RunLoop& loop_;
    std::function<void(int, int)> resized_;
    std::vector<xcb_window_t> before_;
    xcb_window_t window_ = 0;
    hostview::RunLoop::Token reader_ = 0;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
};

} // namespace

std::unique_ptr<WindowWatch> watchWindow(std::uintptr_t parent, hostview::RunLoop& loop,
                                         std::function<void(int width, int height)> resized) {
    if (parent == 0) return nullptr;
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    if (conn == nullptr) return nullptr;
    // xcb_connect reports failure through the connection's error state, and even a failed
    // connection has to be disconnected.
    if (xcb_connection_has_error(conn) != 0) {
        xcb_disconnect(conn);
        return nullptr;
    }
    try {
        return std::make_unique<X11WindowWatch>(conn, static_cast<xcb_window_t>(parent), loop,
                                                std::move(resized));
    } catch (...) {
        // The destructor does not run when construction throws, so the connection is closed here.
        xcb_disconnect(conn);
        return nullptr;
    }
}

} // namespace quarnel::lv2::ui::x11
