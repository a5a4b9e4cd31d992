// The editor as a host meets it: the bundle's binaries loaded with dlopen, the plug-in instantiated from
// lv2_descriptor, the editor from lv2ui_descriptor inside a parent window of the test's own on a private
// Xvfb, driven by idle() calls, closed with its window still open. Also the same editor made inside this
// process on the real X11 window, where the test can reach its view host.

#include "lv2/ui/editor_ui.h"
#include "lv2/ui/ui_host.h"
#include "lv2/uris.h"

#if UNDULA_LV2_UI_X11
#include "support/resident_gl_driver.h"
#include "support/xvfb.h"

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <functional>
#if UNDULA_TEST_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>

// X last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quarnel::lv2::ui {
namespace {

using testing::UiHost;
using testing::UridMap;
using undula::testing::Xvfb;

// Exercises the LV2 editor against a live X server, first through the descriptors of the loaded
// binaries, then through Ui::create in this process, then with synthetic mouse and key input on
// its menus. XFixture supplies the server, a connection for the test and a mapped parent window; a
// UiHost records what the editor sends back. Between an action and its check the tests keep
// calling idle(), because the editor handles events and draws there. Teardown runs inwards out:
// editor, plug-in instance, parent window, connection, server.
struct XFixture : ::testing::Test {
    void SetUp() override {
        // Skipping returns from this SetUp only. GoogleTest still runs TearDown, and a derived
        // SetUp has to ask IsSkipped() before it goes on.
        if (Xvfb::findXvfb() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
        undula::testing::keepGlDriverResident();
        server = std::make_unique<Xvfb>();
        ASSERT_TRUE(server->running()) << "Xvfb did not start";
        // A null name means the DISPLAY variable, so the server has to be up before this call.
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        // Position 0,0 and a zero border make screen coordinates equal to coordinates in this
        // window, which the pointer motions in click() depend on.
        top = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow(display, top);
        // The round trip makes sure the server knows the window before its id is handed to an
        // editor that may use another connection.
        XSync(display, False);
    }
    void TearDown() override {
        // Also reached after a skip or a failed SetUp, when display can be null and top still 0.
        if (display != nullptr) {
            if (top != 0) XDestroyWindow(display, top);
            XCloseDisplay(display);
        }
        // The server goes last: Xlib ends the whole process when a connection that is still open
        // loses its server.
        server.reset();
    }

    // The size and a pixel spread of a window's content: how many distinct colours it shows.
    std::size_t colours(Window w, int* width = nullptr, int* height = nullptr) {
        XWindowAttributes a{};
        // On failure the count is 0 and the caller's width and height keep their old values.
        if (XGetWindowAttributes(display, w, &a) == 0) return 0;
        if (width != nullptr) *width = a.width;
        if (height != nullptr) *height = a.height;
        // X refuses this request for a window that is unmapped or partly off the screen, so
        // callers idle until the window is up before they count.
        XImage* image = XGetImage(display, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (image == nullptr) return 0;
        std::set<unsigned long> seen;
        // Every third pixel in both directions is enough to tell a drawing from a blank area: a
        // 700 by 420 window gives 234 * 140 = 32760 samples instead of 294000.
        for (int y = 0; y < a.height; y += 3)
            for (int x = 0; x < a.width; x += 3)
                seen.insert(XGetPixel(image, x, y));
        XDestroyImage(image);
        // A window filled with one colour counts as 1, so the tests ask for more than 8 in the
        // panel and more than 4 in a menu.
        return seen.size();
    }

    std::vector<Window> children(Window w) {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        // Xlib allocates the list, so it is copied out and released here. Only direct children are
        // listed, not their descendants.
        if (XQueryTree(display, w, &root, &parent, &list, &n) != 0) {
            out.assign(list, list + n);
            XFree(list);
        }
        return out;
    }

    std::unique_ptr<Xvfb> server;
    Display* display = nullptr;
    Window top = 0;
};

// Owns one dlopen handle for its scope. Functions, descriptors and objects obtained through it
// point into the loaded binary, so they must not be used after this object is gone.
struct Library {
    void* handle = nullptr;
    // RTLD_NOW makes an unresolved symbol fail at load, where the test asserts, rather than at a
    // later call. RTLD_LOCAL keeps the symbols of one binary from resolving those of the other.
    explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle != nullptr) dlclose(handle);
    }
    template <typename T>
    T symbol(const char* name) const {
        // A failed load and a missing symbol both give null. T is taken on trust, so the caller
        // must name the exact function type.
        return handle != nullptr ? reinterpret_cast<T>(dlsym(handle, name)) : nullptr;
    }
};

TEST_F(XFixture, BundleEditorOpensDrawsFollowsPortsAndClosesWithItsWindowOpen) {
    // Declared before everything that uses them, so they are unloaded after the map and the host
    // are destroyed.
    Library plugin(UNDULA_LV2_MODULE_PATH);
    Library editor(UNDULA_LV2_UI_MODULE_PATH);
    ASSERT_NE(plugin.handle, nullptr) << dlerror();
    ASSERT_NE(editor.handle, nullptr) << dlerror();
    const auto lv2Descriptor = plugin.symbol<LV2_Descriptor_Function>("lv2_descriptor");
    const auto uiDescriptorFn = editor.symbol<LV2UI_DescriptorFunction>("lv2ui_descriptor");
    ASSERT_NE(lv2Descriptor, nullptr);
    ASSERT_NE(uiDescriptorFn, nullptr);
    const LV2_Descriptor* pd = lv2Descriptor(0);
    const LV2UI_Descriptor* ud = uiDescriptorFn(0);
    ASSERT_NE(pd, nullptr);
    ASSERT_NE(ud, nullptr);
    EXPECT_STREQ(ud->URI, kUiUri);
    // Hosts count the index up until they get null, so this pins the bundle to a single editor.
    EXPECT_EQ(uiDescriptorFn(1), nullptr);

    UridMap map;
    LV2_Handle instance = pd->instantiate(pd, 48000.0, UNDULA_LV2_BUNDLE_PATH, map.features());
    ASSERT_NE(instance, nullptr);
    UiHost host(map);
    // The LV2 parent feature carries the X window id itself in the pointer's bits; it is not an
    // address to follow.
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(top));

