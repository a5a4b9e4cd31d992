#pragma once

// A small VST3 host for editor tests: the Linux run loop on one poll() (timers and file descriptors), a
// plug frame that offers it and follows the view's resize requests as a host does (its window first, then
// onSize), and the X11 side of the host: a private Xvfb, a connection of its own with a process-wide error
// handler that counts, the host's window that holds the editor, the user's pointer and keys through XTest
// and the pictures the server shows. Include it last: it brings in Xlib, whose macros clash with names in
// other headers.

#include "common/host_objects.h"
#include "common/plugin_module.h"
#include "support/poll_loop.h"
#include "support/xvfb.h"
#include "vst3/sdk/interfaces.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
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

// What the server shows of a window.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb; // 0xRRGGBB, top row first

    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
    // How many pixels differ from the most common colour (0: blank).
    std::size_t busyPixels() const;
    std::size_t colours() const;
    // For a look by eye when a test fails: build/tests/pictures/<name>.ppm.
    void save(const std::string& name) const;
};

} // namespace undula::testing

// X last: its macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace undula::testing {

// The host around one instance of the built bundle: SetUp starts a private Xvfb, opens the host's own
// connection, loads the bundle through its factory and creates the instance with a component handler that
// records edits; TearDown closes the editor and checks that no X error reached the host. Each test opens
// the editor its own way from the steps below. All of it runs on the test's thread, the host's main thread.
class EditorHostTest : public ::testing::Test {
protected:
    static constexpr int kDefaultWidth = 554; // the editor's default size in points
    static constexpr int kDefaultHeight = 323;
    static constexpr int kLeft = 100; // where the host's window sits on the screen
    static constexpr int kTop = 80;

    void SetUp() override;
    void TearDown() override;

    // Creates the editor's view, gives it the host's content scale when there is one (> 0) and the frame.
    void createEditor(float hostScale);
    // The host's window of w x h at (kLeft, kTop), mapped: `top`, and the window the editor goes into,
    // `parent` (a socket inside the top-level, as Gtk gives, or the top-level itself).
    void openHostWindow(int w, int h);
    void resizeHostWindow(int w, int h);
    // Attaches the view into `parent`.
    quarnel::vst3::tresult attach();
    // The host's side of closing the view, without a look at what it left.
    void releaseView();
    // Closes the editor as a host does and checks that it left nothing on the run loop; then the host's
    // window goes.
    void closeEditor();

    template <class Done>
    bool runUntil(Done done) {
        return runUntil(done, waitLimit);
    }
    template <class Done>
    bool runUntil(Done done, double seconds) {
        return runLoop.loop.runUntil(
            [&] {
                XSync(display, False);
                return done();
            },
            seconds);
    }
    void runFor(double seconds);

    // The editor's own window: the one child of the host's window.
    Window editorWindow();
    Picture grab(Window w);
    Picture picture() { return grab(editorWindow()); }
    void setResources(const char* text);

    // The user's hand through XTest; the pointer in the editor's pixels. After each event the host's loop
    // runs for a moment (`pointerRest` after a move, `rest` after a button) so the editor can answer.
    void moveTo(double x, double y);
    void button(unsigned b, bool down, double rest = 0.06);
    void click(unsigned b); // a quick press and release
    void key(KeySym sym);
    void type(const std::string& text);

    // How a test file drives its host; its fixture's constructor may change them.
    bool socketInTopLevel = true; // false: the editor goes straight into the top-level
    // After each pointer move: long enough for a frame even on a loaded machine, where one
    // software-rendered frame and the clock's rest after it can take a tenth of a second.
    double pointerRest = 0.04;
    double waitLimit = 5.0; // runUntil's limit when a test names none

    std::unique_ptr<Xvfb> server;
    Display* display = nullptr;
    XErrorHandler previousHandler = nullptr;
    // JUCE-like: the host context offers no run loop, only the view's frame does.
    quarnel::tools::HostApplication hostContext;
    PollRunLoop runLoop;
    TestPlugFrame frame{runLoop};
    quarnel::tools::ComponentHandler handler;
    std::unique_ptr<quarnel::tools::PluginModule> module;
    std::unique_ptr<quarnel::tools::PluginInstance> instance;
    quarnel::vst3::IPlugView* view = nullptr;
    Window top = 0;
    Window parent = 0;
};

} // namespace undula::testing
