#pragma once

// The host view's run loop for an LV2 UI: the host calls the UI's idle() from its own toolkit loop (at
// least 30 times a second), and each call is one round of this loop. Readers are polled without waiting,
// then every timer that is due fires once; a timer that fell behind skips the ticks it missed rather than
// firing in a burst.

#include "hostview/native_window.h"

#include <functional>
#include <map>
#include <poll.h>
#include <vector>

namespace quarnel::lv2::ui {

class IdleRunLoop final : public hostview::RunLoop {
public:
    // [main thread] `clock` in monotonic seconds; the system's monotonic clock when empty.
    explicit IdleRunLoop(std::function<double()> clock = {});
    IdleRunLoop(const IdleRunLoop&) = delete;
    IdleRunLoop& operator=(const IdleRunLoop&) = delete;

    Token addTimer(std::uint32_t milliseconds, std::function<void()> fire) override; // [main thread]
    void removeTimer(Token token) override;                                          // [main thread]
    Token addReader(int fd, std::function<void()> ready) override;                   // [main thread]
    void removeReader(Token token) override;                                         // [main thread]

    // [main thread] One round: readers with input (or an error or hang-up), then the timers that are due.
    // Callbacks may add and remove timers and readers; one removed is not called again, one added waits
    // for the next round.
    void idle();

    std::size_t timerCount() const { return timers_.size(); }   // [main thread]
    std::size_t readerCount() const { return readers_.size(); } // [main thread]

private:
    struct Timer {
        double interval = 0.0; // seconds
        double due = 0.0;
        std::function<void()> fire;
    };
    struct Reader {
        int fd = -1;
        std::function<void()> ready;
    };

    std::function<double()> clock_;
    std::map<Token, Timer> timers_;
    std::map<Token, Reader> readers_;
    Token next_ = 1;
    // Reused by every round.
    std::vector<pollfd> polled_;
    std::vector<Token> tokens_;
};

} // namespace quarnel::lv2::ui
