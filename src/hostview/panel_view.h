#pragma once

// The portable host view: the editor's panel inside one native window, driven by a frame clock on the
// host's run loop. Each tick mirrors the parameter values, polls the meters and draws a frame only when
// something changed; without changes the clock slows to 30 frames per second after 60 idle ticks, and it
// stops while the window cannot be seen. The value bridge turns the panel's value changes into host edit
// gestures; pointer events become the panel's input record (double clicks, long presses).
//
// Units: the view's size in points; the panel draws in view units of 0.77 points; the drawing surface is
// points x pixel ratio, in whole pixels.

#include "desktop/view_host.h"
#include "hostview/native_window.h"
#include "panels/records/panel_records.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quarnel::hostview {

// What the view takes from the platform besides its window: the media clock and the font loader.
struct ViewServices {
    // Monotonic seconds.
    std::function<double()> mediaClock;
    // Registers "sans" and "sans-bold" in a fresh renderer context; true when both are there.
    std::function<bool(NVGcontext*)> loadFonts;
};

// A run loop that registers nothing, for hosts that offer none: the view then draws on attach and resize.
class NullRunLoop final : public RunLoop {
public:
    Token addTimer(std::uint32_t, std::function<void()>) override { return 0; } // [main thread]
    void removeTimer(Token) override {}                                         // [main thread]
    Token addReader(int, std::function<void()>) override { return 0; }          // [main thread]
    void removeReader(Token) override {}                                        // [main thread]
};

// A rectangle in points (y down); empty when a side is not positive.
struct ViewRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    bool empty() const { return !(width > 0.0 && height > 0.0); }
    bool contains(double px, double py) const {
        return !empty() && px >= x && px < x + width && py >= y && py < y + height;
    }
};

class PanelView final : public WindowEvents {
public:
    // The host's copy of one menu anchor of the last frame.
    struct Anchor {
        std::string name;
        ViewRect rect; // points, at least 33.88 x 33.88
        std::int32_t selected = -1;
        std::vector<std::string> choices;
    };

    // Where the menus attach: a right click, a click on an anchor, a click on the preset selector. Each
    // runs on the main thread from inside a pointer event; unset hooks do nothing.
    struct MenuHooks {
        std::function<void(double x, double y)> contextMenu; // position in points
        std::function<void(const Anchor& anchor)> anchorMenu;
        std::function<void(const ViewRect& rect)> presetMenu;
    };

    static constexpr double kViewScale = 0.77;         // points per view unit
    static constexpr double kMinAnchorSide = 33.88;    // points (44 view units)
    static constexpr float kFastRate = 120.0f;         // frames per second
    static constexpr float kSlowRate = 60.0f;          // while view option 904 is on
    static constexpr float kIdleRateCap = 30.0f;       // after the idle threshold
    static constexpr std::int32_t kIdleThreshold = 60; // ticks without a frame
    static constexpr std::int32_t kWarmupFrames = 60;
    static constexpr double kLongPressSeconds = 0.5;
    static constexpr float kLongPressSlop = 10.0f; // view units
    static constexpr double kDoubleClickSeconds = 0.35;
    static constexpr unsigned kMirroredIds = 4096;
    static constexpr unsigned kFirstViewOption = 900;
    static constexpr int kViewOptionCount = 13;

    // [main thread] The view of `host`'s effect; its clock runs on `loop`, which outlives the view. With a
    // live host the panel is made and the values are read at once.
    PanelView(std::shared_ptr<desktop::ViewHost> host, RunLoop& loop, ViewServices services);
    // [main thread] As detach, except that the host reference goes with the object.
    ~PanelView();
    PanelView(const PanelView&) = delete;
    PanelView& operator=(const PanelView&) = delete;

    // [main thread] The view enters a window (made with this view as its events): warm-up, surface, clock.
    // Null drops the window.
    void setWindow(std::unique_ptr<NativeWindow> window);
    // [main thread] Stops the clock, drops the window and its context, lets the effect destroy the panel
    // and releases the host. The view stays inert afterwards.
    void detach();

    // [main thread] The view's size in points; the surface follows.
    void setSize(double widthPoints, double heightPoints);
    // [main thread] The host's pixels per point; 0 (or anything not finite and positive) gives the choice
    // back to the window's system scale.
    void setContentScale(double scale);
    // [main thread] Size and content scale in one step, so the surface changes at most once.
    void setGeometry(double widthPoints, double heightPoints, double scale);
    // [main thread] The host's content scale when set, else the window's system scale, else 1.
    double pixelRatio() const;
    // [main thread] The surface size last given to the window, in pixels; 0 x 0 before.
    int drawableWidth() const { return drawableWidth_; }
    int drawableHeight() const { return drawableHeight_; }
    double width() const { return width_; }   // [main thread] points
    double height() const { return height_; } // [main thread] points

    // [main thread] Called when the window's scale changed pixelRatio(), before the surface follows.
    void setScaleListener(std::function<void()> listener) { scaleListener_ = std::move(listener); }
    // [main thread]
    void setMenuHooks(MenuHooks hooks) { menuHooks_ = std::move(hooks); }

    // --- the clock ---

