/*
 * Keeps timers and file-descriptor readers in maps keyed by token, and serves them when idle() is
 * called. Each phase first copies the tokens it will serve into a shared scratch list and looks
 * each one up again before calling it, so callbacks can change the maps freely.
 */
#include "lv2/ui/idle_run_loop.h"

#include "platform/clock/monotonic_clock.h"

#include <algorithm>

namespace quarnel::lv2::ui {

namespace {

// A callback's exception ends there: nothing escapes into the host's toolkit loop.
void call(const std::function<void()>& f) {
    try {
        f();
    } catch (...) {
    }
}

} // namespace

IdleRunLoop::IdleRunLoop(std::function<double()> clock) : clock_(std::move(clock)) {
    if (!clock_) clock_ = &platform::monotonicSeconds;
}

// Returns 0, which is never a valid token, for an empty callback. An interval of 0 ms is raised to
// 1 ms.
hostview::RunLoop::Token IdleRunLoop::addTimer(std::uint32_t milliseconds, std::function<void()> fire) {
    if (!fire) return 0;
    Timer timer;
    timer.interval = std::max<std::uint32_t>(1, milliseconds) / 1000.0;
    timer.due = clock_() + timer.interval;
    timer.fire = std::move(fire);
    const Token token = next_++;
    timers_.emplace(token, std::move(timer));
    return token;
}

void IdleRunLoop::removeTimer(Token token) {
    timers_.erase(token);
}

hostview::RunLoop::Token IdleRunLoop::addReader(int fd, std::function<void()> ready) {
    if (fd < 0 || !ready) return 0;
    const Token token = next_++;
    readers_.emplace(token, Reader{fd, std::move(ready)});
    return token;
}

void IdleRunLoop::removeReader(Token token) {
    readers_.erase(token);
}

void IdleRunLoop::idle() {
    if (!readers_.empty()) {
        polled_.clear();
        tokens_.clear();
        // The two lists run in parallel: entry i of the poll results belongs to token i, whatever
        // callbacks do to the map meanwhile.
        for (const auto& [token, reader] : readers_) {
            polled_.push_back({reader.fd, POLLIN, 0});
            tokens_.push_back(token);
        }
        // Never waits: the host's loop owns the thread.
        if (poll(polled_.data(), static_cast<nfds_t>(polled_.size()), 0) > 0) {
            for (std::size_t i = 0; i < polled_.size(); ++i) {
                if ((polled_[i].revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) == 0) continue;
                const auto found = readers_.find(tokens_[i]);
                if (found == readers_.end()) continue; // removed by an earlier callback of this round
                const std::function<void()> ready = found->second.ready; // may remove itself
                call(ready);
            }
        }
    }
    if (timers_.empty()) return;
    const double now = clock_();
    tokens_.clear();
    for (const auto& [token, timer] : timers_)
        if (timer.due <= now) tokens_.push_back(token);
    for (const Token token : tokens_) {
        const auto found = timers_.find(token);
        if (found == timers_.end()) continue;
        Timer& timer = found->second;
        // Rescheduled before the callback, which may erase this timer. With a 0.016 s interval due
        // at 1.000, a round at 1.010 sets 1.016 and keeps the rhythm; a round at 1.100 finds 1.016
        // already past and sets 1.116.
        timer.due += timer.interval;
        if (timer.due <= now) timer.due = now + timer.interval;
        const std::function<void()> fire = timer.fire; // may remove itself
        call(fire);
    }
}

} // namespace quarnel::lv2::ui
