/*
 * Connects one effect's panel to a host's window: a run-loop timer drives the frames, NanoVG draws
 * them, and parameter values travel both ways between panel and host. Each clock tick reads the
 * host's values, preset name and meters and calls renderFrame when something moved; with no change
 * for a while the clock slows down. Pointer events are gathered in input_ and reach the panel with
 * the next frame, whose drawing code answers through the callbacks with edits. The menu rectangles
 * that mouseDown tests come from the last drawn frame. Geometry, window and visibility changes
 * pass through updateDrawableSize and updateClock, which start or stop the timer.
 */
#include "hostview/panel_view.h"

#include "nanovg.h"
#include "panels/panel_api.h"
#include "panels/theme.h"
#include "platform/clock/monotonic_clock.h"

#include <algorithm>
#include <cmath>

namespace quarnel::hostview {

namespace {

// The panel's callbacks are plain function pointers, so the view travels as `user`; renderFrame
// sets it to `this` for the length of one drawPanel call.
float valueThunk(void* user, std::uint32_t id) {
    return static_cast<PanelView*>(user)->panelValue(id);
}

void setValueThunk(void* user, std::uint32_t id, float value, std::int32_t phase) {
    static_cast<PanelView*>(user)->panelSetValue(id, value, phase);
}

std::size_t copyTapThunk(void* user, std::int32_t tap, float* left, float* right, std::size_t max) {
    return static_cast<PanelView*>(user)->copyTap(tap, left, right, max);
}

// Exact comparison with no tolerance: even the smallest step of a parameter is a change and causes
// a redraw.
bool sameValue(float a, float b) {
    // A NaN on either side always counts as a change, so it is never kept silently.
    return !(std::isnan(a) || std::isnan(b)) && a == b;
}

// Stands in for zero, negative, infinite and NaN values alike, so a ratio taken from here can be
// multiplied or divided by without a further test.
double finitePositiveOr(double value, double fallback) {
    return std::isfinite(value) && value > 0.0 ? value : fallback;
}

double nonNegative(double value) {
    return std::isfinite(value) && value > 0.0 ? value : 0.0;
}

// Widens a side shorter than the minimum to the minimum about the same centre.
void widen(double& origin, double& side) {
    // A side of 0 at origin 100 with a minimum m becomes m long and starts at 100 - m/2, so a thin
    // anchor stays centred on what the panel drew.
    if (side >= PanelView::kMinAnchorSide) return;
    const double centre = origin + side * 0.5;
    side = PanelView::kMinAnchorSide;
    origin = centre - side * 0.5;
}

} // namespace

// `loop` is held by reference and is still called when the clock stops, so it must live until the
// view is detached or destroyed. A null or dead host is accepted: the view then has no panel, and
// hostAlive() stays false.
PanelView::PanelView(std::shared_ptr<desktop::ViewHost> host, RunLoop& loop, ViewServices services)
    : host_(std::move(host)), loop_(loop), services_(std::move(services)) {
    // -1 lies below the 0.5 threshold that the options are tested against, so an option that was
    // never read counts as off. The pointer likewise starts outside the panel, at (-1, -1), so
    // nothing looks hovered before the first event.
    viewOptions_.fill(-1.0f);
    input_.x = -1.0f;
    input_.y = -1.0f;
    if (!services_.mediaClock) services_.mediaClock = &platform::monotonicSeconds;
    // A loop that takes no timer leaves the view without a clock: it then draws on attach and resize.
    if (const RunLoop::Token probe = loop_.addTimer(1000, [] {}); probe != 0)
        loop_.removeTimer(probe);
    else
        noTimers_ = true;
    if (host_ && host_->alive()) {
        if (desktop::Effect* effect = host_->effect()) {
            // The effect that made the panel is remembered, because detach must hand the panel
            // back to that same effect.
            panel_ = effect->createPanel();
            if (panel_ != nullptr) panelEffect_ = effect;
        }
        // Fills the mirror before the first frame. This works even when createPanel gave null,
        // since readValues asks for a living host and an effect but not for a panel.
        readValues();
    }
}

PanelView::~PanelView() {
    detach();
}

// The order matters: the timer goes first so that no tick arrives halfway, the context goes while
// its window still exists, and the panel goes back to its effect before the host reference is
// dropped. A second call finds everything empty and does nothing, which is why the destructor can
// call it after an earlier detach.
void PanelView::detach() {
    stopClock();
    destroyContext();
    window_.reset();
    if (panel_ != nullptr && panelEffect_ != nullptr) panelEffect_->destroyPanel(panel_);
    panel_ = nullptr;
    panelEffect_ = nullptr;
    gestures_.clear();
    anchors_.clear();
    presetRect_ = {};
    host_.reset();
}

void PanelView::setWindow(std::unique_ptr<NativeWindow> window) {
    // The clock and the context belong to the old window, so both end before window_ is replaced.
    // `window` may be null; the clock then stays stopped.
    stopClock();
    destroyContext();
    window_ = std::move(window);
    // Zero differs from any real size, so updateDrawableSize sends the size to the new window even
    // when it is the same as the old window's.
    drawableWidth_ = 0;
    drawableHeight_ = 0;
    // A failed context creation blocks drawing until here; a new window gets a fresh try.
    vgFailed_ = false;
    warmup_ = kWarmupFrames;
    needsFrame_ = true;
    updateDrawableSize();
    updateClock();
    drawWithoutClock();
}

void PanelView::setSize(double widthPoints, double heightPoints) {
    setGeometry(widthPoints, heightPoints, contentScale_);
}

void PanelView::setContentScale(double scale) {
    setGeometry(width_, height_, scale);
}

// Size and scale are set together so that the surface is resized once. Negative or non-finite
// sides become 0, which hides the view; an unusable scale becomes 0, which means "not given" and
// lets pixelRatio() ask the window.
void PanelView::setGeometry(double widthPoints, double heightPoints, double scale) {
    width_ = nonNegative(widthPoints);
    height_ = nonNegative(heightPoints);
    contentScale_ = finitePositiveOr(scale, 0.0);
    updateDrawableSize();
    updateClock();
    drawWithoutClock();
}

// The host's scale wins, then the window's system scale, then 1. The result is finite and positive
// in each case.
double PanelView::pixelRatio() const {
    if (contentScale_ > 0.0) return contentScale_;
    if (window_) return finitePositiveOr(window_->systemScale(), 1.0);
    return 1.0;
}

double PanelView::now() const {
    return services_.mediaClock();
}

// Also demands a panel, so code behind this test may use host_, its effect and panel_ together.
bool PanelView::hostAlive() const {
    return host_ && host_->alive() && panel_ != nullptr;
}

// ---- the clock ----

bool PanelView::isVisibleOnScreen() const {
    return window_ && window_->visible() && hostAlive() && width_ > 0.0 && height_ > 0.0;
}

// Acts on the difference between visible and running_, so repeated calls cost nothing. It must be
// called after a change to anything isVisibleOnScreen() looks at, or the clock keeps its old
// state.
void PanelView::updateClock() {
    const bool visible = isVisibleOnScreen();
    if (visible && !running_)
        startClock();
    else if (!visible && running_)
        stopClock();
}

std::uint32_t PanelView::intervalFor(float rate) {
    // Written as a negated comparison so that NaN lands here too, along with zero and negative
    // rates: one tick per second.
    if (!(rate > 0.0f)) return 1000;
    // Rounded up: a rate is a most, so the idle cap of 30 never becomes 30.3 frames per second.
    return static_cast<std::uint32_t>(std::max(1.0, std::ceil(1000.0 / rate - 1e-9)));
}

void PanelView::startClock() {
    if (noTimers_) return;
    running_ = true;
    // The first ticks after a start draw even if nothing changed, because the view may have been
    // hidden while values moved.
    warmup_ = kWarmupFrames;
    needsFrame_ = true;
    timerInterval_ = intervalFor(effectiveRate());
    timer_ = loop_.addTimer(timerInterval_, [this] { clockTick(); });
    // A loop that refuses the timer leaves the clock stopped.
    if (timer_ == 0) running_ = false;
}

void PanelView::stopClock() {
    // Cleared before the timer is removed, so a tick that still gets through returns at once.
    running_ = false;
    if (timer_ != 0) loop_.removeTimer(timer_);
    timer_ = 0;
}

float PanelView::effectiveRate() const {
    return idleSlowed_ ? std::min(frameRate_, kIdleRateCap) : frameRate_;
}

// A timer's interval is fixed when it is added, so a new rate needs a new timer. The early return
// keeps the present timer when both rates round to the same number of milliseconds.
void PanelView::applyRate() {
    if (!running_ || timer_ == 0) return;
    const std::uint32_t interval = intervalFor(effectiveRate());
    if (interval == timerInterval_) return;
    loop_.removeTimer(timer_);
    timerInterval_ = interval;
    timer_ = loop_.addTimer(interval, [this] { clockTick(); });
    if (timer_ == 0) running_ = false;
}

void PanelView::setIdleSlowed(bool slowed) {
    // The count restarts even when the mode stays the same: each drawn frame or input event begins
    // a full idle period again.
    idleTicks_ = 0;
    if (slowed == idleSlowed_) return;
    idleSlowed_ = slowed;
    applyRate();
}

void PanelView::setFrameRate(float rate) {
    if (rate == frameRate_) return;
    frameRate_ = rate;
    applyRate();
}

// Input goes through here and not just through needsFrame_, so that a slowed clock returns to full
// speed for the reaction to it.
void PanelView::setNeedsFrame() {
    needsFrame_ = true;
    setIdleSlowed(false);
}

void PanelView::clockTick() {
    if (!running_) return;
    // A host that died stops the clock for good; the last frame stays.
    if (!hostAlive()) {
        // With a dead host isVisibleOnScreen() is false, so this call removes the timer.
        updateClock();
        return;
    }
    const double t = now();
    // A frame that took longer than the tick interval (software rendering, a slow machine) would leave the
    // host's main thread no time of its own: after such a frame the clock rests at least as long as the
    // frame took, so drawing never takes more than half of that thread.
    if (t - lastFrameEnd_ < lastFrameSeconds_) return;
    // At 60 frames per second a tick within 14.7 ms of the last accepted one is dropped; at 30 the
    // limit is 31.3 ms. lastTick_ moves only for accepted ticks, so a burst of early ones cannot
    // push the next frame back.
    const float rate = effectiveRate();
    // Host run loops fire timers late and in bursts; below 100 frames per second a tick that comes too
    // soon after the last one is dropped, with 2 ms of slack.
    if (rate < 100.0f && t - lastTick_ < 1.0 / rate - 0.002) return;
    lastTick_ = t;

    bool need = wantsFrames_ || needsFrame_;
    // Read into its own variable before any test of `need`, so the mirror and the view options are
    // refreshed even when a frame is already due. The next line depends on those fresh options.
    const bool changed = readValues();
    setFrameRate(viewOptions_[4] >= 0.5f ? kSlowRate : kFastRate);
    desktop::Effect* effect = host_->effect();
    desktop::PresetInfo preset = effect->currentPreset();
    if (preset.name != presetName_) {
        presetName_ = std::move(preset.name);
        need = true;
    } else {
        need = need || changed;
    }
    if (effect->pollMeters(meter_)) {
        lastAudio_ = t;
        need = true;
    }
    if (warmup_ > 0) {
        --warmup_;
        need = true;
    }
    // A finger or button held still sends no events, so the tick itself must ask for the frame in
    // which renderFrame reports the long press.
    if (effect->inputRules().longPress && pressTime_ > 0.0 && !longPressSent_ &&
        t - pressTime_ >= kLongPressSeconds)
        need = true;

    if (need || pinching_) {
        renderFrame();
        lastFrameEnd_ = now();
        const double took = lastFrameEnd_ - t;
        // Only a frame longer than its interval forces a rest. At 60 frames per second a 10 ms
        // frame stores 0 and the next tick draws as usual; a 50 ms frame makes ticks return until
        // 50 ms after its end.
        lastFrameSeconds_ = took > 1.0 / effectiveRate() ? took : 0.0;
        setIdleSlowed(false);
    } else {
        // The slow mode resets the count, so the call repeats every 60 idle ticks.
        if (idleTicks_++ >= kIdleThreshold - 1) setIdleSlowed(true);
    }
}

// The same steps as a tick, but without rate limits, warm-up or idle counting.
void PanelView::drawWithoutClock() {
    // Without a run loop nothing else would ever draw: attach and resize draw at once.
    if (!noTimers_ || !window_ || !hostAlive()) return;
    readValues();
    desktop::Effect* effect = host_->effect();
    presetName_ = effect->currentPreset().name;
    if (effect->pollMeters(meter_)) lastAudio_ = now();
    renderFrame();
}

// ---- window and surface ----

void PanelView::updateDrawableSize() {
    needsFrame_ = true;
    if (!window_) return;
    const double ratio = pixelRatio();
    lastRatio_ = ratio;
    // The window reports the pointer in pixels of its own; it turns them into points at the ratio we draw at.
    window_->setPixelRatio(ratio);
    // Rounded to the nearest pixel: 400.4 points at a ratio of 1.5 are 600.6, so 601 pixels.
    const long w = std::lround(width_ * ratio);
    const long h = std::lround(height_ * ratio);
    // A size of zero leaves the surface as it was; the view is then not visible and draws nothing.
    // An unchanged size is not sent again, and a changed one restarts the warm-up frames.
    if (w > 0 && h > 0 && (w != drawableWidth_ || h != drawableHeight_)) {
        drawableWidth_ = static_cast<int>(w);
        drawableHeight_ = static_cast<int>(h);
        window_->setDrawableSize(drawableWidth_, drawableHeight_);
        warmup_ = kWarmupFrames;
    }
}

void PanelView::windowStateChanged() {
    updateClock();
}

void PanelView::backingChanged() {
    // The listener hears first, so that a host that measures in pixels can keep the window's pixels by
    // giving the view fewer points before the surface follows.
    if (pixelRatio() != lastRatio_ && scaleListener_) scaleListener_();
    updateDrawableSize();
    updateClock();
}

// A non-null result means the context is current and the host's is set aside, so the caller must
// reach endDraw on every path. After null there is nothing to end.
NVGcontext* PanelView::ensureContext() {
    if (vgFailed_ || !window_) return nullptr;
    bool fresh = false;
    NVGcontext* vg = window_->beginDraw(&fresh);
    if (vg == nullptr) {
        // No frames until the view enters a window again, when creation is retried.
        vgFailed_ = true;
        vg_ = nullptr;
        return nullptr;
    }
    // Fonts live in the renderer, so they are loaded again whenever it is a new one.
    if (fresh || vg != vg_) {
        if (services_.loadFonts) services_.loadFonts(vg);
    }
    vg_ = vg;
    return vg;
}

void PanelView::destroyContext() {
    if (window_ && vg_ != nullptr) window_->destroyContext();
    vg_ = nullptr;
}

// ---- frames ----

void PanelView::renderFrame() {
    // A resize or edit from inside the panel's own drawing never starts a second frame on top of it.
    if (inFrame_) return;
    if (!(width_ > 0.0 && height_ > 0.0) || drawableWidth_ <= 0 || !hostAlive()) return;
    NVGcontext* vg = ensureContext();
    if (vg == nullptr) return;
    inFrame_ = true;
    // Cleared before the drawing, so a request made while the panel draws survives and leads to
    // another frame.
    needsFrame_ = false;
    desktop::Effect* effect = host_->effect();
    const double ratio = pixelRatio();
    const auto w = static_cast<float>(width_);
    const auto h = static_cast<float>(height_);
    // The panel draws in its own units, which are points divided by kViewScale. The nvgScale below
    // undoes the division, so the panel fills the view. Pointer positions are divided in the same
    // way, and rectangles that come back are multiplied.
    const auto unitW = static_cast<float>(width_ / kViewScale);
    const auto unitH = static_cast<float>(height_ / kViewScale);
    bool result = false;
    bool drew = false;
    try {
        nvgBeginFrame(vg, w, h, static_cast<float>(ratio));
        nvgScale(vg, static_cast<float>(kViewScale), static_cast<float>(kViewScale));

        float top[3] = {0, 0, 0};
        float bottom[3] = {0, 0, 0};
        QNPanelBackgroundColors(top, bottom);
        nvgBeginPath(vg);
        nvgRect(vg, 0, 0, unitW, unitH);
        nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, unitH, nvgRGBf(top[0], top[1], top[2]),
                                           nvgRGBf(bottom[0], bottom[1], bottom[2])));
        nvgFill(vg);

