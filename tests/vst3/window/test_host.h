#pragma once

// A small VST3 host for editor tests: the Linux run loop on one poll() (timers and file descriptors), a
// plug frame that offers it and follows the view's resize requests as a host does (its window first, then
// onSize), and the X11 side of the host: a connection of its own with a process-wide error handler that
// counts, and a top-level window that holds the editor.

#include "common/host_objects.h"
#include "support/poll_loop.h"
#include "vst3/sdk/interfaces.h"

#include <cstdint>
#include <map>
#include <vector>

namespace undula::testing {

// Linux::IRunLoop over PollLoop. A handler may register several timers; unregistering it drops them all.
class PollRunLoop final : public quarnel::tools::HostObject<quarnel::vst3::Linux::IRunLoop> {
public:
    using Token = PollLoop::Token;

    // [main thread]
    quarnel::vst3::tresult registerEventHandler(quarnel::vst3::Linux::IEventHandler* handler,
                                                int fd) override {
        if (handler == nullptr || fd < 0) return quarnel::vst3::kInvalidArgument;
        readers_.insert({handler, loop.addReader(fd, [handler, fd] { handler->onFDIsSet(fd); })});
        return quarnel::vst3::kResultOk;
    }
    // [main thread]
    quarnel::vst3::tresult unregisterEventHandler(quarnel::vst3::Linux::IEventHandler* handler) override {
        return drop(readers_, handler, [this](Token t) { loop.removeReader(t); });
    }
    // [main thread]
    quarnel::vst3::tresult registerTimer(quarnel::vst3::Linux::ITimerHandler* handler,
                                         quarnel::vst3::uint64 milliseconds) override {
        if (handler == nullptr || milliseconds == 0) return quarnel::vst3::kInvalidArgument;
        const auto period =
            static_cast<std::uint32_t>(std::min<quarnel::vst3::uint64>(milliseconds, 1u << 30));
        timers_.insert({handler, loop.addTimer(period, [handler] { handler->onTimer(); })});
        ++timersRegistered;
        return quarnel::vst3::kResultOk;
    }
    // [main thread]
    quarnel::vst3::tresult unregisterTimer(quarnel::vst3::Linux::ITimerHandler* handler) override {
        return drop(timers_, handler, [this](Token t) { loop.removeTimer(t); });
    }

    std::size_t handlers() const { return readers_.size() + timers_.size(); }

    PollLoop loop;
    int timersRegistered = 0;

private:
    template <class Key, class Remove>
    quarnel::vst3::tresult drop(std::multimap<Key, Token>& from, Key key, Remove remove) {
        auto [first, last] = from.equal_range(key);
        if (first == last) return quarnel::vst3::kInvalidArgument;
        for (auto it = first; it != last; ++it)
            remove(it->second);
        from.erase(first, last);
        return quarnel::vst3::kResultOk;
    }

    std::multimap<quarnel::vst3::Linux::IEventHandler*, Token> readers_;
    std::multimap<quarnel::vst3::Linux::ITimerHandler*, Token> timers_;
};

// The plug frame: offers the run loop and follows resize requests by calling `resizeWindow` (the host's
// window) and then the view's onSize, as Linux hosts do.
class TestPlugFrame final : public quarnel::vst3::IPlugFrame {
public:
    explicit TestPlugFrame(PollRunLoop& runLoop) : runLoop_(runLoop) {}

    // [any thread]
    quarnel::vst3::tresult queryInterface(const quarnel::vst3::TUID iid, void** obj) override {
        using namespace quarnel::vst3;
        if (obj == nullptr) return kInvalidArgument;
        if (FUnknown::iid.matches(iid) || IPlugFrame::iid.matches(iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        if (offerRunLoop && Linux::IRunLoop::iid.matches(iid)) {
            runLoop_.addRef();
            *obj = static_cast<Linux::IRunLoop*>(&runLoop_);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    quarnel::vst3::uint32 addRef() override { return 1; }  // [any thread] lives on the test's stack
    quarnel::vst3::uint32 release() override { return 1; } // [any thread]

    // [main thread]
    quarnel::vst3::tresult resizeView(quarnel::vst3::IPlugView* view,
                                      quarnel::vst3::ViewRect* size) override {
        if (view == nullptr || size == nullptr) return quarnel::vst3::kInvalidArgument;
        requests.push_back(*size);
        if (resizeWindow) resizeWindow(size->getWidth(), size->getHeight());
        quarnel::vst3::ViewRect given = *size;
        return view->onSize(&given);
    }

    bool offerRunLoop = true;
    std::function<void(int, int)> resizeWindow;
    std::vector<quarnel::vst3::ViewRect> requests;

private:
    PollRunLoop& runLoop_;
};

} // namespace undula::testing
