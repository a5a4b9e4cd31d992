// The X11 side of the editor tests' host, and what the test process owns for its whole life.

#include "vst3/window/test_host.h"

#include "support/picture_folder.h"
#include "support/resident_gl_driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fontconfig/fontconfig.h>
#include <set>
#include <unicode/uclean.h>

// X last: its macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xatom.h>

namespace undula::testing {

using namespace quarnel::vst3;

namespace {

// Shared by every fixture in the process, since Xlib passes its error handler no user data. SetUp
// zeroes it and TearDown expects it still zero.
int errorsSeen = 0;
// Xlib's default handler ends the process on an error; this one returns, so the test runs on and
// the error shows as a failed count in TearDown.
int countError(Display*, XErrorEvent*) {
    ++errorsSeen;
    return 0;
}

} // namespace

// Counts each colour, then subtracts the largest count: of 10 pixels with 7 grey, 3 are busy. An
// empty picture gives 0.
std::size_t Picture::busyPixels() const {
    std::map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t c : rgb)
        ++counts[c];
    std::size_t most = 0;
    for (const auto& [c, n] : counts)
        most = std::max(most, n);
    return rgb.size() - most;
}

std::size_t Picture::colours() const {
    return std::set<std::uint32_t>(rgb.begin(), rgb.end()).size();
}

void Picture::save(const std::string& name) const {
    const std::string path = pictureFolder() + "/" + name + ".ppm";
    // A picture that can't be opened for writing is skipped without failing the test.
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        for (std::uint32_t c : rgb) {
            // PPM wants red, green, blue as single bytes: 0x123456 is written as 12, 34, 56 hex.
            const unsigned char px[3] = {static_cast<unsigned char>(c >> 16),
                                         static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)};
            std::fwrite(px, 1, 3, f);
        }
        std::fclose(f);
    }
}

