// The built bundle's editor in a real X window under a private Xvfb, driven by a small host of our own:
// the plug-in is loaded through its factory, the editor attached into the host's window, its clock run by
// the host's poll loop, and the mouse moved and clicked through XTest, as a user in a DAW would.

#include "common/host_objects.h"
#include "desktop/curve_plist.h"
#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "shaper/curve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

// Last: it brings in Xlib, whose macros (None, Bool, Status) clash with names in the headers above.
#include "vst3/window/test_host.h"

namespace quarnel::tools {
namespace {

using namespace vst3;
using undula::testing::EditorHostTest;
using undula::testing::Picture;

class EditorWindowTest : public EditorHostTest {
protected:
    void SetUp() override {
        EditorHostTest::SetUp();
        frame.resizeWindow = [this](int w, int h) { resizeHostWindow(w, h); };
    }

    // Opens the editor as a Linux host does: the frame first, the size, the host's window of that size
    // (a socket inside a top-level, as Gtk gives), attached, then the size again.
    void openEditor(float hostScale = 0.0f) {
        ASSERT_NO_FATAL_FAILURE(createEditor(hostScale));
        ASSERT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        openHostWindow(size.getWidth(), size.getHeight());
        ASSERT_EQ(attach(), kResultTrue);
        ASSERT_EQ(view->getSize(&size), kResultOk);
        sizeAfterAttach = size;
        frame.resizeWindow(size.getWidth(), size.getHeight());
        if (view->canResize() == kResultTrue) view->onSize(&size);
        ASSERT_TRUE(runUntil([&] { return editorWindow() != 0; }));
        runFor(0.4);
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

// The host's content scale differs from the desktop's here: the pointer must still land where it is drawn.
TEST_F(EditorWindowTest, AtTheHostsScaleTwoTheDockKnobsFollowThePointer) {
    setResources("Xft.dpi:\t96\n");
    openEditor(2.0f);
    showDock(2.0);
    double knobX = 0;
    double knobY = 0;
    EXPECT_NE(findKnob(2.0, &knobX, &knobY), 0u);
}

TEST_F(EditorWindowTest, TheEditorFollowsTheHostsResizeOnlyInOnSize) {
    openEditor();
    ASSERT_EQ(view->canResize(), kResultTrue);
    // The host grows its window first; ours stays as it is until onSize.
    frame.resizeWindow(800, 500);
    runFor(0.2);
    EXPECT_EQ(picture().width, kDefaultWidth);
    ViewRect larger{0, 0, 800, 500};
    ASSERT_EQ(view->checkSizeConstraint(&larger), kResultTrue);
    ASSERT_EQ(view->onSize(&larger), kResultOk);
    runFor(0.5);
    const Picture shown = picture();
    ASSERT_EQ(shown.width, 800);
    ASSERT_EQ(shown.height, 500);
    // Drawn over the whole new size: the bottom right corner holds the editor, not the host's grey.
    std::size_t hostGrey = 0;
    for (int y = 400; y < 500; ++y)
        for (int x = 700; x < 800; ++x)
            hostGrey += shown.at(x, y) == 0x303030u ? 1 : 0;
    EXPECT_LT(hostGrey, 100u);
    EXPECT_GT(shown.colours(), 50u);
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
    openHostWindow(size.getWidth(), size.getHeight());
    ASSERT_EQ(attach(), kResultTrue);
    // Drawn inside attached(); the server may take a moment to show what our connection sent.
    Picture shown;
    for (int i = 0; i < 100 && shown.colours() <= 50; ++i) {
        XSync(display, False);
        usleep(20000);
        shown = picture();
    }
    EXPECT_GT(shown.colours(), 50u);
    EXPECT_EQ(runLoop.handlers(), 0u);
}

TEST_F(EditorWindowTest, OpenAndCloseTwoHundredTimes) {
    for (int i = 0; i < 200; ++i) {
        view = instance->controller->createView(kViewTypeEditor);
        ASSERT_NE(view, nullptr) << i;
        ASSERT_EQ(view->setFrame(&frame), kResultOk);
        if (top == 0) openHostWindow(kDefaultWidth, kDefaultHeight);
        ASSERT_EQ(attach(), kResultTrue) << i;
        runLoop.loop.runOnce(i % 10 == 0 ? 30 : 0);
        releaseView();
        ASSERT_EQ(runLoop.handlers(), 0u) << i;
    }
    XSync(display, False);
    EXPECT_EQ(editorWindow(), 0u);
}

} // namespace
} // namespace quarnel::tools
