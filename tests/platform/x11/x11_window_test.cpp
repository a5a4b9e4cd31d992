// The X11 window inside a parent made by the test on a connection of its own, as a host's window would be,
// under a private Xvfb. The test's connection carries a process-wide Xlib error handler that counts, as a
// host's does: nothing the window does may ever reach it.

#include "hostview/native_window.h"
#include "nanovg.h"
#include "platform/x11/x11_window.h"
#include "support/poll_loop.h"
#include "support/resident_gl_driver.h"
#include "support/xvfb.h"

#include <cstring>
#include <dirent.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// X last: its macros (None, Bool, Status) clash with names in the headers above.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace quarnel::platform::x11 {
namespace {

using hostview::NativeWindow;
using hostview::PointerEvent;
using undula::testing::PollLoop;
using undula::testing::Xvfb;

// Shared by all the tests because an Xlib error handler gets no user pointer. SetUp puts it back
// to zero, so one test's errors don't count against the next.
int errorsSeen = 0;
// Returning at all is the point: Xlib's default handler prints the error and ends the process.
// Xlib ignores the value returned.
int countError(Display*, XErrorEvent*) {
    ++errorsSeen;
    return 0;
}

// Keeps pointer events in order of arrival but only counts the other two notifications, so tests
// compare the counters before and after a step or wait for an exact value.
struct Recorder final : hostview::WindowEvents {
    void pointer(const PointerEvent& event) override { pointers.push_back(event); }
    void windowStateChanged() override { ++stateChanges; }
    void backingChanged() override { ++backingChanges; }
    std::vector<PointerEvent> pointers;
    int stateChanges = 0;
    int backingChanges = 0;
};

#if defined(__SANITIZE_ADDRESS__)
using LeakCheckOff = __lsan::ScopedDisabler;
#else
// Stands in for the sanitizer's scoped guard in builds without it. The destructor written out by
// hand makes the type non-trivial, so compilers don't warn that a local of it is unused.
struct LeakCheckOff {
    ~LeakCheckOff() {}
};
#endif

// The count also takes in "." and ".." and the descriptor that opendir itself holds, so only the
// difference between two calls means anything. It is 0 if the directory can't be opened.
int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

// The host's side: a top-level window at (100, 80) holding the parent (a socket, as Ardour's Gtk gives)
// at (10, 20) inside it.
class X11WindowTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here leaves the test body unrun, but TearDown still runs,
    // possibly with host null and no server.
    void SetUp() override {
        if (Xvfb::findXvfb() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
        undula::testing::keepGlDriverResident();
        server = std::make_unique<Xvfb>();
        ASSERT_TRUE(server->running()) << "Xvfb did not start";
        host = XOpenDisplay(nullptr);
        ASSERT_NE(host, nullptr);
        errorsSeen = 0;
        // The handler belongs to the whole process, not to one Display, so the previous one is
        // kept and put back in TearDown.
        previousHandler = XSetErrorHandler(countError);
        const Window root = DefaultRootWindow(host);
        top = XCreateSimpleWindow(host, root, 100, 80, 640, 480, 0, 0, 0x202020);
        parent = XCreateSimpleWindow(host, top, 10, 20, 600, 400, 0, 0, 0x404040);
        // Mapping the parent first shows nothing yet: a window becomes viewable only when its
        // ancestors are mapped too, which happens with the next call.
        XMapWindow(host, parent);
        XMapWindow(host, top);
        // The window under test talks to the server on another connection, and requests on two
        // connections have no fixed order. Waiting here makes sure that both windows exist before
        // their ids are used elsewhere.
        XSync(host, False);
    }
    void TearDown() override {
        // The window goes first, while its parent, loop and server are still there, so that errors
        // raised by its destruction are counted below as well.
        window.reset();
        if (host != nullptr) {
            // X errors arrive asynchronously. The round trip brings in those still on their way
            // before the counter is read.
            XSync(host, False);
            EXPECT_EQ(errorsSeen, 0) << "an X error reached the process-wide handler";
            XSetErrorHandler(previousHandler);
            XCloseDisplay(host);
        }
        // Whatever the window registered is gone with it.
        EXPECT_EQ(loop.timerCount(), 0u);
        EXPECT_EQ(loop.readerCount(), 0u);
        server.reset();
    }

    // Passes the window id itself, widened to pointer size, as the parent handle; it is not the
    // address of anything. The result is null when the window is refused.
    std::unique_ptr<NativeWindow> open(Window in) {
        return hostview::createNativeWindow(reinterpret_cast<void*>(static_cast<std::uintptr_t>(in)),
                                            "X11EmbedWindowID", loop, events);
    }
    // Our window: the one child of the parent.
    Window child() {
        // Gives 0 both for no child and for more than one, so a nonzero result also proves that
        // the parent holds a single window. The parent must still exist: querying a destroyed one
        // raises BadWindow, which the counting handler would record.
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(host, parent, &rootReturn, &parentReturn, &children, &count) != 0 && count == 1)
            found = children[0];
        if (children != nullptr) XFree(children);
        return found;
    }
    // Makes the server carry out the host's pending requests first, then turns the loop until the
    // window has noticed their effect. The result is false if the wanted state doesn't come about.
    bool settle(bool wantVisible) {
        XSync(host, False);
        return loop.runUntil([&] { return window->visible() == wantVisible; });
    }
    void setResources(const char* text) {
        // This root window property is where desktop settings such as Xft.dpi are published. Null
        // text removes the property, which is a different case from setting it to an empty string.
        const Atom resourceManager = XInternAtom(host, "RESOURCE_MANAGER", False);
        if (text == nullptr)
            XDeleteProperty(host, DefaultRootWindow(host), resourceManager);
        else
            XChangeProperty(host, DefaultRootWindow(host), resourceManager, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text),
                            static_cast<int>(std::strlen(text)));
        XSync(host, False);
    }
    // One frame: the whole surface dark blue, a red square of 20 x 20 points at (10, 10).
    bool drawFrame(int widthPixels, int heightPixels, float ratio, bool* fresh = nullptr) {
        bool isFresh = false;
        // On null there is no frame to finish, so the function returns without calling endDraw; a
        // caller's fresh flag has been written by then. Sizes come in as pixels and are divided by
        // the ratio because NanoVG draws in points: 240 pixels at ratio 2 are 120 points.
        NVGcontext* vg = window->beginDraw(&isFresh);
        if (fresh != nullptr) *fresh = isFresh;
        if (vg == nullptr) return false;
        nvgBeginFrame(vg, widthPixels / ratio, heightPixels / ratio, ratio);
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, widthPixels / ratio, heightPixels / ratio);
        nvgFillColor(vg, nvgRGB(0, 0, 200));
        nvgFill(vg);
        nvgBeginPath(vg);
        nvgRect(vg, 10, 10, 20, 20);
        nvgFillColor(vg, nvgRGB(255, 0, 0));
        nvgFill(vg);
        nvgEndFrame(vg);
        window->endDraw();
        return true;
    }
    // The window's pixels as the server shows them (red, green, blue).
    std::vector<unsigned long> picture(Window w, int width, int height) {
        std::vector<unsigned long> out;
        // The window must be viewable and the area must lie inside it, or the server answers with
        // an error that the counting handler sees. A null image gives an empty vector, which is
        // why callers check the size before indexing. Pixels are stored row by row, so (x, y) is
        // at y * width + x.
        XImage* image = XGetImage(host, w, 0, 0, width, height, AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }

    std::unique_ptr<Xvfb> server;
    Display* host = nullptr;
    XErrorHandler previousHandler = nullptr;
    Window top = 0;
    Window parent = 0;
    // The loop and the recorder are handed to the window by reference. They are declared before it
    // so that they are destroyed after it.
    PollLoop loop;
    Recorder events;
    std::unique_ptr<NativeWindow> window;
};

