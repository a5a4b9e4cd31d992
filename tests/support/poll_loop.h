#pragma once

// A host's event loop in miniature: timers and file descriptors on one poll(), run by the test on its own
// thread, the way a DAW's GUI thread runs its loop. Callbacks may add and remove registrations (their own
// included) while the loop runs.

#include "hostview/native_window.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <poll.h>
#include <vector>

namespace undula::testing {

class PollLoop final : public quarnel::hostview::RunLoop {
public:
    using Clock = std::chrono::steady_clock;

    Token addTimer(std::uint32_t milliseconds, std::function<void()> fire) override {
        const auto period = std::chrono::milliseconds(std::max<std::uint32_t>(1, milliseconds));
        timers_.push_back({next_, period, Clock::now() + period, std::move(fire)});
        return next_++;
    }
    void removeTimer(Token token) override {
        std::erase_if(timers_, [&](const Timer& t) { return t.token == token; });
    }
    Token addReader(int fd, std::function<void()> ready) override {
        if (fd < 0) return 0;
        readers_.push_back({next_, fd, std::move(ready)});
        return next_++;
    }
    void removeReader(Token token) override {
        std::erase_if(readers_, [&](const Reader& r) { return r.token == token; });
    }

    // One turn: waits for input or the next timer (at most maxWaitMs), then runs what is due.
    void runOnce(int maxWaitMs = 10) {
        const auto now = Clock::now();
        int wait = maxWaitMs;
        for (const Timer& t : timers_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t.due - now).count();
            wait = std::clamp(static_cast<int>(left), 0, wait);
        }
        std::vector<pollfd> fds;
        std::vector<Token> tokens;
        for (const Reader& r : readers_) {
            fds.push_back({r.fd, POLLIN, 0});
            tokens.push_back(r.token);
        }
        const int ready = poll(fds.data(), fds.size(), wait);
        for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            // Looked up again: an earlier callback may have removed it.
            auto it = std::find_if(readers_.begin(), readers_.end(),
                                   [&](const Reader& r) { return r.token == tokens[i]; });
            if (it != readers_.end()) {
                auto ready = it->ready;
                ready();
            }
        }
        const auto after = Clock::now();
        std::vector<Token> due;
        for (const Timer& t : timers_)
            if (t.due <= after) due.push_back(t.token);
        for (Token token : due) {
            auto it = std::find_if(timers_.begin(), timers_.end(),
                                   [&](const Timer& t) { return t.token == token; });
            if (it == timers_.end()) continue;
            it->due = after + it->period;
            auto fire = it->fire;
            fire();
        }
    }
    // Runs until `done` holds (true) or the time is up (false).
    template <class Done>
    bool runUntil(Done done, double seconds = 3.0) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (Clock::now() >= end) return false;
            runOnce();
        }
        return true;
    }
    void runFor(double seconds) {
        runUntil([] { return false; }, seconds);
    }

    std::size_t timerCount() const { return timers_.size(); }
    std::size_t readerCount() const { return readers_.size(); }

private:
    struct Timer {
        Token token;
        std::chrono::milliseconds period;
        Clock::time_point due;
        std::function<void()> fire;
    };
    struct Reader {
        Token token;
        int fd;
        std::function<void()> ready;
    };
    std::vector<Timer> timers_;
    std::vector<Reader> readers_;
    Token next_ = 1;
};

} // namespace undula::testing
