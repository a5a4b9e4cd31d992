#include "platform/x11/x11_window.h"

#include "platform/x11/x11_popups.h"
#include "platform/x11/xcb_reply.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#define NANOVG_GL3 1
#include "nanovg.h"
#include "nanovg_gl.h"

// Xlib last: its macros (None, Bool, Status, ...) would otherwise reach the headers above.
#include <GL/glx.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace quarnel::platform::x11 {

double scaleFromResources(std::string_view resources) {
    // The database is one "name:\tvalue" entry a line; the last "Xft.dpi" entry wins, as in Xrm.
    double dpi = 0.0;
    std::size_t start = 0;
    while (start < resources.size()) {
        std::size_t end = resources.find('\n', start);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        constexpr std::string_view key = "Xft.dpi";
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty() || line.front() != ':') continue;
        line.remove_prefix(1);
        const std::string value(line);
        char* rest = nullptr;
        const double parsed = std::strtod(value.c_str(), &rest);
        if (rest == value.c_str()) continue;
        while (*rest == ' ' || *rest == '\t' || *rest == '\r')
            ++rest;
        if (*rest != '\0') continue;
        dpi = parsed;
    }
    if (!std::isfinite(dpi) || dpi < 24.0 || dpi > 960.0) return 1.0;
    return dpi / 96.0;
}