    // No instance: no editor, and nothing left behind in the parent.
    {
        UiHost::Options o;
        // Leaves out only the instance-access feature; parent, touch, resize and URID map are
        // still passed, so the refusal can be put down to the missing instance.
        o.instance = false;
        LV2UI_Widget widget = nullptr;
        EXPECT_EQ(ud->instantiate(ud, kPluginUri, UNDULA_LV2_BUNDLE_PATH, &UiHost::write, &host, &widget,
                                  host.features(parent, instance, o)),
                  nullptr);
        XSync(display, False);
        EXPECT_TRUE(children(top).empty());
    }

    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = ud->instantiate(ud, kPluginUri, UNDULA_LV2_BUNDLE_PATH, &UiHost::write, &host, &widget,
                                      host.features(parent, instance, {}));
    ASSERT_NE(ui, nullptr);
    XSync(display, False);
    const std::vector<Window> inside = children(top);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(widget), inside[0]) << "the widget is the editor's own window";
    // Instantiation reports its size once through ui:resize. The window's real size is compared
    // with this entry further down.
    ASSERT_EQ(host.sizes.size(), 1u);
    EXPECT_GT(host.sizes[0].first, 0);

    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(ud->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    // A non-zero result from idle() would mean the editor considers itself closed. The sleep lets
    // the server answer between rounds, so 30 rounds take at least 300 ms.
    auto spin = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            EXPECT_EQ(idle->idle(ui), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    spin(30);
    int width = 0;
    int height = 0;
    EXPECT_GT(colours(inside[0], &width, &height), 8u) << "the panel drew into the window";
    EXPECT_EQ(width, host.sizes[0].first);
    EXPECT_EQ(height, host.sizes[0].second);

    // The host resizes the window itself, as suil's GTK wrapper does: the editor follows.
    XResizeWindow(display, inside[0], 700, 420);
    XSync(display, False);
    // Nothing but idle() runs between the resize and the check, so the editor must pick up the new
    // size and redraw from there.
    spin(10);
    EXPECT_GT(colours(inside[0], &width, &height), 8u);
    EXPECT_EQ(width, 700);
    EXPECT_EQ(height, 420);

    // Port events from the host redraw what they change.
    const auto* plug = static_cast<Plugin*>(instance);
    // The instance made by the loaded module is read through this binary's Plugin type, which
    // works only while both are built from the same definition.
    for (const PortInfo& p : plug->ports()) {
        if (p.kind != PortKind::Parameter) continue;
        const float v = p.spec->max;
        // Format 0 is LV2's plain float protocol, which requires the size to be that of one float.
        ud->port_event(ui, p.index, sizeof(float), 0, &v);
    }
    spin(10);
    // An editor that wrote back what it was just told would set up a loop between host and editor.
    EXPECT_TRUE(host.writes.empty()) << "nothing is echoed back to the host";

    // Cleanup while the window is still open and mapped; the parent stays the host's.
    ud->cleanup(ui);
    XSync(display, False);
    EXPECT_TRUE(children(top).empty()) << "the editor's window went with it";
    // The instance goes after the editor, which was given direct access to it.
    pd->cleanup(instance);
}

TEST_F(XFixture, EditorOnTheRealWindowSendsItsEditsToTheWriteFunction) {
    UridMap map;
    testing::Instance instance(map);
    ASSERT_NE(instance.handle, nullptr);
    UiHost host(map);
    LV2UI_Widget widget = nullptr;
    auto ui = Ui::create(
        kPluginUri, &UiHost::write, &host, &widget,
        host.features(reinterpret_cast<void*>(static_cast<std::uintptr_t>(top)), instance.handle, {}),
        defaultUiPlatform());
    ASSERT_NE(ui, nullptr);
    ASSERT_NE(widget, nullptr);
    for (int i = 0; i < 20; ++i) {
        ui->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(ui->view()->framesDrawn(), 0u) << "frames drawn from idle alone";

    const PortInfo* depth = nullptr;
    // Takes the first parameter without a list of items and with a range wider than 1. Then min +
    // 1 lies strictly inside the range, so clamping cannot alter it and it differs from the max
    // sent later.
    for (const PortInfo& p : instance.plugin().ports())
        if (p.kind == PortKind::Parameter && p.spec->items.empty() && p.spec->max > p.spec->min + 1.0f) {
            depth = &p;
            break;
        }
    ASSERT_NE(depth, nullptr);
    ui->view()->writeParam(depth->spec->id, depth->spec->min + 1.0f);
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0].port, depth->index);
    EXPECT_FLOAT_EQ(host.writes[0].value, depth->spec->min + 1.0f);
    // One edit has to arrive as grab, write, release in that order, so a host can record it as a
    // single automation gesture.
    EXPECT_EQ(host.order, "gwr");

    const float shown = depth->spec->max;
    // The Ui object's own address serves as the LV2 handle for the descriptor's functions.
    uiDescriptor()->port_event(ui.get(), depth->index, sizeof(float), 0, &shown);
    EXPECT_FLOAT_EQ(ui->view()->panelValue(depth->spec->id), shown);
    ui.reset(); // window still open
}