void EditorHostTest::SetUp() {
    // The skip returns from here, yet GoogleTest still calls TearDown, which must therefore cope
    // with a null view, display and server.
    if (Xvfb::findXvfb() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    keepGlDriverResident();
    server = std::make_unique<Xvfb>();
    ASSERT_TRUE(server->running()) << "Xvfb did not start";
    // A null name means the DISPLAY variable, so the server has to be running first.
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    errorsSeen = 0;
    previousHandler = XSetErrorHandler(countError);
    std::string error;
    module = quarnel::tools::PluginModule::open(UNDULA_VST3_BUNDLE_PATH, error);
    ASSERT_NE(module, nullptr) << error;
    instance = quarnel::tools::PluginInstance::create(*module, &hostContext, error);
    ASSERT_NE(instance, nullptr) << error;
    ASSERT_EQ(instance->controller->setComponentHandler(&handler), kResultOk);
}

void EditorHostTest::TearDown() {
    // The order matters: the view goes before its instance, and the instance before the module
    // that holds its code.
    closeEditor();
    instance.reset();
    module.reset();
    if (display != nullptr) {
        // X errors arrive asynchronously; the round trip brings in those still pending on this
        // connection before the count is read.
        XSync(display, False);
        EXPECT_EQ(errorsSeen, 0) << "an X error reached the host's process-wide handler";
        XSetErrorHandler(previousHandler);
        XCloseDisplay(display);
    }
    server.reset();
}

void EditorHostTest::createEditor(float hostScale) {
    view = instance->controller->createView(kViewTypeEditor);
    ASSERT_NE(view, nullptr);
    // At 0 the view is told no scale at all, which differs from telling it 1. The scale comes
    // before the frame and before any size is asked for.
    if (hostScale > 0.0f) {
        IPlugViewContentScaleSupport* scaling = nullptr;
        ASSERT_EQ(
            view->queryInterface(IPlugViewContentScaleSupport::iid.bytes, reinterpret_cast<void**>(&scaling)),
            kResultOk);
        scaling->setContentScaleFactor(hostScale);
        scaling->release();
    }
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
}

void EditorHostTest::openHostWindow(int w, int h) {
    const auto width = static_cast<unsigned>(w);
    const auto height = static_cast<unsigned>(h);
    top =
        XCreateSimpleWindow(display, DefaultRootWindow(display), kLeft, kTop, width, height, 0, 0, 0x303030);
    parent = top;
    if (socketInTopLevel) {
        parent = XCreateSimpleWindow(display, top, 0, 0, width, height, 0, 0, 0x303030);
        XMapWindow(display, parent);
    }
    XMapWindow(display, top);
    // The windows must exist on the server before their id is handed to code that may use another
    // connection.
    XSync(display, False);
}

void EditorHostTest::resizeHostWindow(int w, int h) {
    // No host window is open, or a test has already destroyed it, so there is nothing to resize.
    if (parent == 0) return;
    XResizeWindow(display, top, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (parent != top) XResizeWindow(display, parent, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSync(display, False);
}

tresult EditorHostTest::attach() {
    // The window id itself travels in the pointer argument, not the address of a variable holding
    // it.
    return view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                          kPlatformTypeX11EmbedWindowID);
}

void EditorHostTest::releaseView() {
    // The frame stays set during removed(), so the view can still reach the run loop to unregister
    // its handlers. Clearing the pointer afterwards makes a later closeEditor do nothing.
    view->removed();
    view->setFrame(nullptr);
    view->release();
    view = nullptr;
}

void EditorHostTest::closeEditor() {
    if (view == nullptr) return;
    releaseView();
    EXPECT_EQ(runLoop.handlers(), 0u) << "the editor left timers or readers on the host's run loop";
    // A test that destroys the window itself sets `parent` to 0; destroying it again would raise a
    // counted X error. The socket goes with its top-level.
    if (parent != 0) XDestroyWindow(display, top);
    XSync(display, False);
    top = parent = 0;
}

void EditorHostTest::runFor(double seconds) {
    XSync(display, False);
    runLoop.loop.runFor(seconds);
}

Window EditorHostTest::editorWindow() {
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    // Anything but exactly one child gives 0, so callers can poll this until the editor's window
    // appears.
    if (parent != 0 && XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count) != 0 &&
        count == 1)
        found = children[0];
    if (children != nullptr) XFree(children);
    return found;
}

Picture EditorHostTest::grab(Window w) {
    Picture out;
    XWindowAttributes attributes{};
    // No window gives an empty 0 x 0 picture, so a caller may simply try again.
    if (w == 0 || XGetWindowAttributes(display, w, &attributes) == 0) return out;
    XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return out;
    out.width = attributes.width;
    out.height = attributes.height;
    // Rows go in top to bottom, the order Picture::at indexes. The mask drops bits above the 24 of
    // colour, which would upset comparisons such as with 0x303030.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return out;
}

void EditorHostTest::setResources(const char* text) {
    const Atom resourceManager = XInternAtom(display, "RESOURCE_MANAGER", False);
    // With format 8 the length counts bytes, without the closing zero. Xlib reads this property
    // when a connection opens, so set it before the editor is opened.
    XChangeProperty(display, DefaultRootWindow(display), resourceManager, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
    XSync(display, False);
}

void EditorHostTest::moveTo(double x, double y) {
    // Screen -1 is the one the pointer is on, with coordinates from its root window: (277, 161.5)
    // in the editor becomes (377, 242).
    XTestFakeMotionEvent(display, -1, kLeft + static_cast<int>(std::lround(x)),
                         kTop + static_cast<int>(std::lround(y)), CurrentTime);
    XSync(display, False);
    runFor(pointerRest);
}

void EditorHostTest::button(unsigned b, bool down, double rest) {
    XTestFakeButtonEvent(display, b, down ? True : False, CurrentTime);
    XSync(display, False);
    runFor(rest);
}

void EditorHostTest::click(unsigned b) {
    button(b, true, 0.03);
    button(b, false, 0.05);
}

void EditorHostTest::key(KeySym sym) {
    // Zero means no key carries the symbol. No modifier is pressed, so a key gives its unshifted
    // symbol.
    const KeyCode code = XKeysymToKeycode(display, sym);
    ASSERT_NE(code, 0) << "the server's keymap has no key for " << sym;
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    runFor(0.03);
}

void EditorHostTest::type(const std::string& text) {
    // Latin-1 keysyms equal their character codes, 'a' being 0x61; the unsigned char cast stops
    // bytes above 0x7F from turning negative.
    for (char c : text)
        key(c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c)));
}

namespace {

// The editor finds its fonts through fontconfig and sorts its presets with ICU's collator; both keep their
// caches for the life of the process (a plug-in never ends them: the host may use them too). This test
// process owns both, so it lets them go at exit and the leak checker sees only what the editor leaves.
class FontconfigRelease final : public ::testing::Environment {
public:
    // GoogleTest runs this once after all tests, when each fixture has already closed its editor.
    void TearDown() override {
        FcFini();
        u_cleanup();
    }
};

// Registered during static initialisation, before the tests run. GoogleTest owns the object and
// deletes it.
const auto* const kRelease = ::testing::AddGlobalTestEnvironment(new FontconfigRelease);

} // namespace

} // namespace undula::testing