        QNPanelCallbacks callbacks{};
        callbacks.user = this;
        callbacks.value = &valueThunk;
        callbacks.setValue = &setValueThunk;
        callbacks.copyTap = effect->usesTap() ? &copyTapThunk : nullptr;
        callbacks.splitView = viewOptions_[0] >= 0.5f ? 1 : 0;
        std::copy(viewOptions_.begin(), viewOptions_.end(), callbacks.viewOptions);
        // Points into presetName_, so that string must not change until drawPanel has returned.
        callbacks.presetName = presetName_.c_str();
        callbacks.pixelScale = static_cast<float>(ratio * kViewScale);
        callbacks.beatSlots = effect->beatSlots.data();
        effect->willDraw(callbacks, meter_);

        const desktop::InputRules rules = effect->inputRules();
        const double t = now();
        // A copy, because the long press, the zoom and the pinch position hold for this one frame
        // and must not stay in input_.
        QNPanelInput input = input_;
        if (rules.longPress && input_.down != 0 && pressTime_ > 0.0 && !longPressSent_) {
            const double dx = input_.x - pressPoint_[0];
            const double dy = input_.y - pressPoint_[1];
            if (std::hypot(dx, dy) > kLongPressSlop) {
                // Time 0 means "no press being timed": once the pointer has strayed too far,
                // coming back does not revive the long press.
                pressTime_ = 0.0;
            } else if (t - pressTime_ >= kLongPressSeconds) {
                input.longPress = 1;
                longPressSent_ = true;
            }
        }
        if (input_.down == 0) pressTime_ = 0.0;
        if (rules.pinch) {
            // The zoom gathered since the last frame is handed over once and then reset, so
            // several pinch events between two frames add up and none counts twice.
            input.zoom = pinchScroll_;
            pinchScroll_ = 0.0f;
            if (pinching_) {
                input.x = static_cast<float>(pinchCentre_[0] / kViewScale);
                input.y = static_cast<float>(pinchCentre_[1] / kViewScale);
            }
        }

