#pragma once

#include <cstdint>

namespace quarnel::lv2::ui {

// What the host does to the editor's window outside the editor's own calls: the X11 glue finds the
// window the back end made (the host needs its id) and hears when the host resizes it.
class WindowWatch {
public:
    virtual ~WindowWatch() = default;
    // [main thread] The child window that appeared inside the parent since the watch began; 0 if none.
    virtual std::uintptr_t findWindow() = 0;
    // [main thread] Tells the host the smallest and the wanted size, in pixels (X11: WM_NORMAL_HINTS).
    virtual void setSizeHints(int minWidth, int minHeight, int width, int height) = 0;
};

} // namespace quarnel::lv2::ui
