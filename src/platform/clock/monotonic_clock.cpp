#include "platform/clock/monotonic_clock.h"

#include <time.h>

namespace quarnel::platform {

double monotonicSeconds() noexcept {
    timespec now{};
    // CLOCK_MONOTONIC cannot fail with a valid pointer; should it ever, 0 reads as "no time yet".
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        return 0.0;
    }
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace quarnel::platform