// The type must match exactly: other case, a trailing space, an empty string and null are all
// refused.
TEST(X11WindowTypes, OnlyTheX11EmbedTypeIsTaken) {
    EXPECT_TRUE(hostview::nativeWindowSupports("X11EmbedWindowID"));
    for (const char* type : {"NSView", "HWND", "x11embedwindowid", "X11EmbedWindowID ", ""})
        EXPECT_FALSE(hostview::nativeWindowSupports(type)) << type;
    EXPECT_FALSE(hostview::nativeWindowSupports(nullptr));
}

// The scale is the dpi value over 96, so 120 gives 1.25 and 144 gives 1.5. An entry that is
// missing, not wholly a number, zero, negative, nan or absurdly large gives 1.0 instead of being
// clamped. Spaces around the key and a carriage return at the end are accepted, but a longer key
// such as Xft.dpix is not.
TEST(X11WindowResources, SystemScaleFromXftDpi) {
    const struct {
        const char* text;
        double scale;
    } cases[] = {
        {"Xft.dpi:\t192\n", 2.0},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 1.5},
        {"Xft.dpi: 96", 1.0},
        {"  Xft.dpi :\t120\r\n", 1.25},
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", 2.0}, // the last entry wins
        {"", 1.0},
        {"Xft.dpix:\t192\n", 1.0},
        {"Xft.dpi:\tlarge\n", 1.0},
        {"Xft.dpi:\t192dpi\n", 1.0},
        {"Xft.dpi:\t-96\n", 1.0},
        {"Xft.dpi:\t0\n", 1.0},
        {"Xft.dpi:\tnan\n", 1.0},
        {"Xft.dpi:\t1e9\n", 1.0},
        {"Xft.dpi:", 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(scaleFromResources(c.text), c.scale) << c.text;
}

// The first refusal has a live parent, so the type alone decides it; the later ones have the right
// type and a parent that is zero or already destroyed.
TEST_F(X11WindowTest, RefusesOtherTypesAndMissingParents) {
    EXPECT_EQ(hostview::createNativeWindow(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                                           "NSView", loop, events),
              nullptr);
    EXPECT_EQ(open(0), nullptr);
    const Window gone = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(host, gone);
    // Without the round trip the destroy request could still be queued, and the id would be valid
    // when the window looks at it.
    XSync(host, False);
    EXPECT_EQ(open(gone), nullptr);
    // A refused attempt must not leave a half-made child in the real parent.
    EXPECT_EQ(child(), 0u);
}

TEST_F(X11WindowTest, NoServerNoWindow) {
    // Kept as a copy so that DISPLAY can be put back afterwards: the environment belongs to the
    // process and outlasts this test.
    const std::string display = server->display();
    setenv("DISPLAY", ":99999", 1);
    EXPECT_EQ(open(parent), nullptr);
    setenv("DISPLAY", display.c_str(), 1);
}

TEST_F(X11WindowTest, EmbedsAMappedChildWithXEmbedInfo) {
    window = open(parent);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(settle(true));
    const Window ours = child();
    ASSERT_NE(ours, 0u);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(host, ours, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsViewable);

    const Atom info = XInternAtom(host, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The property's type is the same atom as its name, as XEmbed defines it. Length 2 is in
    // 32-bit units and covers the version and the flags.
    ASSERT_EQ(XGetWindowProperty(host, ours, info, 0, 2, False, info, &type, &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 2u);
    // Xlib returns format 32 data as an array of long, even where long has 64 bits, so reading it
    // as 32-bit integers would give wrong words on such systems.
    const auto* words = reinterpret_cast<const long*>(data);
    EXPECT_EQ(words[0], 0); // version
    EXPECT_EQ(words[1], 1); // mapped
    XFree(data);

    window->setDrawableSize(300, 200);
    XSync(host, False);
    // The sync above covers only the test's connection. Running the loop gives the window time to
    // get its resize through on its own.
    loop.runFor(0.05);
    ASSERT_NE(XGetWindowAttributes(host, ours, &attributes), 0);
    EXPECT_EQ(attributes.width, 300);
    EXPECT_EQ(attributes.height, 200);
}

TEST_F(X11WindowTest, VisibleFollowsMapUnmapCoverAndTheParentGoing) {
    window = open(parent);
    ASSERT_NE(window, nullptr);
    window->setDrawableSize(200, 150);
    ASSERT_TRUE(settle(true));

    struct Step {
        const char* what;
        std::function<void()> act;
        bool visible;
    };
    // Declared outside the steps because one lambda creates the window and the next destroys it,
    // both through the same reference.
    Window cover = 0;
    const Window ours = child();
    // The order matters: each step starts from the state the one before it left, and visibility
    // flips every time. Destroying the parent can't be undone, so it comes last.
    const std::vector<Step> steps = {
        {"our window unmapped", [&] { XUnmapWindow(host, ours); }, false},
        {"our window mapped again", [&] { XMapWindow(host, ours); }, true},
        {"the parent unmapped", [&] { XUnmapWindow(host, parent); }, false},
        {"the parent mapped again", [&] { XMapWindow(host, parent); }, true},
        {"the host's top-level unmapped", [&] { XUnmapWindow(host, top); }, false},
        {"the host's top-level mapped again", [&] { XMapWindow(host, top); }, true},
        {"another window fully over it",
         [&] {
             XSetWindowAttributes a{};
             a.override_redirect = True;
             // The cover spans (0, 0) to (1000, 800) on the screen, well beyond our window, which
             // runs from (110, 100) to (310, 250). It is a child of the root, so it hides ours
             // without any change to the host's windows.
             cover = XCreateWindow(host, DefaultRootWindow(host), 0, 0, 1000, 800, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect, &a);
             XMapRaised(host, cover);
         },
         false},
        {"the cover gone", [&] { XDestroyWindow(host, cover); }, true},
        {"the parent destroyed", [&] { XDestroyWindow(host, parent); }, false},
    };
    for (const Step& step : steps) {
        // Taken afresh for each step, so that reaching the right state without a notification
        // still fails.
        const int before = events.stateChanges;
        step.act();
        EXPECT_TRUE(settle(step.visible)) << step.what;
        EXPECT_GT(events.stateChanges, before) << step.what;
    }
    // Gone for good: nothing to draw into.
    EXPECT_EQ(window->beginDraw(nullptr), nullptr);
    parent = 0;
}

TEST_F(X11WindowTest, DrawsThroughTheGlContextAtEitherScale) {
    window = open(parent);
    ASSERT_NE(window, nullptr);
    window->setDrawableSize(120, 80);
    ASSERT_TRUE(settle(true));
    bool fresh = false;
    if (!drawFrame(120, 80, 1.0f, &fresh)) GTEST_SKIP() << "no OpenGL 3 context through EGL on this server";
    EXPECT_TRUE(fresh);
    loop.runFor(0.05);
    std::vector<unsigned long> pixels = picture(child(), 120, 80);
    ASSERT_EQ(pixels.size(), 120u * 80u);
    // At ratio 1 the square covers pixels 10 to 29 both ways, so (20, 20) is red and (100, 60) is
    // not. The blue value 200 is 0xC8.
    EXPECT_EQ(pixels[20 * 120 + 20], 0xFF0000u);  // inside the square
    EXPECT_EQ(pixels[60 * 120 + 100], 0x0000C8u); // the background

    // Twice the pixels for the same points: the square covers 40 x 40 pixels from (20, 20).
    window->setPixelRatio(2.0);
    window->setDrawableSize(240, 160);
    loop.runFor(0.05);
    ASSERT_TRUE(drawFrame(240, 160, 2.0f, &fresh));
    // Resizing and changing the ratio keep the context, so resources made in it remain usable;
    // only a new context reports fresh.
    EXPECT_FALSE(fresh);
    loop.runFor(0.05);
    pixels = picture(child(), 240, 160);
    ASSERT_EQ(pixels.size(), 240u * 160u);
    // (55, 55) is red only if the ratio was applied, since an unscaled square would end at 30.
    // (65, 65) lies just past the scaled edge at 60, and (230, 150) lies outside the old 120 x 80
    // surface, so it shows that the surface grew.
    EXPECT_EQ(pixels[55 * 240 + 55], 0xFF0000u);
    EXPECT_EQ(pixels[65 * 240 + 65], 0x0000C8u);
    EXPECT_EQ(pixels[150 * 240 + 230], 0x0000C8u);

    // A new context after destroyContext, fresh again.
    window->destroyContext();
    ASSERT_TRUE(drawFrame(240, 160, 2.0f, &fresh));
    EXPECT_TRUE(fresh);
}

TEST_F(X11WindowTest, PutsBackTheHostsEglContext) {
    window = open(parent);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(settle(true));
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    ASSERT_NE(display, EGL_NO_DISPLAY);
    ASSERT_EQ(eglInitialize(display, nullptr, nullptr), EGL_TRUE);
    // The bound API is per-thread state and EGL starts out with OpenGL ES, so this must come
    // before eglCreateContext to get a desktop OpenGL context.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                              EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    ASSERT_EQ(eglChooseConfig(display, attribs, &config, 1, &count), EGL_TRUE);
    ASSERT_GE(count, 1);
    const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, size);
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    ASSERT_NE(context, EGL_NO_CONTEXT);
    ASSERT_EQ(eglMakeCurrent(display, surface, surface, context), EGL_TRUE);

    EXPECT_TRUE(drawFrame(100, 100, 1.0f));
    // Context, surface and display are checked separately because a thread's current EGL state is
    // made of all of them; restoring the context with another surface would send the host's
    // drawing elsewhere.
    EXPECT_EQ(eglGetCurrentContext(), context);
    EXPECT_EQ(eglGetCurrentSurface(EGL_DRAW), surface);
    EXPECT_EQ(eglGetCurrentDisplay(), display);
    // Tearing down our context must not disturb the host's either, even though no frame is being
    // drawn.
    window->destroyContext();
    EXPECT_EQ(eglGetCurrentContext(), context);

    // Released first, because EGL puts off destroying a context or surface for as long as it is
    // current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    eglDestroySurface(display, surface);
    eglTerminate(display);
}

// Here the host's context is current through GLX, which EGL's own queries don't report. After a
// frame the GLX context and drawable must be back, and no EGL context may stay current beside
// them.
TEST_F(X11WindowTest, PutsBackTheHostsGlxContext) {
    window = open(parent);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(settle(true));
    int attribs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, None};
    XVisualInfo* visual = glXChooseVisual(host, DefaultScreen(host), attribs);
    if (visual == nullptr) GTEST_SKIP() << "no GLX on this server";
    GLXContext context = glXCreateContext(host, visual, nullptr, True);
    XFree(visual);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(glXMakeCurrent(host, top, context));

    EXPECT_TRUE(drawFrame(100, 100, 1.0f));
    EXPECT_EQ(glXGetCurrentContext(), context);
    EXPECT_EQ(glXGetCurrentDrawable(), top);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);

    glXMakeCurrent(host, 0, nullptr);
    glXDestroyContext(host, context);
}

