// The built bundle's editor in a real X window under a private Xvfb, driven by a small host of our own:
// the plug-in is loaded through its factory, the editor attached into the host's window, its clock run by
// the host's poll loop, and the mouse moved and clicked through XTest, as a user in a DAW would.

#include "common/host_objects.h"
#include "common/plugin_module.h"
#include "desktop/curve_plist.h"
#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "shaper/curve.h"
#include "support/picture_folder.h"
#include "support/resident_gl_driver.h"
#include "support/xvfb.h"
#include "vst3/window/test_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// X last: its macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace quarnel::tools {
namespace {

using namespace vst3;
using undula::testing::PollRunLoop;
using undula::testing::TestPlugFrame;
using undula::testing::Xvfb;

constexpr int kDefaultWidth = 554; // the editor's default size in points
constexpr int kDefaultHeight = 323;
constexpr int kLeft = 100; // where the host's window sits on the screen
constexpr int kTop = 80;

int errorsSeen = 0;
int countError(Display*, XErrorEvent*) {
    ++errorsSeen;
    return 0;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB, top row first

    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
    // How many pixels differ from the most common colour.
    std::size_t busyPixels() const {
        std::map<std::uint32_t, std::size_t> counts;
        for (std::uint32_t c : rgb)
            ++counts[c];
        std::size_t most = 0;
        for (const auto& [c, n] : counts)
            most = std::max(most, n);
        return rgb.size() - most;
    }
    std::size_t colours() const { return std::set<std::uint32_t>(rgb.begin(), rgb.end()).size(); }
    // For a look by eye when a test fails: build/tests/pictures/<name>.ppm.
    void save(const std::string& name) const {
        const std::string path = undula::testing::pictureFolder() + "/" + name + ".ppm";
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", width, height);
            for (std::uint32_t c : rgb) {
                const unsigned char px[3] = {static_cast<unsigned char>(c >> 16),
                                             static_cast<unsigned char>(c >> 8),
                                             static_cast<unsigned char>(c)};
                std::fwrite(px, 1, 3, f);
            }
            std::fclose(f);
        }
    }
};

class EditorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Xvfb::findXvfb() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
        undula::testing::keepGlDriverResident();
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
        frame.resizeWindow = [this](int w, int h) {
            if (parent == 0) return;
            XResizeWindow(display, top, static_cast<unsigned>(w), static_cast<unsigned>(h));
            XResizeWindow(display, parent, static_cast<unsigned>(w), static_cast<unsigned>(h));
            XSync(display, False);
        };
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
    }

    // Opens the editor as a Linux host does: the frame first, the size, the host's window of that size
    // (a socket inside a top-level, as Gtk gives), attached, then the size again.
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
        ASSERT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        const Window root = DefaultRootWindow(display);
        top = XCreateSimpleWindow(display, root, kLeft, kTop, static_cast<unsigned>(size.getWidth()),
                                  static_cast<unsigned>(size.getHeight()), 0, 0, 0x303030);
        parent = XCreateSimpleWindow(display, top, 0, 0, static_cast<unsigned>(size.getWidth()),
                                     static_cast<unsigned>(size.getHeight()), 0, 0, 0x303030);
        XMapWindow(display, parent);
        XMapWindow(display, top);
        XSync(display, False);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                                 kPlatformTypeX11EmbedWindowID),
                  kResultTrue);
        ASSERT_EQ(view->getSize(&size), kResultOk);
        sizeAfterAttach = size;
        frame.resizeWindow(size.getWidth(), size.getHeight());
        if (view->canResize() == kResultTrue) view->onSize(&size);
        ASSERT_TRUE(runUntil([&] { return editorWindow() != 0; }));
        runFor(0.4);
    }
    void closeEditor() {
        if (view == nullptr) return;
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
        EXPECT_EQ(runLoop.handlers(), 0u) << "the editor left timers or readers on the host's run loop";
        if (parent != 0) XDestroyWindow(display, top);
        XSync(display, False);
        top = parent = 0;
    }

    template <class Done>
    bool runUntil(Done done, double seconds = 5.0) {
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

    // The editor's own window: the one child of the host's window.
    Window editorWindow() {
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (parent != 0 && XQueryTree(display, parent, &rootReturn, &parentReturn, &children, &count) != 0 &&
            count == 1)
            found = children[0];
        if (children != nullptr) XFree(children);
        return found;
    }
    Picture picture() {
        Picture out;
        const Window w = editorWindow();
        XWindowAttributes attributes{};
        if (w == 0 || XGetWindowAttributes(display, w, &attributes) == 0) return out;
        XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) return out;
        out.width = attributes.width;
        out.height = attributes.height;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                out.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        XDestroyImage(image);
        return out;
    }

    // The pointer, in the editor's pixels.
    void moveTo(double x, double y) {
        XTestFakeMotionEvent(display, -1, kLeft + static_cast<int>(std::lround(x)),
                             kTop + static_cast<int>(std::lround(y)), CurrentTime);
        XSync(display, False);
        runFor(0.015);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(display, b, down ? True : False, CurrentTime);
        XSync(display, False);
        runFor(0.03);
    }
    void setResources(const char* text) {
        const Atom resourceManager = XInternAtom(display, "RESOURCE_MANAGER", False);
        XChangeProperty(display, DefaultRootWindow(display), resourceManager, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text)));
        XSync(display, False);
    }

    // Opens the dock as a user does, by bringing the pointer to the bottom of the editor, and leaves the
    // pointer resting over the curve.
    void showDock(double scale) {
        moveTo(kDefaultWidth * 0.5 * scale, (kDefaultHeight - 20) * scale);
        runFor(0.8);
        moveTo(kDefaultWidth * 0.3 * scale, kDefaultHeight * 0.5 * scale);
        runFor(0.3);
    }
    // A vertical drag from (x, y): up by `rise` pixels in steps, then down by `fall`, then release.
    void drag(double x, double y, int rise, int fall) {
        moveTo(x, y);
        button(1, true);
        for (int step = 1; step <= 6; ++step)
            moveTo(x, y - rise * step / 6.0);
        for (int step = 1; step <= 6; ++step)
            moveTo(x, y - rise + fall * step / 6.0);
        button(1, false);
        runFor(0.1);
    }
    // A knob in the dock band, searched from the right (menus and page buttons sit further left and
    // lower): the id whose gesture a small drag opened, 0 when none did.
    ParamID findKnob(double scale, double* knobX, double* knobY) {
        for (double y = kDefaultHeight * 0.74; y < kDefaultHeight * 0.84; y += 8)
            for (double x = kDefaultWidth * 0.72; x > kDefaultWidth * 0.25; x -= 10) {
                handler.edits.clear();
                drag(x * scale, y * scale, static_cast<int>(12 * scale), static_cast<int>(12 * scale));
                if (!handler.edits.empty() && handler.edits.front().kind == 'b') {
                    *knobX = x * scale;
                    *knobY = y * scale;
                    return handler.edits.front().id;
                }
            }
        return 0;
    }
    std::vector<ComponentHandler::Edit> editsOf(ParamID id) const {
        std::vector<ComponentHandler::Edit> out;
        for (const auto& e : handler.edits)
            if (e.id == id) out.push_back(e);
        return out;
    }
    // The saved curve and the "curve" parameter (id 8) of the component's state.
    struct SavedCurve {
        QNShaperCurve curve{};
        float shape = -1.0f;
    };
    SavedCurve savedCurve() {
        SavedCurve out;
        const std::vector<std::uint8_t> bytes = savedState();
        const auto dictionary = desktop::state::decode(bytes.data(), bytes.size());
        EXPECT_TRUE(dictionary);
        if (!dictionary) return out;
        EXPECT_TRUE(desktop::readCurveEntry(*dictionary, out.curve));
        auto effect = desktop::createEffect();
        for (const auto& [id, value] : desktop::state::read(*effect, &*dictionary).values)
            if (id == 8) out.shape = value;
        return out;
    }

    std::vector<std::uint8_t> savedState() {
        MemoryStream stream;
        EXPECT_EQ(instance->component->getState(&stream), kResultOk);
        return stream.bytes();
    }

    std::unique_ptr<Xvfb> server;
    Display* display = nullptr;
    XErrorHandler previousHandler = nullptr;
    // JUCE-like: the host context offers no run loop, only the view's frame does.
    HostApplication hostContext;
    PollRunLoop runLoop;
    TestPlugFrame frame{runLoop};
    ComponentHandler handler;
    std::unique_ptr<PluginModule> module;
    std::unique_ptr<PluginInstance> instance;
    IPlugView* view = nullptr;
    Window top = 0;
    Window parent = 0;
    ViewRect sizeAfterAttach{};
};