namespace {

using hostview::NativeWindow;
using hostview::PointerEvent;
using hostview::RunLoop;
using hostview::WindowEvents;

constexpr std::uint32_t kWindowEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_VISIBILITY_CHANGE |
                                        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                        XCB_EVENT_MASK_LEAVE_WINDOW;

bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::string_view all(list);
    const std::string_view wanted(name);
    for (std::size_t at = all.find(wanted); at != std::string_view::npos; at = all.find(wanted, at + 1)) {
        const bool startsWord = at == 0 || all[at - 1] == ' ';
        const bool endsWord = at + wanted.size() == all.size() || all[at + wanted.size()] == ' ';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// Whatever OpenGL context the host had current on this thread, put back after our frame. A thread holds
// one current context across GLX and EGL (libglvnd refuses an EGL context while a GLX one is current), so
// a GLX context of the host's is released for the frame and made current again afterwards.
struct HostContext {
    EGLenum api = EGL_OPENGL_ES_API;
    EGLDisplay eglDisplay = EGL_NO_DISPLAY;
    EGLSurface eglDraw = EGL_NO_SURFACE;
    EGLSurface eglRead = EGL_NO_SURFACE;
    EGLContext eglContext = EGL_NO_CONTEXT;
    Display* glxDisplay = nullptr;
    GLXDrawable glxDraw = 0;
    GLXDrawable glxRead = 0;
    GLXContext glxContext = nullptr;

    void save() {
        *this = HostContext{};
        api = eglQueryAPI();
        glxContext = glXGetCurrentContext();
        if (glxContext != nullptr) {
            glxDisplay = glXGetCurrentDisplay();
            glxDraw = glXGetCurrentDrawable();
            glxRead = glXGetCurrentReadDrawable();
            if (glxDisplay == nullptr || glXMakeContextCurrent(glxDisplay, 0, 0, nullptr) != True)
                glxContext = nullptr;
        }
        eglBindAPI(EGL_OPENGL_API);
        eglContext = eglGetCurrentContext();
        if (eglContext != EGL_NO_CONTEXT) {
            eglDisplay = eglGetCurrentDisplay();
            eglDraw = eglGetCurrentSurface(EGL_DRAW);
            eglRead = eglGetCurrentSurface(EGL_READ);
        }
    }

    // ours: the display whose context is current now (released when the host had none of its own)
    void restore(EGLDisplay ours) const {
        if (eglContext != EGL_NO_CONTEXT)
            eglMakeCurrent(eglDisplay, eglDraw, eglRead, eglContext);
        else if (ours != EGL_NO_DISPLAY)
            eglMakeCurrent(ours, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglBindAPI(api);
        if (glxContext != nullptr) glXMakeContextCurrent(glxDisplay, glxDraw, glxRead, glxContext);
    }
};

class X11Window final : public NativeWindow, public PopupSite {
public:
    X11Window(RunLoop& loop, WindowEvents& events) : loop_(loop), events_(events) {}
    ~X11Window() override;

    bool open(xcb_window_t parent); // [main thread]

    bool visible() const override { return alive_ && viewable_ && !obscured_ && width_ > 0 && height_ > 0; }
    double systemScale() const override { return systemScale_; }
    void setDrawableSize(int widthPixels, int heightPixels) override;
    void setPixelRatio(double pixelsPerPoint) override {
        if (std::isfinite(pixelsPerPoint) && pixelsPerPoint > 0.0) ratio_ = pixelsPerPoint;
        ratioSet_ = true;
    }
    NVGcontext* beginDraw(bool* fresh) override;
    void endDraw() override;
    void destroyContext() override;

    // PopupSite: the menus' windows share this window's connection, GL configuration, context and renderer.
    bool popupShare(Share& out) const override;
    double popupRatio() const override { return ratio_; }
    void setPopupFilter(std::function<bool(xcb_generic_event_t*)> filter) override {
        popupFilter_ = std::move(filter);
    }
    void setExtraEvents(std::uint32_t mask) override;
    void* createPopupSurface(xcb_window_t window) override;
    void destroyPopupSurface(void* surface) override;
    NVGcontext* beginPopupDraw(void* surface, int widthPixels, int heightPixels) override;
    void endPopupDraw(void* surface) override;
    NVGcontext* popupRenderer() override { return vg_; }

private:
    void pump();                                          // [main thread] the reader's callback
    void handle(xcb_generic_event_t* event, bool* state); // [main thread]
    void refreshViewable();                               // [main thread]
    void readSystemScale();                               // [main thread]
    void watchAncestors();                                // [main thread]
    void keepQueuedEvents();                              // [main thread]
    void lost();                                          // [main thread]
    bool initEgl(xcb_screen_t* screen, xcb_visualid_t* visual, std::uint8_t* depth); // [main thread]
    bool makeContext();                                                              // [main thread]
    void deleteContext();                                                            // [main thread]

    RunLoop& loop_;
    WindowEvents& events_;
    Display* display_ = nullptr;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t parent_ = 0;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    xcb_colormap_t colormap_ = 0;
    xcb_atom_t resourceManager_ = XCB_ATOM_NONE;
    RunLoop::Token reader_ = 0;
    RunLoop::Token later_ = 0; // a one-shot timer that delivers events read while we waited for a reply
    std::deque<xcb_generic_event_t*> queued_;
    std::vector<xcb_window_t> ancestors_; // parent first, up to the root (not included)

    bool alive_ = true; // the window exists and the connection works
    bool mapped_ = false;
    bool viewable_ = false;
    bool obscured_ = false;
    int width_ = 1;
    int height_ = 1;
    double ratio_ = 1.0;    // pixels per point of pointer positions: the system scale until the view says
    bool ratioSet_ = false; // the view gave the ratio (a host's content scale may differ from the system's)
    double systemScale_ = 1.0;

    EGLDisplay egl_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
    EGLSurface surface_ = EGL_NO_SURFACE;
    EGLContext context_ = EGL_NO_CONTEXT;
    NVGcontext* vg_ = nullptr;
    bool glFailed_ = false;
    bool drawing_ = false;
    HostContext host_;

    std::function<bool(xcb_generic_event_t*)> popupFilter_;
    xcb_visualid_t visual_ = XCB_COPY_FROM_PARENT;
    std::uint8_t depth_ = XCB_COPY_FROM_PARENT;
};

bool X11Window::open(xcb_window_t parent) {
    parent_ = parent;
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return false;
    conn_ = XGetXCBConnection(display_);
    if (conn_ == nullptr || xcb_connection_has_error(conn_) != 0) return false;
    // From here on Xlib never reads the connection: events and errors of every request come to our pump.
    XSetEventQueueOwner(display_, XCBOwnsEventQueue);

    const auto geometry =
        fetch<xcb_get_geometry_reply_t>(conn_, xcb_get_geometry(conn_, parent_), xcb_get_geometry_reply);
    if (!geometry) return false; // no such parent
    root_ = geometry->root;
    width_ = std::max<int>(1, geometry->width);
    height_ = std::max<int>(1, geometry->height);
    xcb_screen_t* screen = nullptr;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_)); it.rem > 0; xcb_screen_next(&it))
        if (it.data->root == root_) screen = it.data;
    if (screen == nullptr) return false;

