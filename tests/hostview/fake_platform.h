#pragma once

// A window system of the tests' own: a native window that draws into the recording NanoVG back end and
// whose visibility and scale the test sets, a run loop whose timers fire when the test says so, and a
// clock the test moves.

#include "hostview/dejavu_fonts.h"
#include "hostview/native_window.h"
#include "hostview/panel_view.h"
#include "platform/nanovg/record/recording_canvas.h"

#include <map>
#include <memory>
#include <vector>

namespace undula::testing {

struct FakeClock {
    double now = 1000.0;
    quarnel::hostview::ViewServices services(bool fonts = true) {
        quarnel::hostview::ViewServices s;
        s.mediaClock = [this] { return now; };
        if (fonts) s.loadFonts = [](NVGcontext* vg) { return quarnel::hostview::registerDejaVuFonts(vg); };
        return s;
    }
};

// What a fake window reports, kept apart from the window so a test can look after the window is gone.
struct FakeWindowState {
    bool visible = true;
    double systemScale = 1.0;
    int drawableWidth = 0;
    int drawableHeight = 0;
    int sizeChanges = 0;
    int begins = 0;
    int ends = 0;
    int contextsMade = 0;
    bool failContext = false;
    bool alive = false;
    int generation = 0;
    quarnel::hostview::WindowEvents* events = nullptr;
    std::unique_ptr<quarnel::platform::RecordingCanvas> canvas;
};

class FakeWindow final : public quarnel::hostview::NativeWindow {
public:
    FakeWindow(FakeWindowState& state, quarnel::hostview::WindowEvents& events)
        : state_(state), generation_(++state.generation) {
        state_.events = &events;
        state_.alive = true;
    }
    ~FakeWindow() override {
        if (state_.generation != generation_) return; // a newer window took over the state
        state_.alive = false;
        state_.events = nullptr;
    }

    bool visible() const override { return state_.visible; }
    double systemScale() const override { return state_.systemScale; }
    void setDrawableSize(int w, int h) override {
        state_.drawableWidth = w;
        state_.drawableHeight = h;
        ++state_.sizeChanges;
    }
    NVGcontext* beginDraw(bool* fresh) override {
        if (state_.failContext) return nullptr;
        if (fresh != nullptr) *fresh = !state_.canvas;
        if (!state_.canvas) {
            state_.canvas = std::make_unique<quarnel::platform::RecordingCanvas>();
            ++state_.contextsMade;
        }
        state_.canvas->clear();
        ++state_.begins;
        return state_.canvas->vg();
    }
    void endDraw() override { ++state_.ends; }
    void destroyContext() override { state_.canvas.reset(); }

private:
    FakeWindowState& state_;
    int generation_;
};

// Timers fire only through fire(); each fire() advances the clock by the shortest registered interval.
class FakeRunLoop final : public quarnel::hostview::RunLoop {
public:
    explicit FakeRunLoop(FakeClock* clock = nullptr) : clock_(clock) {}

    Token addTimer(std::uint32_t milliseconds, std::function<void()> fire) override {
        const Token token = next_++;
        timers_[token] = {milliseconds, std::move(fire)};
        return token;
    }
    void removeTimer(Token token) override { timers_.erase(token); }
    Token addReader(int fd, std::function<void()> ready) override {
        const Token token = next_++;
        readers_[token] = {static_cast<std::uint32_t>(fd), std::move(ready)};
        return token;
    }
    void removeReader(Token token) override { readers_.erase(token); }

    // One round: the clock moves by the shortest interval, then every timer present fires once.
    void fire() {
        if (timers_.empty()) return;
        if (clock_ != nullptr) clock_->now += interval() / 1000.0;
        std::vector<Token> due;
        for (const auto& entry : timers_)
            due.push_back(entry.first);
        for (Token token : due) {
            const auto found = timers_.find(token);
            if (found == timers_.end()) continue;
            const std::function<void()> fire = found->second.call; // may remove itself
            fire();
        }
    }
    void fire(int rounds) {
        for (int i = 0; i < rounds; ++i)
            fire();
    }
    std::size_t timerCount() const { return timers_.size(); }
    std::size_t readerCount() const { return readers_.size(); }
    // The shortest interval registered, 0 with none.
    std::uint32_t interval() const {
        std::uint32_t shortest = 0;
        for (const auto& entry : timers_)
            if (shortest == 0 || entry.second.interval < shortest) shortest = entry.second.interval;
        return shortest;
    }

private:
    struct Entry {
        std::uint32_t interval;
        std::function<void()> call;
    };
    FakeClock* clock_;
    std::map<Token, Entry> timers_;
    std::map<Token, Entry> readers_;
    Token next_ = 1;
};

} // namespace undula::testing
