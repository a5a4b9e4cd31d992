// Which monitor a menu or dialog opens on: the one under its point, the smallest where monitors nest,
// the nearest when the point lies beside them all, the whole screen when none are known.

#include "platform/x11/x11_monitors.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace quarnel::platform::x11 {
namespace {

using hostview::ScreenRect;

bool same(const ScreenRect& a, const ScreenRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(X11Monitors, ThePointsMonitorIsChosen) {
    // A 1920 x 1080 monitor beside a smaller 1280 x 1024 one, and a third that mirrors part of the first.
    const ScreenRect whole{0, 0, 3200, 1080};
    const ScreenRect big{0, 0, 1920, 1080};
    const ScreenRect small{1920, 0, 1280, 1024};
    const ScreenRect mirror{0, 0, 1024, 768};
    const std::vector<ScreenRect> monitors{big, small, mirror};
    struct Case {
        const char* what;
        float x, y;
        ScreenRect expected;
    } cases[] = {
        {"on the big monitor", 1500, 900, big},
        {"on the small one", 2000, 100, small},
        {"the first pixel of the small one", 1920, 500, small},
        {"the last pixel of the big one", 1919.5f, 500, big},
        {"inside the mirror: the smaller", 500, 500, mirror},
        {"below the small monitor, where none shows", 2500, 1060, small},
        {"off the screen to the left", -50, 900, big},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same(monitorAt(monitors, c.x, c.y, whole), c.expected)) << c.what;
    EXPECT_TRUE(same(monitorAt({}, 10, 10, whole), whole)) << "no monitors known";
}

TEST(X11Monitors, AServersMonitorsAreAskedThroughRandR) {
    EXPECT_TRUE(screenMonitors(nullptr, 0).empty());
    using undula::testing::Xvfb;
    if (Xvfb::findXvfb() == nullptr) GTEST_SKIP() << "Xvfb is not installed";
    Xvfb server("1280x1024x24");
    ASSERT_TRUE(server.running());
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Xvfb shows its one screen on one monitor of its size.
    const std::vector<ScreenRect> monitors = screenMonitors(c, root);
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(same(monitors[0], {0, 0, 1280, 1024}));
    EXPECT_EQ(xcb_connection_has_error(c), 0);
    xcb_disconnect(c);
}

} // namespace
} // namespace quarnel::platform::x11