    // The window takes the visual of the GL configuration, so EGL can draw into it on any server.
    xcb_visualid_t visual = XCB_COPY_FROM_PARENT;
    std::uint8_t depth = XCB_COPY_FROM_PARENT;
    if (!initEgl(screen, &visual, &depth)) {
        visual = XCB_COPY_FROM_PARENT;
        depth = XCB_COPY_FROM_PARENT;
        glFailed_ = true;
    }

    window_ = xcb_generate_id(conn_);
    std::uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK;
    std::uint32_t values[4] = {XCB_BACK_PIXMAP_NONE, 0, kWindowEvents, 0};
    if (visual != XCB_COPY_FROM_PARENT) {
        colormap_ = xcb_generate_id(conn_);
        if (xcb_request_check(conn_, xcb_create_colormap_checked(conn_, XCB_COLORMAP_ALLOC_NONE, colormap_,
                                                                 root_, visual)) == nullptr) {
            mask |= XCB_CW_COLORMAP;
            values[3] = colormap_;
        } else {
            colormap_ = 0;
            visual = XCB_COPY_FROM_PARENT;
            depth = XCB_COPY_FROM_PARENT;
        }
    }
    xcb_generic_error_t* error = xcb_request_check(
        conn_,
        xcb_create_window_checked(conn_, depth, window_, parent_, 0, 0, static_cast<std::uint16_t>(width_),
                                  static_cast<std::uint16_t>(height_), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                  visual, mask, values));
    if (error != nullptr) {
        std::free(error);
        window_ = 0;
        return false;
    }
    visual_ = visual;
    depth_ = depth;

    // Hosts that embed through XEmbed show the client only when it says it is mapped (version 0, mapped).
    const xcb_atom_t xembedInfo = internAtom(conn_, "_XEMBED_INFO");
    if (xembedInfo != XCB_ATOM_NONE) {
        const std::uint32_t info[2] = {0, 1};
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, xembedInfo, xembedInfo, 32, 2, info);
    }
    // The root's property events tell when the desktop's scale changes.
    watchAncestors();
    resourceManager_ = internAtom(conn_, "RESOURCE_MANAGER");
    const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &rootEvents);
    readSystemScale();
    xcb_map_window(conn_, window_);
    xcb_flush(conn_);

    reader_ = loop_.addReader(xcb_get_file_descriptor(conn_), [this] { pump(); });
    refreshViewable();
    keepQueuedEvents();
    return true;
}

X11Window::~X11Window() {
    destroyContext();
    if (reader_ != 0) loop_.removeReader(reader_);
    if (later_ != 0) loop_.removeTimer(later_);
    for (xcb_generic_event_t* event : queued_)
        std::free(event);
    if (egl_ != EGL_NO_DISPLAY) eglTerminate(egl_);
    if (conn_ != nullptr && xcb_connection_has_error(conn_) == 0) {
        // Unchecked: a window that went with its parent only earns an error event, dropped with the queue.
        if (window_ != 0) xcb_destroy_window(conn_, window_);
        if (colormap_ != 0) xcb_free_colormap(conn_, colormap_);
        xcb_flush(conn_);
        XCloseDisplay(display_);
    } else if (display_ != nullptr && conn_ == nullptr) {
        XCloseDisplay(display_);
    }
    // A broken connection is left open: closing it would run Xlib's fatal I/O handler inside the host.
}

