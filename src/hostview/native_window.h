#pragma once

// What the host view needs from the window system it lives in. The portable view holds one NativeWindow
// and hears from it through WindowEvents; everything of the editor runs on the host's main thread through
// the host's own event loop (RunLoop). X11 is the back end on Linux (platform/x11); a fake serves the tests
// of the logic above it; a macOS back end can be added beside them.
//
// Units: the view measures in points (y grows downwards, origin at the top left); the drawing surface in
// pixels, points x pixel ratio.

#include <cstdint>
#include <functional>
#include <memory>

struct NVGcontext;

namespace quarnel::hostview {

// The host's event loop. VST3 hosts on Linux offer it as Linux::IRunLoop, LV2 hosts drive it from the UI's
// idle callback. Tokens are never 0; 0 means "could not be registered".
class RunLoop {
public:
    using Token = std::uint64_t;

    virtual ~RunLoop() = default;
    // [main thread] Calls `fire` about every `milliseconds` (at least 1) until removed.
    virtual Token addTimer(std::uint32_t milliseconds, std::function<void()> fire) = 0;
    // [main thread] Unknown or 0 tokens are ignored; `fire` is never called after this returns.
    virtual void removeTimer(Token token) = 0;
    // [main thread] Calls `ready` whenever `fd` has input (or an error or hang-up) until removed.
    virtual Token addReader(int fd, std::function<void()> ready) = 0;
    // [main thread] Unknown or 0 tokens are ignored; `ready` is never called after this returns.
    virtual void removeReader(Token token) = 0;
};

// One pointer event, in points relative to the view.
struct PointerEvent {
    enum class Kind : std::uint8_t { press, release, move, enter, leave };
    Kind kind = Kind::move;
    int button = 0; // press/release: 1 left, 2 middle, 3 right; 0 otherwise
    double x = 0.0;
    double y = 0.0;
};

// What a native window reports to the view that owns it. [main thread], from inside RunLoop callbacks.
class WindowEvents {
public:
    virtual void pointer(const PointerEvent& event) = 0;
    // Mapped, unmapped, covered, uncovered, or the parent went away: ask visible() again.
    virtual void windowStateChanged() = 0;
    // The system's scale (systemScale()) may have changed.
    virtual void backingChanged() = 0;

protected:
    ~WindowEvents() = default;
};

// One native child window inside the host's window, with a GPU surface the vector renderer draws into.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;

    // [main thread] Mapped, not fully covered, parent still there, and of positive size.
    virtual bool visible() const = 0;
    // [main thread] Pixels per point the desktop asks for when the host says nothing (X11: Xft.dpi / 96),
    // 1 when unknown; always finite and positive.
    virtual double systemScale() const = 0;
    // [main thread] Resizes the window and its drawing surface to whole pixels (both positive).
    virtual void setDrawableSize(int widthPixels, int heightPixels) = 0;
    // [main thread] Pixels per point the view draws at (finite and positive; systemScale() until set). The
    // window itself counts in pixels: it divides pointer positions by this ratio so that events arrive in
    // points.
    virtual void setPixelRatio(double /*pixelsPerPoint*/) {}

    // [main thread] Makes the window's GPU context current, remembering whatever context the host had
    // current, and returns the vector renderer over it; it is created on first use (then *fresh = true,
    // and the caller loads its fonts). Null when no context can be had (nothing to undo then). Every
    // non-null return pairs with one endDraw.
    virtual NVGcontext* beginDraw(bool* fresh) = 0;
    // [main thread] Shows what was drawn (never waiting for the display) and makes the host's context
    // current again.
    virtual void endDraw() = 0;
    // [main thread] Deletes the renderer and the GPU context; the next beginDraw makes new ones.
    virtual void destroyContext() = 0;
};

// [main thread] The platform's window inside `parent`, a handle of the named platform type
// ("X11EmbedWindowID": the X11 window id), or null when the type is not this platform's or the window cannot
// be made. `events` and `loop` outlive the window. Defined by the platform back end that the plug-in links.
std::unique_ptr<NativeWindow> createNativeWindow(void* parent, const char* platformType, RunLoop& loop,
                                                 WindowEvents& events);

// [any thread] Whether createNativeWindow can take this platform type.
bool nativeWindowSupports(const char* platformType);

} // namespace quarnel::hostview
