#pragma once

// The LV2 side of embedding on X11, beside the window back end: hosts such as suil's GTK wrapper need the
// editor's own window id (they resize it, centre it and read its size hints), and they resize it with
// XResizeWindow rather than through ui:resize. This watch finds the window the back end made inside the
// parent and listens, on a small connection of its own, for the sizes the host gives it.

#include "hostview/native_window.h"
#include "lv2/ui/window_watch.h"

#include <functional>
#include <memory>

namespace quarnel::lv2::ui::x11 {

// [main thread] Watches `parent` (an X11 window id) from now on; `resized` hears the window's new pixel
// size from inside the loop's callbacks. Null without a display.
std::unique_ptr<WindowWatch> watchWindow(std::uintptr_t parent, hostview::RunLoop& loop,
                                         std::function<void(int width, int height)> resized);

} // namespace quarnel::lv2::ui::x11