bool X11Window::initEgl(xcb_screen_t* screen, xcb_visualid_t* visual, std::uint8_t* depth) {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay != nullptr &&
        (hasExtension(client, "EGL_KHR_platform_x11") || hasExtension(client, "EGL_EXT_platform_x11")))
        egl_ = getPlatformDisplay(EGL_PLATFORM_X11_KHR, display_, nullptr);
    else
        egl_ = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display_));
    if (egl_ == EGL_NO_DISPLAY) return false;
    if (eglInitialize(egl_, nullptr, nullptr) != EGL_TRUE) {
        egl_ = EGL_NO_DISPLAY;
        return false;
    }
    // NanoVG fills concave paths through the stencil buffer.
    const EGLint attribs[] = {EGL_SURFACE_TYPE,
                              EGL_WINDOW_BIT,
                              EGL_RENDERABLE_TYPE,
                              EGL_OPENGL_BIT,
                              EGL_RED_SIZE,
                              8,
                              EGL_GREEN_SIZE,
                              8,
                              EGL_BLUE_SIZE,
                              8,
                              EGL_STENCIL_SIZE,
                              8,
                              EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (eglChooseConfig(egl_, attribs, configs, 64, &count) != EGL_TRUE) count = 0;
    // An opaque visual of the screen first: a window with alpha would let a compositor blend the host
    // through the editor.
    int best = -1;
    for (int pass = 0; pass < 2 && best < 0; ++pass) {
        for (EGLint i = 0; i < count && best < 0; ++i) {
            EGLint visualId = 0;
            EGLint alpha = 0;
            eglGetConfigAttrib(egl_, configs[i], EGL_NATIVE_VISUAL_ID, &visualId);
            eglGetConfigAttrib(egl_, configs[i], EGL_ALPHA_SIZE, &alpha);
            if (pass == 0 && alpha != 0) continue;
            for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0 && best < 0;
                 xcb_depth_next(&d))
                for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v))
                    if (visualId != 0 && v.data->visual_id == static_cast<xcb_visualid_t>(visualId)) {
                        *visual = v.data->visual_id;
                        *depth = d.data->depth;
                        best = i;
                        break;
                    }
        }
    }
    if (best < 0) {
        eglTerminate(egl_);
        egl_ = EGL_NO_DISPLAY;
        return false;
    }
    config_ = configs[best];
    return true;
}

bool X11Window::makeContext() {
    surface_ = eglCreateWindowSurface(egl_, config_, static_cast<EGLNativeWindowType>(window_), nullptr);
    if (surface_ == EGL_NO_SURFACE) return false;
    // NanoVG's GL3 back end wants a 3.x context; a core 3.3 or 3.2, or a plain 3.0 where that is all.
    const EGLint versions[][2] = {{3, 3}, {3, 2}, {3, 0}};
    for (const auto& v : versions) {
        const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION,
                               v[0],
                               EGL_CONTEXT_MINOR_VERSION,
                               v[1],
                               EGL_CONTEXT_OPENGL_PROFILE_MASK,
                               EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                               EGL_NONE};
        const EGLint plain[] = {EGL_CONTEXT_MAJOR_VERSION, v[0], EGL_CONTEXT_MINOR_VERSION, v[1], EGL_NONE};
        context_ = eglCreateContext(egl_, config_, EGL_NO_CONTEXT, v[1] >= 2 ? core : plain);
        if (context_ != EGL_NO_CONTEXT) break;
    }
    if (context_ == EGL_NO_CONTEXT) return false;
    if (eglMakeCurrent(egl_, surface_, surface_, context_) != EGL_TRUE) return false;
    // Never wait for the display: the host's main thread draws us.
    eglSwapInterval(egl_, 0);
    vg_ = nvgCreateGL3(NVG_ANTIALIAS | NVG_STENCIL_STROKES);
    return vg_ != nullptr;
}