TEST_F(X11WindowTest, SystemScaleFollowsTheResourceDatabase) {
    // Set before the window opens, so the first scale must be read at creation; the later values
    // must come from noticing that the property changed.
    setResources("Xft.antialias:\t1\nXft.dpi:\t192\n");
    window = open(parent);
    ASSERT_NE(window, nullptr);
    EXPECT_DOUBLE_EQ(window->systemScale(), 2.0);

    setResources("Xft.dpi:\t144\n");
    // Waiting for exactly 1 also shows that opening the window reported no change of its own.
    EXPECT_TRUE(loop.runUntil([&] { return events.backingChanges == 1; }));
    EXPECT_DOUBLE_EQ(window->systemScale(), 1.5);

    // With the property gone the scale falls back to 1.0 and does not keep the last value.
    setResources(nullptr);
    EXPECT_TRUE(loop.runUntil([&] { return events.backingChanges == 2; }));
    EXPECT_DOUBLE_EQ(window->systemScale(), 1.0);
}

TEST_F(X11WindowTest, PointerEventsArriveInPoints) {
    window = open(parent);
    ASSERT_NE(window, nullptr);
    window->setDrawableSize(400, 300);
    window->setPixelRatio(2.0);
    ASSERT_TRUE(settle(true));
    // Our window's top left on the screen: (100 + 10, 80 + 20).
    auto at = [&](int x, int y) { XTestFakeMotionEvent(host, 0, 110 + x, 100 + y, CurrentTime); };
    // The last argument of the XTest calls is a delay in milliseconds, not a time; CurrentTime is
    // 0, so the events are sent at once.
    auto button = [&](unsigned b, bool down) { XTestFakeButtonEvent(host, b, down, CurrentTime); };
    // Parks the pointer outside the window so that the first motion below is a real entry, then
    // drops whatever came in before.
    XTestFakeMotionEvent(host, 0, 5, 5, CurrentTime);
    XSync(host, False);
    loop.runFor(0.05);
    events.pointers.clear();

    at(100, 60);
    at(120, 70);
    button(1, true);
    at(140, 80);
    button(1, false);
    button(4, true); // a wheel step: not a press
    button(4, false);
    button(3, true);
    button(3, false);
    XTestFakeMotionEvent(host, 0, 5, 5, CurrentTime);
    XSync(host, False);
    // The leave comes last in the stream, so once it has arrived everything before it has too.
    ASSERT_TRUE(loop.runUntil([&] {
        return !events.pointers.empty() && events.pointers.back().kind == PointerEvent::Kind::leave;
    }));

    using K = PointerEvent::Kind;
    // Positions are window pixels over the ratio of 2: pixel (100, 60) becomes point (50, 30). The
    // first motion gives both an enter and a move there. Button events carry the last position, so
    // the right button reports (70, 40), and the wheel step on button 4 leaves no entry.
    const struct {
        K kind;
        int button;
        double x, y;
    } want[] = {{K::enter, 0, 50, 30}, {K::move, 0, 50, 30},   {K::move, 0, 60, 35},
                {K::press, 1, 60, 35}, {K::move, 0, 70, 40},   {K::release, 1, 70, 40},
                {K::press, 3, 70, 40}, {K::release, 3, 70, 40}};
    std::vector<PointerEvent> got;
    // The leave carries the pointer's position outside; only its kind matters.
    for (const PointerEvent& e : events.pointers)
        if (e.kind != K::leave) got.push_back(e);
    // Fatal on purpose: the loop below indexes both lists by the same count.
    ASSERT_EQ(got.size(), std::size(want));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].button, want[i].button) << i;
        EXPECT_DOUBLE_EQ(got[i].x, want[i].x) << i;
        EXPECT_DOUBLE_EQ(got[i].y, want[i].y) << i;
    }
}