        result = effect->drawPanel(panel_, vg, unitW, unitH, &input, &callbacks, &meter_);
        // Runs after drawPanel because the panel's drawing is what may have caused the effect's
        // own edits.
        applyEffectEdits();
        drew = true;
    } catch (...) {
        // Nothing may escape into the host's run loop; the frame is ended so the host's context returns.
    }
    nvgEndFrame(vg);
    window_->endDraw();

    if (drew) {
        collectAnchors();
        // Meters and one-shot input flags are cleared only after a frame that completed; one that
        // threw leaves them for the next. A press and release between two frames therefore reach
        // the panel together, with `down` already 0.
        meter_ = QNPanelMeter{};
        input_.pressed = 0;
        input_.released = 0;
        input_.doubleClick = 0;
        // Decides whether the next tick draws without any other reason, from the panel's own
        // answer, the seconds since meters last arrived and whether the button is held.
        wantsFrames_ = effect->keepDrawing(result, now() - lastAudio_, input_.down != 0);
        ++framesDrawn_;
    }
    inFrame_ = false;
}

// Turns the menu places of the frame just drawn into points, so that mouseDown can compare them
// with event positions. Names and choices are copied, so the list does not depend on the panel's
// strings.
void PanelView::collectAnchors() {
    anchors_.clear();
    presetRect_ = {};
    if (panel_ == nullptr) return;
    try {
        const int count = QNPanelMenuAnchorCount(panel_);
        for (int i = 0; i < count; ++i) {
            float x = 0, y = 0, w = 0, h = 0;
            int selected = -1;
            int entries = 0;
            const char* name = QNPanelMenuAnchorInfo(panel_, i, &x, &y, &w, &h, &selected, &entries);
            if (name == nullptr) continue;
            Anchor anchor;
            anchor.name = name;
            anchor.rect = {x * kViewScale, y * kViewScale, w * kViewScale, h * kViewScale};
            widen(anchor.rect.x, anchor.rect.width);
            widen(anchor.rect.y, anchor.rect.height);
            anchor.selected = selected;
            for (int e = 0; e < entries; ++e) {
                const char* text = QNPanelMenuAnchorItem(panel_, i, e);
                anchor.choices.emplace_back(text != nullptr ? text : "");
            }
            anchors_.push_back(std::move(anchor));
        }
        float x = 0, y = 0, w = 0, h = 0;
        if (QNPanelPresetRect(panel_, &x, &y, &w, &h) != 0)
            presetRect_ = {x * kViewScale, y * kViewScale, w * kViewScale, h * kViewScale};
    } catch (...) {
        anchors_.clear(); // out of memory: no menus this frame rather than half a list
    }
}

