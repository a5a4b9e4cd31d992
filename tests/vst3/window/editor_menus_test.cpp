// The built bundle's menus and dialogs under a private Xvfb: a right click on the curve, a click on the
// preset selector and the keys a user types reach the editor's own popup windows (override-redirect
// top-level windows on the editor's connection), and what is chosen there reaches the host.

#include "common/host_objects.h"
#include "common/plugin_module.h"
#include "support/picture_folder.h"
#include "support/resident_gl_driver.h"
#include "support/temp_folder.h"
#include "support/xvfb.h"
#include "vst3/window/test_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unicode/uclean.h>
#include <vector>

// X last: its macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quarnel::tools {
namespace {

using namespace vst3;
using undula::testing::PollRunLoop;
using undula::testing::TempFolder;
using undula::testing::TestPlugFrame;
using undula::testing::Xvfb;

constexpr int kLeft = 100; // where the host's window sits on the screen
constexpr int kTop = 80;

int errorsSeen = 0;
int countError(Display*, XErrorEvent*) {
    ++errorsSeen;
    return 0;
}

class EditorMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Xvfb::findXvfb() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
        undula::testing::keepGlDriverResident();
        ASSERT_FALSE(dataHome.path().empty());
        const char* before = std::getenv("XDG_DATA_HOME");
        if (before != nullptr) savedDataHome = before;
        hadDataHome = before != nullptr;
        setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
        server = std::make_unique<Xvfb>();
        ASSERT_TRUE(server->running()) << "Xvfb did not start";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        errorsSeen = 0;
        previousHandler = XSetErrorHandler(countError);
        std::string error;
        module = PluginModule::open(UNDULA_VST3_BUNDLE_PATH, error);
        ASSERT_NE(module, nullptr) << error;
        instance = PluginInstance::create(*module, &hostContext, error);
        ASSERT_NE(instance, nullptr) << error;
        ASSERT_EQ(instance->controller->setComponentHandler(&handler), kResultOk);
        openEditor();
    }
    void TearDown() override {
        closeEditor();
        instance.reset();
        module.reset();
        if (display != nullptr) {
            XSync(display, False);
            EXPECT_EQ(errorsSeen, 0) << "an X error reached the host's process-wide handler";
            XSetErrorHandler(previousHandler);
            XCloseDisplay(display);
        }
        server.reset();
        if (hadDataHome)
            setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    void openEditor(float hostScale = 0.0f) {
        view = instance->controller->createView(kViewTypeEditor);
        ASSERT_NE(view, nullptr);
        if (hostScale > 0.0f) {
            IPlugViewContentScaleSupport* scaling = nullptr;
            ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid.bytes,
                                           reinterpret_cast<void**>(&scaling)),
                      kResultOk);
            scaling->setContentScaleFactor(hostScale);
            scaling->release();
        }
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        width = size.getWidth();
        height = size.getHeight();
        top =
            XCreateSimpleWindow(display, DefaultRootWindow(display), kLeft, kTop,
                                static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0x303030);
        XMapWindow(display, top);
        XSync(display, False);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(top)),
                                 kPlatformTypeX11EmbedWindowID),
                  kResultTrue);
        // The size at the scale the editor settled on, as a host follows it.
        ASSERT_EQ(view->getSize(&size), kResultOk);
        width = size.getWidth();
        height = size.getHeight();
        XResizeWindow(display, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display, False);
        if (view->canResize() == kResultTrue) view->onSize(&size);
        runFor(0.5);
    }
    void closeEditor() {
        if (view == nullptr) return;
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
        EXPECT_EQ(runLoop.handlers(), 0u) << "the editor left timers or readers on the host's run loop";
        XDestroyWindow(display, top);
        XSync(display, False);
        top = 0;
    }

    template <class Done>
    bool runUntil(Done done, double seconds = 3.0) {
        return runLoop.loop.runUntil(
            [&] {
                XSync(display, False);
                return done();
            },
            seconds);
    }
    void runFor(double seconds) {
        XSync(display, False);
        runLoop.loop.runFor(seconds);
    }

    // Mapped override-redirect windows on the screen: the editor's popups.
    std::vector<Window> popups() {
        std::vector<Window> out;
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parentReturn, &children, &count) !=
            0)
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(display, children[i], &a) != 0 && a.override_redirect &&
                    a.map_state == IsViewable)
                    out.push_back(children[i]);
            }
        if (children != nullptr) XFree(children);
        return out;
    }
    // How many pixels of a window differ from its most common colour (0: blank).
    std::size_t busyPixels(Window w, const std::string& name) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, w, &a) == 0) return 0;
        XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (image == nullptr) return 0;
        std::map<unsigned long, std::size_t> counts;
        std::vector<unsigned char> rgb;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long c = XGetPixel(image, x, y) & 0xFFFFFF;
                ++counts[c];
                rgb.insert(rgb.end(), {static_cast<unsigned char>(c >> 16),
                                       static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)});
            }
        XDestroyImage(image);
        const std::string path = undula::testing::pictureFolder() + "/" + name + ".ppm";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
            std::fwrite(rgb.data(), 1, rgb.size(), f);
            std::fclose(f);
        }
        std::size_t most = 0;
        for (const auto& [c, n] : counts)
            most = std::max(most, n);
        return static_cast<std::size_t>(a.width) * a.height - most;
    }

    // The pointer, in the editor's pixels.
    void moveTo(double x, double y) {
        XTestFakeMotionEvent(display, -1, kLeft + static_cast<int>(std::lround(x)),
                             kTop + static_cast<int>(std::lround(y)), CurrentTime);
        XSync(display, False);
        runFor(0.015);
    }
    void click(unsigned b) {
        XTestFakeButtonEvent(display, b, True, CurrentTime);
        XSync(display, False);
        runFor(0.03);
        XTestFakeButtonEvent(display, b, False, CurrentTime);
        XSync(display, False);
        runFor(0.05);
    }
    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        ASSERT_NE(code, 0) << "the server's keymap has no key for " << sym;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
        runFor(0.03);
    }
    void type(const std::string& text) {
        for (char c : text)
            key(c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c)));
    }
    // Clicks down the preset selector's column at the top left until a popup opens.
    bool openPresetMenu() {
        for (double y = 6; y < height * 0.4; y += 6) {
            moveTo(40, y);
            click(1);
            if (runUntil([&] { return !popups().empty(); }, 0.15)) return true;
        }
        return false;
    }
    // Makes the test's own window the clipboard's owner with `text` as UTF8_STRING; serve() answers.
    void ownClipboard(const std::string& text) {
        clipboardText = text;
        clipboardOwner = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), clipboardOwner, CurrentTime);
        XSync(display, False);
    }
    void serveClipboard() {
        while (XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            if (event.type != SelectionRequest) continue;
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.time = request.time;
            reply.property = 0;
            if (request.target == XInternAtom(display, "UTF8_STRING", False) && request.property != 0) {
                XChangeProperty(display, request.requestor, request.property, request.target, 8,
                                PropModeReplace, reinterpret_cast<const unsigned char*>(clipboardText.data()),
                                static_cast<int>(clipboardText.size()));
                reply.property = request.property;
            }
            XSendEvent(display, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(display);
        }
    }
    bool editsBeginAndEnd() const {
        return !handler.edits.empty() && handler.edits.front().kind == 'b' &&
               handler.edits.back().kind == 'e';
    }

    std::string clipboardText;
    Window clipboardOwner = 0;
    TempFolder dataHome{"undula-menus"};
    std::string savedDataHome;
    bool hadDataHome = false;
    std::unique_ptr<Xvfb> server;
    Display* display = nullptr;
    XErrorHandler previousHandler = nullptr;
    HostApplication hostContext;
    PollRunLoop runLoop;
    TestPlugFrame frame{runLoop};
    ComponentHandler handler;
    std::unique_ptr<PluginModule> module;
    std::unique_ptr<PluginInstance> instance;
    IPlugView* view = nullptr;
    Window top = 0;
    int width = 0;
    int height = 0;
};