TEST_F(EditorWindowTest, DrawsTheEditorIntoTheHostsWindow) {
    openEditor();
    EXPECT_EQ(sizeAfterAttach.getWidth(), kDefaultWidth);
    EXPECT_EQ(sizeAfterAttach.getHeight(), kDefaultHeight);
    EXPECT_GT(runLoop.timersRegistered, 0) << "the editor's clock runs on the host's run loop";
    const Picture shown = picture();
    shown.save("editor-window");
    ASSERT_EQ(shown.width, kDefaultWidth);
    ASSERT_EQ(shown.height, kDefaultHeight);
    EXPECT_GT(shown.colours(), 50u);
    EXPECT_GT(shown.busyPixels(), shown.rgb.size() / 20);
}

// Averages 2 x 2 blocks of a picture drawn at twice the pixels, to compare with the one at 1.
double differenceFromHalf(const Picture& big, const Picture& small) {
    double sum = 0.0;
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int shift : {16, 8, 0}) {
                double mean = 0.0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        mean += (big.at(2 * x + dx, 2 * y + dy) >> shift) & 0xFF;
                sum += std::abs(mean / 4.0 - ((small.at(x, y) >> shift) & 0xFF));
            }
    return sum / (3.0 * small.width * small.height);
}

// The share of 2 x 2 blocks that are not one colour: zero for a picture merely blown up from half size.
double fineDetail(const Picture& big) {
    std::size_t mixed = 0;
    std::size_t blocks = 0;
    for (int y = 0; y + 1 < big.height; y += 2)
        for (int x = 0; x + 1 < big.width; x += 2) {
            const std::uint32_t c = big.at(x, y);
            mixed += (big.at(x + 1, y) != c || big.at(x, y + 1) != c || big.at(x + 1, y + 1) != c) ? 1 : 0;
            ++blocks;
        }
    return static_cast<double>(mixed) / static_cast<double>(blocks);
}

TEST_F(EditorWindowTest, AKnobDragIsOneGestureWhoseValuesFollowThePointer) {
    openEditor();
    showDock(1.0);
    double knobX = 0;
    double knobY = 0;
    const ParamID knob = findKnob(1.0, &knobX, &knobY);
    ASSERT_NE(knob, 0u) << "no knob in the dock answered a drag";

    handler.edits.clear();
    drag(knobX, knobY, 60, 40);
    const auto edits = editsOf(knob);
    ASSERT_GE(edits.size(), 4u);
    EXPECT_EQ(edits.front().kind, 'b');
    EXPECT_EQ(edits.back().kind, 'e');
    std::vector<double> values;
    for (std::size_t i = 1; i + 1 < edits.size(); ++i) {
        EXPECT_EQ(edits[i].kind, 'p') << i;
        values.push_back(edits[i].value);
    }
    // Up raises the value step by step, down lowers it again: the top is reached at the drag's top.
    ASSERT_GE(values.size(), 4u);
    const auto peak = std::max_element(values.begin(), values.end()) - values.begin();
    EXPECT_GT(values[peak], values.front());
    EXPECT_LT(values.back(), values[peak]);
    for (std::ptrdiff_t i = 1; i <= peak; ++i)
        EXPECT_GE(values[i], values[i - 1]) << "rising at " << i;
    for (std::size_t i = peak + 1; i < values.size(); ++i)
        EXPECT_LE(values[i], values[i - 1]) << "falling at " << i;
    for (double v : values) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
    }
}

TEST_F(EditorWindowTest, ADoubleClickOnTheCurveAddsAPointThatTheStateKeeps) {
    openEditor();
    const SavedCurve before = savedCurve();
    ASSERT_GE(before.shape, 1.0f) << "the editor opens on a factory shape";
    const int shownPoints = shaper::shapeCurve(static_cast<int>(before.shape)).count;
    showDock(1.0);
    handler.edits.clear();
    // An empty spot below the curve's rise, away from every point.
    moveTo(kDefaultWidth * 0.3, kDefaultHeight * 0.5);
    button(1, true);
    button(1, false);
    button(1, true);
    button(1, false);
    runFor(0.3);

    const SavedCurve after = savedCurve();
    EXPECT_EQ(after.curve.count, shownPoints + 1);
    EXPECT_EQ(after.shape, 0.0f) << "the curve parameter switched to \"Custom\"";
    const auto curveEdits = editsOf(8);
    ASSERT_FALSE(curveEdits.empty()) << "the host heard of the switch to the custom curve";
    EXPECT_EQ(curveEdits.front().kind, 'b');
    EXPECT_EQ(curveEdits.back().kind, 'e');
}