// ---- the value bridge ----

bool PanelView::readValues() {
    if (!host_ || !host_->alive()) return false;
    desktop::Effect* effect = host_->effect();
    if (effect == nullptr) return false;
    bool changed = false;
    // Ids from kMirroredIds upwards are not mirrored and never report a change here. View options
    // are copied whether or not they changed.
    for (const desktop::ParamSpec& spec : effect->params) {
        const float v = host_->value(spec.id);
        if (spec.id < kMirroredIds && !sameValue(v, values_[spec.id])) {
            values_[spec.id] = v;
            changed = true;
        }
        if (spec.view && spec.id >= kFirstViewOption && spec.id < kFirstViewOption + kViewOptionCount)
            viewOptions_[spec.id - kFirstViewOption] = v;
    }
    return changed;
}

// The effect may answer for an id itself; otherwise the mirror does. Once the host is gone, the
// last mirrored value still serves, and ids beyond the mirror give 0.
float PanelView::panelValue(std::uint32_t id) {
    if (hostAlive()) {
        float v = 0.0f;
        if (host_->effect()->panelValue(id, v)) return v;
    }
    return id < kMirroredIds ? values_[id] : 0.0f;
}

void PanelView::panelSetValue(std::uint32_t id, float value, std::int32_t phase) {
    if (!hostAlive()) return;
    desktop::Effect* effect = host_->effect();
    desktop::ParamValues edits;
    // An effect may claim an id as an action, which turns into edits of other parameters. Each
    // edit is a complete gesture of its own, and the mirror is read again afterwards so the panel
    // sees the results.
    if (effect->panelAction(id, phase, edits)) {
        for (const auto& [editId, editValue] : edits) {
            if (!hostAlive()) return;
            host_->beginEdit(editId);
            host_->performEdit(editId, editValue);
            host_->endEdit(editId);
        }
        readValues();
        return;
    }
    const desktop::ParamSpec* spec = effect->param(id);
    if (spec == nullptr) return;
    // A value that is not a number becomes the minimum instead of reaching the host.
    const float v = std::isnan(value) ? spec->min : std::clamp(value, spec->min, spec->max);
    // Stored before the host hears of it, so a control drawn later in the same frame already shows
    // the new value.
    if (id < kMirroredIds) values_[id] = v;
    const bool open = gestures_.count(id) != 0;
    // Phase 0 starts a drag, 2 ends it, and others are steps between. Phases 0, 1, 2 give the host
    // begin and perform, perform, then perform and end. gestures_ holds the ids with an open
    // begin: a second 0 does not begin again, and a 2 or a step without a start gets its own
    // begin, so begins and ends stay paired.
    if (phase == 0) {
        if (!open) {
            host_->beginEdit(id);
            gestures_.insert(id);
        }
        host_->performEdit(id, v);
    } else if (phase == 2) {
        if (!open) host_->beginEdit(id);
        host_->performEdit(id, v);
        host_->endEdit(id);
        gestures_.erase(id);
    } else if (open) {
        host_->performEdit(id, v);
    } else {
        host_->beginEdit(id);
        host_->performEdit(id, v);
        host_->endEdit(id);
    }
}