TEST_F(EditorMenusTest, ARightClickOnTheCurveOpensTheContextMenuAndAKeyChoiceActs) {
    moveTo(width * 0.3, height * 0.5);
    click(3);
    ASSERT_TRUE(runUntil([&] { return popups().size() == 1; })) << "no menu window opened";
    runFor(0.1);
    EXPECT_GT(busyPixels(popups().front(), "context-menu"), 200u) << "the menu window is blank";
    // The first entry on an empty spot of the curve adds a point there: the curve turns custom.
    handler.edits.clear();
    key(XK_Down);
    key(XK_Return);
    EXPECT_TRUE(runUntil([&] { return popups().empty(); })) << "the menu stayed open after the choice";
    runFor(0.1);
    EXPECT_TRUE(editsBeginAndEnd()) << "the choice did not reach the host as a gesture";
}

TEST_F(EditorMenusTest, ASubmenuOpensInAWindowOfItsOwnAndItsChoiceActs) {
    moveTo(width * 0.3, height * 0.5);
    click(3);
    ASSERT_TRUE(runUntil([&] { return popups().size() == 1; }));
    handler.edits.clear();
    key(XK_Down);
    key(XK_Down); // "Set Curve To"
    key(XK_Right);
    ASSERT_TRUE(runUntil([&] { return popups().size() == 2; })) << "the submenu did not open";
    runFor(0.1);
    const std::vector<Window> shown = popups();
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_GT(busyPixels(shown[i], "submenu-level-" + std::to_string(i)), 200u);
    key(XK_Down);
    key(XK_Down);
    key(XK_Return);
    EXPECT_TRUE(runUntil([&] { return popups().empty(); }));
    runFor(0.1);
    EXPECT_TRUE(editsBeginAndEnd()) << "the shape did not reach the host";
}