// The menus and dialogs of the LV2 editor: our own popup windows on the editor's connection, driven by the
// same idle() calls as the editor, with what is chosen there reaching the host through the write function.
struct XMenusFixture : XFixture {
    // Declared first because the instance and the host are built on it and the host keeps a
    // reference to it.
    UridMap map;
    std::unique_ptr<testing::Instance> instance;
    std::unique_ptr<UiHost> host;
    std::unique_ptr<Ui> ui;
    Window editor = 0;

    void SetUp() override {
        XFixture::SetUp();
        // A skip or fatal failure in the base SetUp ends only that function, so it is tested here
        // before the display is used.
        if (IsSkipped() || HasFatalFailure()) return;
        instance = std::make_unique<testing::Instance>(map);
        ASSERT_NE(instance->handle, nullptr);
        host = std::make_unique<UiHost>(map);
        LV2UI_Widget widget = nullptr;
        ui = Ui::create(
            kPluginUri, &UiHost::write, host.get(), &widget,
            host->features(reinterpret_cast<void*>(static_cast<std::uintptr_t>(top)), instance->handle, {}),
            defaultUiPlatform());
        ASSERT_NE(ui, nullptr);
        ASSERT_NE(ui->menus(), nullptr) << "the editor has no menus";
        editor = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
        // Gives the editor time to draw its first frames, so the tests click on a finished panel.
        idleFor(0.3);
    }
    void TearDown() override {
        // The editor holds the host's address as its controller and has access to the instance, so
        // it is destroyed before both. The base then removes the parent window.
        ui.reset();
        host.reset();
        instance.reset();
        XFixture::TearDown();
    }

