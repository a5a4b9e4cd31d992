#pragma once

// Keeps Mesa's GL driver loaded for the whole test process, as a host that draws with GL itself does.
// Every editor window initialises and terminates an EGL display of its own; when the last one goes, Mesa
// unloads its driver, and the allocations the driver's libraries made while loading are then counted as
// leaks by LeakSanitizer although no code of ours holds them. One surfaceless display, initialised once and
// never terminated, keeps the driver resident; a system without it changes nothing.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cstring>

namespace undula::testing {

inline void keepGlDriverResident() {
    static const bool done = [] {
        const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (extensions == nullptr || std::strstr(extensions, "EGL_MESA_platform_surfaceless") == nullptr ||
            getPlatformDisplay == nullptr)
            return false;
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        return display != EGL_NO_DISPLAY && eglInitialize(display, nullptr, nullptr) == EGL_TRUE;
    }();
    (void)done;
}

} // namespace undula::testing
