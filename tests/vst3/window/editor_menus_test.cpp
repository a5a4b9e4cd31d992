// The built bundle's menus and dialogs under a private Xvfb: a right click on the curve, a click on the
// preset selector and the keys a user types reach the editor's own popup windows (override-redirect
// top-level windows on the editor's connection), and what is chosen there reaches the host.

#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

// Last: it brings in Xlib, whose macros (None, Bool, Status) clash with names in the headers above.
#include "vst3/window/test_host.h"

namespace quarnel::tools {
namespace {

using namespace vst3;
using undula::testing::EditorHostTest;
using undula::testing::TempFolder;

class EditorMenusTest : public EditorHostTest {
protected:
    EditorMenusTest() {
        // The editor goes straight into the host's top-level window. Menus are driven in many small steps,
        // each followed by a click or a key that waits on its own, so a move rests less than a frame.
        socketInTopLevel = false;
        pointerRest = 0.015;
        waitLimit = 3.0;
    }

    void SetUp() override {
        ASSERT_FALSE(dataHome.path().empty());
        const char* before = std::getenv("XDG_DATA_HOME");
        if (before != nullptr) savedDataHome = before;
        hadDataHome = before != nullptr;
        setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
        EditorHostTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        openEditor();
    }
    void TearDown() override {
        EditorHostTest::TearDown();
        if (hadDataHome)
            setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

    void openEditor(float hostScale = 0.0f) {
        ASSERT_NO_FATAL_FAILURE(createEditor(hostScale));
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        width = size.getWidth();
        height = size.getHeight();
        openHostWindow(width, height);
        ASSERT_EQ(attach(), kResultTrue);
        // The size at the scale the editor settled on, as a host follows it.
        ASSERT_EQ(view->getSize(&size), kResultOk);
        width = size.getWidth();
        height = size.getHeight();
        resizeHostWindow(width, height);
        if (view->canResize() == kResultTrue) view->onSize(&size);
        runFor(0.5);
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
    // How many pixels of a window differ from its most common colour (0: blank); the picture is saved.
    std::size_t busyPixels(Window w, const std::string& name) {
        const undula::testing::Picture shown = grab(w);
        shown.save(name);
        return shown.busyPixels();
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
        setResources(resources.c_str());
        openEditor();
        ASSERT_GT(width, kDefaultWidth * scale - 2) << "the editor did not take the desktop's scale";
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