    void idleFor(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            // Tests may already have reset the editor; the wait then simply lets time pass.
            if (ui) ui->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Tests the condition before each idle() call and once more after the deadline, so a change
    // made by the very last round still counts.
    bool idleUntil(const std::function<bool()>& done, double seconds = 3.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            if (ui) ui->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    // Mapped override-redirect top-level windows: the editor's popups.
    std::vector<Window> popups() {
        std::vector<Window> out;
        for (Window w : children(DefaultRootWindow(display))) {
            XWindowAttributes a{};
            // The override-redirect test leaves out the fixture's own top-level window, which is
            // also a child of the root.
            if (XGetWindowAttributes(display, w, &a) != 0 && a.override_redirect && a.map_state == IsViewable)
                out.push_back(w);
        }
        return out;
    }
    // A click in the editor's own pixels (the test's top-level window sits at the screen's origin).
    void click(int x, int y, unsigned button) {
        // Screen -1 stands for the one the pointer is on. Motion, press and release are each
        // flushed and followed by idling, so the editor handles them as separate steps, as with a
        // real hand.
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XFlush(display);
        idleFor(0.06);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XFlush(display);
        idleFor(0.06);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XFlush(display);
        idleFor(0.06);
    }
    void key(KeySym symbol) {
        // XTest sends physical keys, so the symbol is first mapped to a key code of the server's
        // current layout.
        const KeyCode code = XKeysymToKeycode(display, symbol);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XFlush(display);
        idleFor(0.06);
    }
    const PortInfo* portNamed(const char* symbol) {
        // The result points into the instance's port list and lasts no longer than the instance;
        // an unknown symbol gives null.
        for (const PortInfo& p : instance->plugin().ports())
            if (p.symbol == symbol) return &p;
        return nullptr;
    }
};

TEST_F(XMenusFixture, ARightClickOnTheCurveOpensTheContextMenuAndItsChoiceReachesTheHost) {
    int width = 0, height = 0;
    ASSERT_GT(colours(editor, &width, &height), 8u);
    click(width * 3 / 10, height / 2, 3);
    ASSERT_TRUE(idleUntil([&] { return popups().size() == 1; })) << "no menu window opened";
    // The popup counts as soon as it is mapped, which can be before it has drawn, hence the extra
    // idling before its colours are counted.
    idleFor(0.1);
    EXPECT_GT(colours(popups().front()), 4u) << "the menu window is blank";
    // The first entry on an empty spot of the curve adds a point there: the curve turns custom.
    host->clear();
    // Down moves onto the first entry and Return accepts it.
    key(XK_Down);
    key(XK_Return);
    EXPECT_TRUE(idleUntil([&] { return popups().empty(); })) << "the menu stayed open after the choice";
    idleFor(0.1);
    const PortInfo* curve = portNamed("curve");
    ASSERT_NE(curve, nullptr);
    bool wroteCurve = false;
    // Looks for the expected write anywhere in the record, since the choice may change other ports
    // as well.
    for (const UiHost::Write& w : host->writes)
        wroteCurve = wroteCurve || (w.port == curve->index && w.value == 0.0f);
    EXPECT_TRUE(wroteCurve) << "the host did not hear the curve turn custom: " << host->order;
    EXPECT_EQ(std::count(host->order.begin(), host->order.end(), 'g'),
              std::count(host->order.begin(), host->order.end(), 'r'))
        << "every grab is released: " << host->order;
}

TEST_F(XMenusFixture, ClosingTheEditorWithAMenuOpenTakesTheMenuWithIt) {
    int width = 0, height = 0;
    // Called only for the window size that places the click.
    colours(editor, &width, &height);
    click(width * 3 / 10, height / 2, 3);
    ASSERT_TRUE(idleUntil([&] { return popups().size() == 1; })) << "no menu window opened";
    // No idle() follows, so the editor's destruction alone has to remove the open popup.
    ui.reset();
    XSync(display, False);
    EXPECT_TRUE(popups().empty()) << "a menu outlived its editor";
    EXPECT_TRUE(children(top).empty());
}

} // namespace
} // namespace quarnel::lv2::ui

#if UNDULA_TEST_FONTCONFIG
#include "support/fontconfig_release.h"
#endif
#endif // UNDULA_LV2_UI_X11