void X11Window::deleteContext() {
    if (vg_ != nullptr) nvgDeleteGL3(vg_);
    vg_ = nullptr;
    eglMakeCurrent(egl_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(egl_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(egl_, surface_);
    context_ = EGL_NO_CONTEXT;
    surface_ = EGL_NO_SURFACE;
}

NVGcontext* X11Window::beginDraw(bool* fresh) {
    if (fresh != nullptr) *fresh = false;
    if (drawing_ || !alive_ || glFailed_ || egl_ == EGL_NO_DISPLAY) return nullptr;
    host_.save();
    if (vg_ == nullptr) {
        if (!makeContext()) {
            // Not retried until the context is destroyed: a driver that cannot make one will not later.
            deleteContext();
            glFailed_ = true;
            host_.restore(EGL_NO_DISPLAY);
            return nullptr;
        }
        if (fresh != nullptr) *fresh = true;
    } else if (eglMakeCurrent(egl_, surface_, surface_, context_) != EGL_TRUE) {
        host_.restore(egl_);
        return nullptr;
    }
    drawing_ = true;
    glViewport(0, 0, width_, height_);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return vg_;
}

void X11Window::endDraw() {
    if (!drawing_) return;
    drawing_ = false;
    // The window may have gone with its parent since the last event: Mesa then gets a reply error or an
    // error event on our connection, never anything the host sees.
    eglSwapBuffers(egl_, surface_);
    host_.restore(egl_);
    xcb_flush(conn_);
    keepQueuedEvents();
}

void X11Window::destroyContext() {
    // A context that could not be made is tried again after this, as long as EGL itself works.
    if (vg_ == nullptr && context_ == EGL_NO_CONTEXT && surface_ == EGL_NO_SURFACE) {
        glFailed_ = egl_ == EGL_NO_DISPLAY;
        return;
    }
    host_.save();
    // The renderer's GL objects go while its context is current; without a surface when the window died.
    if (context_ != EGL_NO_CONTEXT)
        eglMakeCurrent(egl_, alive_ ? surface_ : EGL_NO_SURFACE, alive_ ? surface_ : EGL_NO_SURFACE,
                       context_);
    deleteContext();
    host_.restore(egl_);
    glFailed_ = egl_ == EGL_NO_DISPLAY;
    drawing_ = false;
    keepQueuedEvents();
}

void X11Window::setDrawableSize(int widthPixels, int heightPixels) {
    if (widthPixels <= 0 || heightPixels <= 0 || widthPixels > 32767 || heightPixels > 32767) return;
    if (widthPixels == width_ && heightPixels == height_) return;
    const bool wasVisible = visible();
    width_ = widthPixels;
    height_ = heightPixels;
    if (alive_) {
        const std::uint32_t size[2] = {static_cast<std::uint32_t>(width_),
                                       static_cast<std::uint32_t>(height_)};
        xcb_configure_window(conn_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_flush(conn_);
    }
    if (wasVisible != visible()) events_.windowStateChanged();
}

void X11Window::keepQueuedEvents() {
    // A reply we (or the GL driver) waited for may have pulled events off the socket into xcb's queue,
    // where the reader never hears of them: hand them on from a timer instead of from inside the caller.
    if (conn_ == nullptr) return;
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(conn_))
        queued_.push_back(event);
    if ((!queued_.empty() || (alive_ && xcb_connection_has_error(conn_) != 0)) && later_ == 0) {
        later_ = loop_.addTimer(1, [this] {
            loop_.removeTimer(later_);
            later_ = 0;
            pump();
        });
    }
    if (later_ == 0) {
        // A host without a run loop: nothing would ever deliver them, so only their news of the window's
        // end is kept and the rest dropped, rather than piling up for the window's lifetime.
        for (xcb_generic_event_t* event : queued_) {
            const auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
                (e->window == window_ || e->window == parent_))
                alive_ = false;
            std::free(event);
        }
        queued_.clear();
    }
}

void X11Window::pump() {
    bool stateChanged = false;
    bool viewabilityChanged = false;
    const double scaleBefore = systemScale_;
    auto take = [&](xcb_generic_event_t* event) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY) viewabilityChanged = true;
        handle(event, &stateChanged);
        std::free(event);
    };
    while (!queued_.empty()) {
        xcb_generic_event_t* event = queued_.front();
        queued_.pop_front();
        take(event);
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(conn_))
        take(event);
    if (xcb_connection_has_error(conn_) != 0) {
        lost();
        return;
    }
    if (viewabilityChanged && alive_) refreshViewable();
    if (systemScale_ != scaleBefore) events_.backingChanged();
    if (stateChanged || viewabilityChanged) events_.windowStateChanged();
    keepQueuedEvents();
}

