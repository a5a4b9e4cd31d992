#pragma once

// The monitors of an X screen, from RandR 1.5, so that menus and dialogs open on the monitor they belong
// to: a menu near a monitor's edge flips back onto it instead of running over onto the next one, or into
// the part of the screen beside a smaller monitor that no monitor shows.

#include "hostview/menu_popups.h"

#include <vector>
#include <xcb/xcb.h>

namespace quarnel::platform::x11 {

// [main thread] The monitors RandR 1.5 reports for `root`, in pixels; empty where the server has no
// RandR 1.5 or gives no answer. Announces RandR 1.5 on `connection`, as the extension asks first.
std::vector<hostview::ScreenRect> screenMonitors(xcb_connection_t* connection, xcb_window_t root);

// [any thread] The monitor that shows the point (x, y): the smallest of those that hold it (mirrored or
// overlapping monitors nest), else the nearest one (the first of equals); `whole` when there are none.
hostview::ScreenRect monitorAt(const std::vector<hostview::ScreenRect>& monitors, float x, float y,
                               const hostview::ScreenRect& whole) noexcept;

} // namespace quarnel::platform::x11