std::size_t PanelView::copyTap(std::int32_t channel, float* left, float* right, std::size_t max) {
    if (!hostAlive()) return 0;
    return host_->effect()->copyTap(channel, left, right, max);
}

void PanelView::applyEffectEdits() {
    if (!hostAlive()) return;
    desktop::ParamValues edits;
    host_->effect()->takeEdits(edits);
    for (const auto& [id, value] : edits)
        writeParam(id, value);
    // Tells the host about edited state that is not a parameter; takeStateEdited is asked after
    // the parameter edits have been passed on.
    if (hostAlive() && host_->effect()->takeStateEdited()) host_->stateEdited();
}

// One whole gesture for a value that comes from the effect, passed on without clamping. View
// options are updated here too, so the next frame uses them without waiting for readValues.
void PanelView::writeParam(std::uint32_t id, float value) {
    if (!hostAlive()) return;
    host_->beginEdit(id);
    host_->performEdit(id, value);
    host_->endEdit(id);
    if (id < kMirroredIds) values_[id] = value;
    if (id >= kFirstViewOption && id < kFirstViewOption + kViewOptionCount)
        viewOptions_[id - kFirstViewOption] = value;
}

// ---- input ----

void PanelView::updatePointer(double x, double y) {
    input_.x = static_cast<float>(x / kViewScale);
    input_.y = static_cast<float>(y / kViewScale);
    setNeedsFrame();
}

