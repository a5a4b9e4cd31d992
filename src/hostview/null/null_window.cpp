// No window system: no platform type is taken, so hosts fall back to their generic editor.

#include "hostview/menu_popups.h"
#include "hostview/native_window.h"

namespace quarnel::hostview {

std::unique_ptr<NativeWindow> createNativeWindow(void*, const char*, RunLoop&, WindowEvents&) {
    return nullptr;
}

bool nativeWindowSupports(const char*) {
    return false;
}

std::unique_ptr<PopupHost> createPopupHost(NativeWindow&) {
    return nullptr;
}

} // namespace quarnel::hostview