void X11Window::handle(xcb_generic_event_t* event, bool* state) {
    if (popupFilter_ && popupFilter_(event)) return;
    const std::uint8_t type = event->response_type & 0x7f;
    auto pointer = [&](PointerEvent::Kind kind, int button, std::int16_t x, std::int16_t y) {
        PointerEvent e;
        e.kind = kind;
        e.button = button;
        e.x = x / ratio_;
        e.y = y / ratio_;
        events_.pointer(e);
    };
    switch (type) {
    case 0: {
        // An error of an unchecked request: ours to drop. One naming our window says it is gone.
        const auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
        if (error->resource_id == window_ && (error->error_code == 3 || error->error_code == 9) && alive_) {
            alive_ = false;
            *state = true;
        }
        break;
    }
    case XCB_MAP_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (e->window == window_) mapped_ = true;
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
        if (e->window == window_) mapped_ = false;
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
        if ((e->window == window_ || e->window == parent_) && alive_) {
            alive_ = false;
            *state = true;
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        // A window manager framing the host's window, or the host moving us: the chain above changed.
        const auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
        if (e->window == window_) parent_ = e->parent;
        if (e->window == window_ ||
            std::find(ancestors_.begin(), ancestors_.end(), e->window) != ancestors_.end()) {
            watchAncestors();
            *state = true;
        }
        break;
    }
    case XCB_VISIBILITY_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_visibility_notify_event_t*>(event);
        if (e->window == window_) {
            const bool covered = e->state == XCB_VISIBILITY_FULLY_OBSCURED;
            if (covered != obscured_) *state = true;
            obscured_ = covered;
            // Becoming visible at all means the window and all its ancestors are mapped.
            if (!viewable_ && !covered) {
                viewable_ = true;
                *state = true;
            }
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
        if (e->window == root_ && e->atom == resourceManager_) readSystemScale();
        break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
        // Buttons 4 to 7 are the wheel's steps, not presses.
        if (e->event == window_ && e->detail >= 1 && e->detail <= 3)
            pointer(type == XCB_BUTTON_PRESS ? PointerEvent::Kind::press : PointerEvent::Kind::release,
                    e->detail, e->event_x, e->event_y);
        break;
    }
    case XCB_MOTION_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
        if (e->event == window_) pointer(PointerEvent::Kind::move, 0, e->event_x, e->event_y);
        break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
        const auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(event);
        if (e->event == window_)
            pointer(type == XCB_ENTER_NOTIFY ? PointerEvent::Kind::enter : PointerEvent::Kind::leave, 0,
                    e->event_x, e->event_y);
        break;
    }
    default:
        break;
    }
}

void X11Window::refreshViewable() {
    // Mapped is not enough: an unmapped ancestor hides us, and only the server knows the whole chain.
    const auto attributes = fetch<xcb_get_window_attributes_reply_t>(
        conn_, xcb_get_window_attributes(conn_, window_), xcb_get_window_attributes_reply);
    if (!attributes) {
        alive_ = false;
        return;
    }
    mapped_ = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    // Visibility is reported afresh whenever the window becomes viewable; until then assume uncovered.
    if (viewable && !viewable_) obscured_ = false;
    viewable_ = viewable;
}

void X11Window::watchAncestors() {
    // Every window above ours tells us when it is unmapped (we then cannot be seen, though we stay mapped),
    // mapped, reparented or destroyed. Event masks are per client: the host's own selections stay as they
    // are.
    std::vector<xcb_window_t> chain;
    for (xcb_window_t w = parent_; w != 0 && w != root_ && chain.size() < 64;) {
        chain.push_back(w);
        const auto tree =
            fetch<xcb_query_tree_reply_t>(conn_, xcb_query_tree(conn_, w), xcb_query_tree_reply);
        if (!tree) break;
        w = tree->parent;
    }
    const std::uint32_t none = 0;
    const std::uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (xcb_window_t w : ancestors_)
        if (std::find(chain.begin(), chain.end(), w) == chain.end())
            xcb_change_window_attributes(conn_, w, XCB_CW_EVENT_MASK, &none);
    for (xcb_window_t w : chain)
        xcb_change_window_attributes(conn_, w, XCB_CW_EVENT_MASK, &structure);
    ancestors_ = std::move(chain);
}

void X11Window::readSystemScale() {
    double scale = 1.0;
    if (resourceManager_ != XCB_ATOM_NONE) {
        const auto cookie = xcb_get_property(conn_, 0, root_, resourceManager_, XCB_ATOM_STRING, 0, 1u << 20);
        const auto reply = fetch<xcb_get_property_reply_t>(conn_, cookie, xcb_get_property_reply);
        if (reply && reply->format == 8) {
            const auto* text = static_cast<const char*>(xcb_get_property_value(reply.reply));
            scale = scaleFromResources(
                std::string_view(text, static_cast<std::size_t>(xcb_get_property_value_length(reply.reply))));
        }
    }
    systemScale_ = scale;
    if (!ratioSet_) ratio_ = scale;
}