TEST_F(EditorMenusTest, ADockListOpensItsMenuAtItsAnchorAndAKeyChoiceSetsIt) {
    // The dock opens when the pointer comes near the bottom; its first list ("Trigger") sits left of
    // the middle of the band.
    moveTo(width * 0.5, height - 20);
    runFor(0.8);
    bool opened = false;
    for (double x = width * 0.22; x < width * 0.36 && !opened; x += 12) {
        for (double y = height * 0.72; y < height * 0.84 && !opened; y += 8) {
            moveTo(x, y);
            click(1);
            opened = runUntil([&] { return !popups().empty(); }, 0.1);
        }
    }
    ASSERT_TRUE(opened) << "no list in the dock opened a menu";
    runFor(0.1);
    EXPECT_GT(busyPixels(popups().front(), "dock-list-menu"), 200u);
    handler.edits.clear();
    key(XK_Down);
    key(XK_Down);
    key(XK_Return);
    EXPECT_TRUE(runUntil([&] { return popups().empty(); }));
    runFor(0.1);
    EXPECT_TRUE(editsBeginAndEnd()) << "the choice did not reach the host";
}

// The menu's size on the screen in pixels at the desktop's scale 1 and 2 (Xft.dpi 96 and 192).
TEST_F(EditorMenusTest, MenusFollowTheDesktopsScale) {
    std::vector<XWindowAttributes> sizes;
    for (float scale : {1.0f, 2.0f}) {
        closeEditor();
        const std::string resources = "Xft.dpi:\t" + std::to_string(static_cast<int>(96 * scale)) + "\n";
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "RESOURCE_MANAGER", False),
                        XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.c_str()),
                        static_cast<int>(resources.size()));
        XSync(display, False);
        openEditor();
        ASSERT_GT(width, 554 * scale - 2) << "the editor did not take the desktop's scale";
        moveTo(width * 0.3, height * 0.5);
        click(3);
        ASSERT_TRUE(runUntil([&] { return popups().size() == 1; })) << "no menu at scale " << scale;
        runFor(0.1);
        XWindowAttributes a{};
        ASSERT_NE(XGetWindowAttributes(display, popups().front(), &a), 0);
        sizes.push_back(a);
        EXPECT_GT(busyPixels(popups().front(), scale > 1 ? "context-menu-2x" : "context-menu-1x"), 200u);
        // Opened where the pointer went down, in the screen's pixels.
        EXPECT_NEAR(a.x, kLeft + width * 0.3, 4.0 * scale);
        key(XK_Escape);
        ASSERT_TRUE(runUntil([&] { return popups().empty(); }));
    }
    // Text measured at twice the pixels may round a little wider.
    EXPECT_NEAR(sizes[1].width, 2.0 * sizes[0].width, 0.1 * sizes[0].width);
    EXPECT_NEAR(sizes[1].height, 2 * sizes[0].height, 2);
}

