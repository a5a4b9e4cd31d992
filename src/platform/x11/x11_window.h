#pragma once

// The X11 back end of the host view's native window: a child window inside the host's window (XEmbed
// info set, mapped) on a connection of its own, an OpenGL 3 context through EGL on that window, NanoVG's
// GL3 renderer over it, and the connection's events pumped from the host's run loop.
//
// Errors never leave the connection: the event queue belongs to XCB, every request of ours goes through
// XCB and every failure comes back as a reply error or an error event that the pump drops, so the host's
// process-wide Xlib error handler is never called and never replaced.

#include "hostview/native_window.h"

#include <string_view>

namespace quarnel::platform::x11 {

// [any thread] The desktop's scale from the X resource database text (the root window's
// RESOURCE_MANAGER): "Xft.dpi" ÷ 96, or 1 when the entry is missing, malformed or out of 24..960 dpi.
double scaleFromResources(std::string_view resources);

} // namespace quarnel::platform::x11