TEST_F(X11WindowTest, ParentDestroyedUnderAnOpenWindowStaysOnOurConnection) {
    window = open(parent);
    ASSERT_NE(window, nullptr);
    window->setDrawableSize(200, 100);
    ASSERT_TRUE(settle(true));
    // Drawing once first means that a context and surface already exist when the parent goes.
    drawFrame(200, 100, 1.0f);

    // The host destroys its window while ours still thinks it is there, then we draw before hearing of it.
    XDestroyWindow(host, parent);
    // The server has now destroyed the parent and our child with it, but the loop has not run
    // since, so the window has not yet handled the news.
    XSync(host, False);
    parent = 0;
    {
        // Mesa drops the reply error of its size query when the window is gone (36 bytes a frame): not
        // ours to free, so those two frames' allocations are not counted as leaks.
        LeakCheckOff off;
        EXPECT_TRUE(drawFrame(200, 100, 1.0f)); // the swap goes to a window the server no longer has
        window->setDrawableSize(300, 150);
        drawFrame(300, 150, 1.0f);
    }
    // Only now are the pending events handled, and the window learns that it is gone and refuses
    // to draw.
    EXPECT_TRUE(loop.runUntil([&] { return !window->visible(); }));
    EXPECT_EQ(window->beginDraw(nullptr), nullptr);
    window->destroyContext();
    window.reset();
    // Brings in errors still under way, so the check also covers the context and window being torn
    // down after their X window had vanished.
    XSync(host, False);
    EXPECT_EQ(errorsSeen, 0);
}

