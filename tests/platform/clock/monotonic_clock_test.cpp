#include "platform/clock/monotonic_clock.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace quarnel::platform {
namespace {

TEST(MonotonicClock, AdvancesWithRealTimeAndNeverGoesBack) {
    const double start = monotonicSeconds();
    EXPECT_GT(start, 0.0);
    double previous = start;
    for (int i = 0; i < 1000; ++i) {
        const double now = monotonicSeconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A sleep lasts at least as long as asked; the clock must be in seconds, not ticks or milliseconds.
    const double slept = monotonicSeconds() - start;
    EXPECT_GE(slept, 0.019);
    EXPECT_LT(slept, 5.0);
}

} // namespace
} // namespace quarnel::platform