TEST_F(EditorMenusTest, EscapeAClickOutsideAHiddenHostWindowAndClosingTheEditorCloseTheMenu) {
    moveTo(width * 0.3, height * 0.5);
    click(3);
    ASSERT_TRUE(runUntil([&] { return popups().size() == 1; }));
    key(XK_Escape);
    EXPECT_TRUE(runUntil([&] { return popups().empty(); }));

    click(3);
    ASSERT_TRUE(runUntil([&] { return popups().size() == 1; }));
    handler.edits.clear();
    moveTo(width + 200, height + 200); // outside the editor and the menu
    click(1);
    EXPECT_TRUE(runUntil([&] { return popups().empty(); }));
    EXPECT_TRUE(handler.edits.empty());

    // The host hides its window: the menu goes with it.
    moveTo(width * 0.3, height * 0.5);
    click(3);
    ASSERT_TRUE(runUntil([&] { return popups().size() == 1; }));
    XUnmapWindow(display, top);
    EXPECT_TRUE(runUntil([&] { return popups().empty(); })) << "the menu outlived the host's window";
    XMapWindow(display, top);
    runFor(0.3);

    moveTo(width * 0.3, height * 0.5);
    click(3);
    ASSERT_TRUE(runUntil([&] { return popups().size() == 1; }));
    closeEditor();
    EXPECT_TRUE(popups().empty()) << "the menu outlived its editor";
    // The grab went with it: the host's own window can take the pointer again.
    EXPECT_EQ(XGrabPointer(display, DefaultRootWindow(display), False, ButtonPressMask, GrabModeAsync,
                           GrabModeAsync, 0, 0, CurrentTime),
              GrabSuccess);
    XUngrabPointer(display, CurrentTime);
}

TEST_F(EditorMenusTest, AFactoryPresetChosenWithTheKeyboardArrivesAsHostGestures) {
    ASSERT_TRUE(openPresetMenu()) << "no click at the top left opened the preset menu";
    runFor(0.1);
    EXPECT_GT(busyPixels(popups().front(), "preset-menu"), 200u) << "the menu window is blank";
    handler.edits.clear();
    key(XK_Down);
    key(XK_Down);
    key(XK_Return);
    EXPECT_TRUE(runUntil([&] { return popups().empty(); }));
    runFor(0.1);
    EXPECT_TRUE(editsBeginAndEnd()) << "the preset did not reach the host as gestures";
    std::size_t performs = 0;
    for (const auto& e : handler.edits)
        performs += e.kind == 'p' ? 1 : 0;
    EXPECT_GT(performs, 0u);
}

TEST_F(EditorMenusTest, SavePresetWithATypedNameWritesTheFile) {
    ASSERT_TRUE(openPresetMenu());
    type("save");
    key(XK_Return);
    ASSERT_TRUE(runUntil([&] { return popups().size() == 1; })) << "no dialog window opened";
    runFor(0.1);
    EXPECT_GT(busyPixels(popups().front(), "save-dialog"), 200u) << "the dialog window is blank";
    type("my beat");
    key(XK_Return);
    EXPECT_TRUE(runUntil([&] { return popups().empty(); })) << "the dialog stayed open";
    const std::filesystem::path file =
        std::filesystem::path(dataHome.path()) / "Audio/Presets/Quarnel/Undula/my beat.qnpreset";
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(file); })) << file;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<plist"), std::string::npos) << "not a property list";
    EXPECT_EQ(std::filesystem::directory_iterator(file.parent_path())->path(), file)
        << "a temporary file was left beside the preset";
}

TEST_F(EditorMenusTest, TheSaveDialogPastesUtf8TextFromTheClipboard) {
    ownClipboard("P\xC3\xA4ste 10");
    ASSERT_TRUE(openPresetMenu());
    type("save");
    key(XK_Return);
    ASSERT_TRUE(runUntil([&] { return popups().size() == 1; })) << "no dialog window opened";
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    key(XK_v);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    // The clipboard's owner answers while the editor's loop runs, as another application would.
    runUntil(
        [&] {
            serveClipboard();
            return false;
        },
        0.3);
    key(XK_Return);
    EXPECT_TRUE(runUntil([&] { return popups().empty(); })) << "the dialog stayed open";
    const std::filesystem::path file =
        std::filesystem::path(dataHome.path()) / "Audio/Presets/Quarnel/Undula/P\xC3\xA4ste 10.qnpreset";
    EXPECT_TRUE(runUntil([&] { return std::filesystem::exists(file); })) << file;
}

} // namespace
} // namespace quarnel::tools

namespace {

// The editor finds its fonts through fontconfig and sorts its presets with ICU's collator; both keep their
// caches for the life of the process (a plug-in never ends them: the host may use them too). This test
// process owns both, so it lets them go at exit and the leak checker sees only what the editor leaves.
class FontconfigRelease final : public ::testing::Environment {
public:
    void TearDown() override {
        FcFini();
        u_cleanup();
    }
};

const auto* const kRelease = ::testing::AddGlobalTestEnvironment(new FontconfigRelease);

} // namespace