TEST_F(X11WindowTest, TwoHundredWindowsComeAndGo) {
    // Taken with the fixture's server and connection already open, so the comparison at the end
    // measures only what the 200 windows leave behind.
    const int descriptorsBefore = openDescriptors();
    for (int i = 0; i < 200; ++i) {
        window = open(parent);
        ASSERT_NE(window, nullptr) << i;
        window->setDrawableSize(64, 48);
        // Every tenth draws, every twentieth loses its parent first.
        if (i % 10 == 0) {
            loop.runFor(0.005);
            drawFrame(64, 48, 1.0f);
        }
        // Picks 5, 25, 45 and so on, which are not multiples of 10, so a window that loses its
        // parent here has not drawn.
        if (i % 20 == 5) {
            XDestroyWindow(host, parent);
            XSync(host, False);
            loop.runFor(0.005);
            // The next pass needs a live parent, so one with the same place and size takes over
            // before our window is reset.
            parent = XCreateSimpleWindow(host, top, 10, 20, 600, 400, 0, 0, 0x404040);
            XMapWindow(host, parent);
            XSync(host, False);
        }
        // Reset inside the loop, so each window is gone before the next opens and the parent has
        // at most one child.
        window.reset();
    }
    XSync(host, False);
    EXPECT_EQ(child(), 0u);
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

} // namespace
} // namespace quarnel::platform::x11