TEST_F(EditorWindowTest, AtScaleTwoTheEditorAsksForTwiceThePixelsAndDrawsFinerDetail) {
    openEditor();
    showDock(1.0);
    const Picture single = picture();
    closeEditor();

    struct Case {
        const char* what;
        float hostScale;
        const char* resources;
    };
    for (const Case& c : {Case{"the host's content scale", 2.0f, "Xft.dpi:\t96\n"},
                          Case{"Xft.dpi 192 with no host scale", 0.0f, "Xft.dpi:\t192\n"}}) {
        SCOPED_TRACE(c.what);
        setResources(c.resources);
        openEditor(c.hostScale);
        EXPECT_EQ(sizeAfterAttach.getWidth(), 2 * kDefaultWidth);
        EXPECT_EQ(sizeAfterAttach.getHeight(), 2 * kDefaultHeight);
        showDock(2.0);
        const Picture doubled = picture();
        doubled.save(c.hostScale > 0 ? "editor-window-host-scale-2" : "editor-window-xft-dpi-192");
        ASSERT_EQ(doubled.width, 2 * kDefaultWidth);
        ASSERT_EQ(doubled.height, 2 * kDefaultHeight);
        // The same picture as at scale 1, with edges and text drawn in the finer pixels.
        EXPECT_LT(differenceFromHalf(doubled, single), 8.0);
        EXPECT_GT(fineDetail(doubled), 0.02);
        closeEditor();
    }
}

// Needs the view to hand its pixel ratio to the window (NativeWindow::setPixelRatio) when the host's
// content scale differs from the desktop's; until then the pointer lands at twice its place.
TEST_F(EditorWindowTest, DISABLED_AtTheHostsScaleTwoTheDockKnobsFollowThePointer) {
    setResources("Xft.dpi:\t96\n");
    openEditor(2.0f);
    showDock(2.0);
    double knobX = 0;
    double knobY = 0;
    EXPECT_NE(findKnob(2.0, &knobX, &knobY), 0u);
}

TEST_F(EditorWindowTest, HostWindowDestroyedBeforeRemoved) {
    openEditor();
    XDestroyWindow(display, top);
    XSync(display, False);
    parent = 0;
    runFor(0.3);
    moveTo(100, 100);
    closeEditor();
}

TEST_F(EditorWindowTest, ComponentTerminatedWhileTheEditorIsOpen) {
    openEditor();
    instance->component->terminate();
    handler.edits.clear();
    showDock(1.0);
    drag(kDefaultWidth * 0.56, kDefaultHeight * 0.77, 40, 0);
    runFor(0.2);
    EXPECT_TRUE(handler.edits.empty()) << "a dead editor edits nothing";
    closeEditor();
}

TEST_F(EditorWindowTest, AHostWithoutAFrameGetsAPictureOnAttach) {
    view = instance->controller->createView(kViewTypeEditor);
    ASSERT_NE(view, nullptr);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    top = XCreateSimpleWindow(display, DefaultRootWindow(display), kLeft, kTop,
                              static_cast<unsigned>(size.getWidth()), static_cast<unsigned>(size.getHeight()),
                              0, 0, 0x303030);
    parent = XCreateSimpleWindow(display, top, 0, 0, static_cast<unsigned>(size.getWidth()),
                                 static_cast<unsigned>(size.getHeight()), 0, 0, 0x303030);
    XMapWindow(display, parent);
    XMapWindow(display, top);
    XSync(display, False);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                             kPlatformTypeX11EmbedWindowID),
              kResultTrue);
    XSync(display, False);
    const Picture shown = picture();
    EXPECT_GT(shown.colours(), 50u);
    EXPECT_EQ(runLoop.handlers(), 0u);
}

TEST_F(EditorWindowTest, OpenAndCloseTwoHundredTimes) {
    for (int i = 0; i < 200; ++i) {
        view = instance->controller->createView(kViewTypeEditor);
        ASSERT_NE(view, nullptr) << i;
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        if (top == 0) {
            top = XCreateSimpleWindow(display, DefaultRootWindow(display), kLeft, kTop, kDefaultWidth,
                                      kDefaultHeight, 0, 0, 0x303030);
            parent = XCreateSimpleWindow(display, top, 0, 0, kDefaultWidth, kDefaultHeight, 0, 0, 0x303030);
            XMapWindow(display, parent);
            XMapWindow(display, top);
            XSync(display, False);
        }
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)),
                                 kPlatformTypeX11EmbedWindowID),
                  kResultTrue)
            << i;
        runLoop.loop.runOnce(i % 10 == 0 ? 30 : 0);
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
        ASSERT_EQ(runLoop.handlers(), 0u) << i;
    }
    XSync(display, False);
    EXPECT_EQ(editorWindow(), 0u);
}

} // namespace
} // namespace quarnel::tools