void PanelView::mouseDown(double x, double y) {
    const double t = now();
    // The preset area is tested first, then the menu anchors, then the panel. A press that opens a
    // menu returns before `down` is set, so the panel does not see it, and the matching mouseUp
    // finds `down` at 0 and reports no release.
    if (presetRect_.contains(x, y)) {
        if (menuHooks_.presetMenu) menuHooks_.presetMenu(presetRect_);
        return;
    }
    for (const Anchor& anchor : anchors_) {
        if (anchor.rect.contains(x, y)) {
            if (menuHooks_.anchorMenu) {
                const Anchor chosen = anchor; // the hook may redraw, which rebuilds the list
                menuHooks_.anchorMenu(chosen);
            }
            return;
        }
    }
    updatePointer(x, y);
    input_.down = 1;
    input_.pressed = 1;
    const double tolerance = hostAlive() ? host_->effect()->inputRules().tolerance : 12.0f;
    // No earlier press (time 0) can never pair with this one.
    const bool isDouble = lastPressTime_ > 0.0 && t - lastPressTime_ < kDoubleClickSeconds &&
                          std::fabs(x - lastPressPoint_[0]) < tolerance &&
                          std::fabs(y - lastPressPoint_[1]) < tolerance;
    pressTime_ = t;
    // Kept in the panel's units, like input_, for the long-press distance; lastPressPoint_ below
    // is in points, like the double-click tolerance it is compared with.
    pressPoint_[0] = input_.x;
    pressPoint_[1] = input_.y;
    longPressSent_ = false;
    input_.doubleClick = isDouble ? 1 : 0;
    // A third quick click starts a new pair.
    lastPressTime_ = isDouble ? 0.0 : t;
    lastPressPoint_[0] = x;
    lastPressPoint_[1] = y;
}