    // [main thread] Window shown, not covered, of positive size, and a live host with a panel.
    bool isVisibleOnScreen() const;
    // [main thread] Starts or stops the clock to match isVisibleOnScreen().
    void updateClock();
    // [main thread] One tick of the frame clock (the run-loop timer calls it).
    void clockTick();
    // [main thread] A frame is owed; leaves the idle mode.
    void setNeedsFrame();
    // [main thread] The chosen rate, capped while idle.
    float effectiveRate() const;
    // [main thread] Milliseconds between timer ticks at a rate, rounded up.
    static std::uint32_t intervalFor(float rate);
    // [main thread]
    bool running() const { return running_; }
    bool idleSlowed() const { return idleSlowed_; }
    float frameRate() const { return frameRate_; }
    std::int32_t warmup() const { return warmup_; }
    std::int32_t idleTicks() const { return idleTicks_; }
    // [main thread] Whether the clock has a timer on the run loop (false for a loop that offers none).
    bool hasTimer() const { return timer_ != 0; }
    // [main thread] Frames drawn so far.
    std::uint64_t framesDrawn() const { return framesDrawn_; }

    // --- frames and the value bridge ---

    // [main thread] Draws one frame of the panel (nothing without a host, panel, context or size).
    void renderFrame();
    // [main thread] Refreshes the value mirror; true when a value changed.
    bool readValues();
    // [main thread] The panel asks for a value.
    float panelValue(std::uint32_t id);
    // [main thread] The panel changes a value: phase 0 begins a gesture, 1 moves, 2 ends.
    void panelSetValue(std::uint32_t id, float value, std::int32_t phase);
    // [main thread] The panel copies a display tap.
    std::size_t copyTap(std::int32_t channel, float* left, float* right, std::size_t max);
    // [main thread] One complete host edit of a plain value.
    void writeParam(std::uint32_t id, float value);
    // [main thread] Sends the edits the effect queued to the host.
    void applyEffectEdits();
    // [main thread] The host is set and alive, and a panel exists.
    bool hostAlive() const;

    // --- input ---

    // [main thread] A pinch step (platforms that have one): magnification as the system reports it.
    // False when the effect does not take pinches.
    bool magnify(double magnification, bool ending, double x, double y);

    // WindowEvents
    void pointer(const PointerEvent& event) override;
    void windowStateChanged() override;
    void backingChanged() override;

    // --- state, for the menus and for tests ---

    const std::vector<Anchor>& anchors() const { return anchors_; }       // [main thread]
    const ViewRect& presetRect() const { return presetRect_; }            // [main thread]
    const QNPanelInput& input() const { return input_; }                  // [main thread]
    const std::set<std::uint32_t>& gestures() const { return gestures_; } // [main thread]
    bool wantsFrames() const { return wantsFrames_; }                     // [main thread]
    bool needsFrame() const { return needsFrame_; }                       // [main thread]
    bool longPressSent() const { return longPressSent_; }                 // [main thread]
    double pressTime() const { return pressTime_; }                       // [main thread]
    void* panel() const { return panel_; }                                // [main thread]
    float viewOption(int slot) const { return viewOptions_[static_cast<std::size_t>(slot)]; }
    NativeWindow* window() const { return window_.get(); } // [main thread]

private:
    void startClock();
    void stopClock();
    void applyRate();
    void setIdleSlowed(bool slowed);
    void setFrameRate(float rate);
    void updateDrawableSize();
    NVGcontext* ensureContext();
    void destroyContext();
    void drawWithoutClock();
    double now() const;
    void updatePointer(double x, double y);
    void mouseDown(double x, double y);
    void mouseUp(double x, double y);
    void collectAnchors();

    std::shared_ptr<desktop::ViewHost> host_;
    RunLoop& loop_;
    ViewServices services_;
    void* panel_ = nullptr;
    // The effect that made the panel; it outlives the view (the editor view keeps its component), so the
    // panel is given back even after the host died.
    desktop::Effect* panelEffect_ = nullptr;
    std::unique_ptr<NativeWindow> window_;
    NVGcontext* vg_ = nullptr;
    bool vgFailed_ = false;
    RunLoop::Token timer_ = 0;
    std::uint32_t timerInterval_ = 0;
    float frameRate_ = kFastRate;
    std::int32_t idleTicks_ = 0;
    bool idleSlowed_ = false;
    double lastTick_ = 0.0;
    bool running_ = false;
    bool needsFrame_ = true;
    std::int32_t warmup_ = kWarmupFrames;
    bool wantsFrames_ = true;
    double lastAudio_ = 0.0;
    std::array<float, kMirroredIds> values_{};
    std::array<float, kViewOptionCount> viewOptions_{};
    std::string presetName_;
    QNPanelMeter meter_{};
    QNPanelInput input_{};
    double lastPressTime_ = 0.0;
    double pressTime_ = 0.0;
    double pressPoint_[2] = {0.0, 0.0};
    bool longPressSent_ = false;
    float pinchScroll_ = 0.0f;
    bool pinching_ = false;
    double pinchCentre_[2] = {0.0, 0.0};
    double lastPressPoint_[2] = {0.0, 0.0};
    std::set<std::uint32_t> gestures_;
    std::vector<Anchor> anchors_;
    ViewRect presetRect_;

    double width_ = 0.0;
    double height_ = 0.0;
    double contentScale_ = 0.0;
    double lastRatio_ = 0.0;
    int drawableWidth_ = 0;
    int drawableHeight_ = 0;
    std::uint64_t framesDrawn_ = 0;
    bool inFrame_ = false;
    bool noTimers_ = false; // the loop takes no timer: draw on attach and resize instead
    std::function<void()> scaleListener_;
    MenuHooks menuHooks_;
};

} // namespace quarnel::hostview