// ---- popups ----

bool X11Window::popupShare(Share& out) const {
    if (!alive_ || conn_ == nullptr || xcb_connection_has_error(conn_) != 0) return false;
    out.connection = conn_;
    out.root = root_;
    out.window = window_;
    out.visual =
        visual_ == XCB_COPY_FROM_PARENT ? static_cast<xcb_visualid_t>(XCB_COPY_FROM_PARENT) : visual_;
    out.depth = depth_;
    out.colormap = colormap_;
    // A popup is a child of the root: "copy from parent" would take the root's visual, not ours.
    if (visual_ == XCB_COPY_FROM_PARENT) {
        out.colormap = 0;
        out.depth = XCB_COPY_FROM_PARENT;
    }
    return true;
}

void X11Window::setExtraEvents(std::uint32_t mask) {
    if (!alive_) return;
    const std::uint32_t events = kWindowEvents | mask;
    xcb_change_window_attributes(conn_, window_, XCB_CW_EVENT_MASK, &events);
    xcb_flush(conn_);
}

void* X11Window::createPopupSurface(xcb_window_t window) {
    if (!alive_ || egl_ == EGL_NO_DISPLAY || config_ == nullptr) return nullptr;
    const EGLSurface surface =
        eglCreateWindowSurface(egl_, config_, static_cast<EGLNativeWindowType>(window), nullptr);
    keepQueuedEvents();
    return surface == EGL_NO_SURFACE ? nullptr : surface;
}

void X11Window::destroyPopupSurface(void* surface) {
    if (surface != nullptr && egl_ != EGL_NO_DISPLAY)
        eglDestroySurface(egl_, static_cast<EGLSurface>(surface));
}

NVGcontext* X11Window::beginPopupDraw(void* surface, int widthPixels, int heightPixels) {
    // The view's renderer holds the fonts; before the view's first frame there is nothing to draw with.
    if (surface == nullptr || drawing_ || !alive_ || vg_ == nullptr || context_ == EGL_NO_CONTEXT)
        return nullptr;
    host_.save();
    if (eglMakeCurrent(egl_, surface, surface, context_) != EGL_TRUE) {
        host_.restore(egl_);
        return nullptr;
    }
    drawing_ = true;
    glViewport(0, 0, widthPixels, heightPixels);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    return vg_;
}

void X11Window::endPopupDraw(void* surface) {
    if (!drawing_) return;
    drawing_ = false;
    eglSwapBuffers(egl_, static_cast<EGLSurface>(surface));
    host_.restore(egl_);
    xcb_flush(conn_);
    keepQueuedEvents();
}

void X11Window::lost() {
    if (reader_ != 0) loop_.removeReader(reader_);
    reader_ = 0;
    const bool wasAlive = alive_;
    alive_ = false;
    if (wasAlive) events_.windowStateChanged();
}

} // namespace

} // namespace quarnel::platform::x11

namespace quarnel::hostview {

std::unique_ptr<NativeWindow> createNativeWindow(void* parent, const char* platformType, RunLoop& loop,
                                                 WindowEvents& events) {
    if (!nativeWindowSupports(platformType)) return nullptr;
    const auto id = reinterpret_cast<std::uintptr_t>(parent);
    if (id == 0 || id > 0xFFFFFFFFu) return nullptr;
    auto window = std::make_unique<platform::x11::X11Window>(loop, events);
    if (!window->open(static_cast<xcb_window_t>(id))) return nullptr;
    return window;
}

std::unique_ptr<PopupHost> createPopupHost(NativeWindow& window) {
    auto* site = dynamic_cast<platform::x11::X11Window*>(&window);
    return site != nullptr ? platform::x11::createX11PopupHost(*site) : nullptr;
}

bool nativeWindowSupports(const char* platformType) {
    return platformType != nullptr && std::strcmp(platformType, "X11EmbedWindowID") == 0;
}

} // namespace quarnel::hostview