void PanelView::mouseUp(double x, double y) {
    updatePointer(x, y);
    if (input_.down != 0) {
        input_.down = 0;
        input_.released = 1;
    }
}

void PanelView::pointer(const PointerEvent& event) {
    if (!std::isfinite(event.x) || !std::isfinite(event.y)) return;
    switch (event.kind) {
    case PointerEvent::Kind::move:
    case PointerEvent::Kind::enter:
        updatePointer(event.x, event.y);
        break;
    // The last position and a held button stay as they are, so a drag that leaves the window goes
    // on until its release.
    case PointerEvent::Kind::leave:
        break;
    case PointerEvent::Kind::press:
        if (event.button == 1) {
            mouseDown(event.x, event.y);
        } else if (event.button == 3) {
            if (hostAlive() && menuHooks_.contextMenu) menuHooks_.contextMenu(event.x, event.y);
        }
        break;
    case PointerEvent::Kind::release:
        if (event.button == 1) mouseUp(event.x, event.y);
        break;
    }
}

bool PanelView::magnify(double magnification, bool ending, double x, double y) {
    if (!hostAlive() || !host_->effect()->inputRules().pinch) return false;
    pinching_ = !ending;
    pinchCentre_[0] = x;
    pinchCentre_[1] = y;
    // The factor is kept at 0.01 or more because the logarithm of zero or a negative number is
    // unusable; a non-finite value counts as no change.
    const double factor = std::isfinite(magnification) ? std::max(0.01, 1.0 + magnification) : 1.0;
    // Logarithms make successive factors add up: +0.1 gives about 1.59, and a following -0.0909,
    // the factor 1/1.1, takes the same amount away again.
    pinchScroll_ += static_cast<float>(std::log(factor) / 0.06);
    setNeedsFrame();
    return true;
}

} // namespace quarnel::hostview
