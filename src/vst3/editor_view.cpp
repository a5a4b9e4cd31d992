#include "vst3/editor_view.h"

#include "desktop/shaper_panel_link.h"
#include "editor/entry_points.h"
#include "hostview/dejavu_fonts.h"
#include "platform/clock/monotonic_clock.h"
#include "vst3/component.h"

#if UNDULA_SYSTEM_FONTS
#include "platform/fonts/editor_fonts.h"
#endif

#include <cmath>
#include <mutex>

namespace quarnel::plugins {

using namespace vst3;

// ---- view host ----

bool VST3ViewHost::alive() const {
    return owner_ != nullptr;
}

desktop::Effect* VST3ViewHost::effect() {
    return owner_ != nullptr ? &owner_->effect() : nullptr;
}

float VST3ViewHost::value(std::uint32_t id) {
    return owner_ != nullptr ? owner_->effect().value(id) : 0.0f;
}

void VST3ViewHost::beginEdit(std::uint32_t id) {
    if (owner_ != nullptr) owner_->beginEdit(id);
}

void VST3ViewHost::performEdit(std::uint32_t id, float plain) {
    if (owner_ == nullptr) return;
    // Ids without a spec, the bypass among them, are the host's alone.
    const desktop::ParamSpec* spec = owner_->effect().param(id);
    if (spec == nullptr) return;
    const double normalized = spec->toNormalized(plain);
    owner_->setParamNormalized(id, normalized);
    owner_->EditController::performEdit(id, normalized);
}

void VST3ViewHost::endEdit(std::uint32_t id) {
    if (owner_ != nullptr) owner_->endEdit(id);
}

void VST3ViewHost::presetEdit(std::uint32_t id, float plain) {
    if (owner_ == nullptr) return;
    owner_->beginEdit(id);
    if (const desktop::ParamSpec* spec = owner_->effect().param(id)) {
        const double normalized = spec->toNormalized(plain);
        owner_->setParamNormalized(id, normalized);
        owner_->EditController::performEdit(id, normalized);
    }
    owner_->endEdit(id);
}

void VST3ViewHost::selectFactoryPreset(int index) {
    if (owner_ == nullptr) return;
    desktop::Effect& effect = owner_->effect();
    if (index < 0 || static_cast<std::size_t>(index) >= effect.presets.size()) return;
    const desktop::ParamValues values = effect.presetValues(index);
    for (const auto& [id, value] : values)
        presetEdit(id, value);
    if (owner_ == nullptr) return;
    effect.setCurrentPreset({index, effect.presets[static_cast<std::size_t>(index)].name});
    // The preset's name is saved state that no parameter carries, and its values may be the current ones.
    stateEdited();
}

void VST3ViewHost::applyUserPreset(const desktop::ParamValues& values, const desktop::PresetInfo& info) {
    if (owner_ == nullptr) return;
    for (const auto& [id, value] : values)
        presetEdit(id, value);
    if (owner_ == nullptr) return;
    owner_->effect().setCurrentPreset(info);
    // Its name and custom curve are saved state that no parameter carries (the curve is read next).
    stateEdited();
}

void VST3ViewHost::stateEdited() {
    // Hosts mark the project changed on any parameter edit; for state without a parameter (the custom
    // curve) IComponentHandler2 is the only way to say so, and a host without it is not told.
    if (owner_ != nullptr) owner_->setDirty(true);
}

// ---- platform ----

namespace {

bool loadFonts(NVGcontext* vg) {
#if UNDULA_SYSTEM_FONTS
    if (platform::fonts::loadEditorFonts(vg)) return true;
#endif
    return hostview::registerDejaVuFonts(vg);
}

EditorPlatform& currentPlatform() {
    static EditorPlatform platform = defaultEditorPlatform();
    return platform;
}

} // namespace

EditorPlatform defaultEditorPlatform() {
    EditorPlatform platform;
    platform.supports = [](const char* type) {
        return type != nullptr && hostview::nativeWindowSupports(type);
    };
    platform.createWindow = [](void* parent, const char* type, hostview::RunLoop& loop,
                               hostview::WindowEvents& events) {
        return hostview::createNativeWindow(parent, type, loop, events);
    };
    platform.createPopups = [](hostview::NativeWindow& window) { return hostview::createPopupHost(window); };
    platform.services.mediaClock = &platform::monotonicSeconds;
    platform.services.loadFonts = &loadFonts;
    return platform;
}

const EditorPlatform& editorPlatform() {
    return currentPlatform();
}

void setEditorPlatform(EditorPlatform platform) {
    currentPlatform() = std::move(platform);
}

void installEditorPanel() {
    static std::once_flag once;
    std::call_once(once, [] { desktop::installShaperPanel(editor::shaperPanelEntryPoints()); });
}

// ---- run loop ----

// A timer or reader callback as the host sees it. Counted: the adapter holds one reference while it is
// registered, a callback in progress holds another, and a host may hold its own.
class VST3RunLoop::Handler final : public Linux::ITimerHandler, public Linux::IEventHandler {
public:
    explicit Handler(std::function<void()> fire) : fire_(std::move(fire)) {}

    tresult queryInterface(const TUID iid, void** obj) override {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (FUnknown::iid.matches(iid) || Linux::ITimerHandler::iid.matches(iid)) {
            *obj = static_cast<Linux::ITimerHandler*>(this);
        } else if (Linux::IEventHandler::iid.matches(iid)) {
            *obj = static_cast<Linux::IEventHandler*>(this);
        } else {
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32 addRef() override { return refs_.add(); }
    uint32 release() override {
        const uint32 left = refs_.drop();
        if (left == 0) delete this;
        return left;
    }
    void onTimer() override { run(); }
    void onFDIsSet(Linux::FileDescriptor) override { run(); }

    // [main thread] No call reaches the callback from now on.
    void retire() noexcept { dead_ = true; }

private:
    ~Handler() = default;

    void run() {
        if (dead_) return;
        addRef(); // a removal from inside the callback must not delete it under our feet
        try {
            fire_();
        } catch (...) {
            // Nothing escapes into the host's loop.
        }
        release();
    }

    std::function<void()> fire_;
    RefCount refs_;
    bool dead_ = false;
};

VST3RunLoop::VST3RunLoop(IPtr<Linux::IRunLoop> loop) : loop_(std::move(loop)) {}

VST3RunLoop::~VST3RunLoop() {
    while (!timers_.empty())
        removeTimer(timers_.begin()->first);
    while (!readers_.empty())
        removeReader(readers_.begin()->first);
    for (Handler* handler : retired_)
        static_cast<Linux::ITimerHandler*>(handler)->release();
}

void VST3RunLoop::retire(Handler* handler) {
    constexpr std::size_t kKeptRetired = 16;
    handler->retire();
    try {
        retired_.push_back(handler);
    } catch (...) {
        static_cast<Linux::ITimerHandler*>(handler)->release();
        return;
    }
    if (retired_.size() > kKeptRetired) {
        static_cast<Linux::ITimerHandler*>(retired_.front())->release();
        retired_.erase(retired_.begin());
    }
}

hostview::RunLoop::Token VST3RunLoop::addTimer(std::uint32_t milliseconds, std::function<void()> fire) {
    if (!loop_ || !fire) return 0;
    auto* handler = new (std::nothrow) Handler(std::move(fire));
    if (handler == nullptr) return 0;
    if (loop_->registerTimer(handler, std::max<std::uint32_t>(1, milliseconds)) != kResultOk) {
        static_cast<Linux::ITimerHandler*>(handler)->release();
        return 0;
    }
    const Token token = next_++;
    timers_[token] = handler;
    return token;
}

void VST3RunLoop::removeTimer(Token token) {
    const auto found = timers_.find(token);
    if (found == timers_.end()) return;
    Handler* handler = found->second;
    timers_.erase(found);
    loop_->unregisterTimer(handler);
    retire(handler);
}

hostview::RunLoop::Token VST3RunLoop::addReader(int fd, std::function<void()> ready) {
    if (!loop_ || !ready || fd < 0) return 0;
    auto* handler = new (std::nothrow) Handler(std::move(ready));
    if (handler == nullptr) return 0;
    if (loop_->registerEventHandler(handler, fd) != kResultOk) {
        static_cast<Linux::IEventHandler*>(handler)->release();
        return 0;
    }
    const Token token = next_++;
    readers_[token] = handler;
    return token;
}

void VST3RunLoop::removeReader(Token token) {
    const auto found = readers_.find(token);
    if (found == readers_.end()) return;
    Handler* handler = found->second;
    readers_.erase(found);
    loop_->unregisterEventHandler(handler);
    retire(handler);
}

// ---- plug view ----

namespace {

vst3::ViewRect defaultRect() {
    return {0, 0, QNPlugView::kDefaultWidth, QNPlugView::kDefaultHeight};
}

double finitePositiveOr(double value, double fallback) {
    return std::isfinite(value) && value > 0.0 ? value : fallback;
}

// The same size in points at another scale, in whole pixels, keeping the top left corner.
vst3::ViewRect rescaled(const vst3::ViewRect& rect, double from, double to) {
    vst3::ViewRect out = rect;
    out.right = rect.left + static_cast<int32>(std::lround(rect.getWidth() / from * to));
    out.bottom = rect.top + static_cast<int32>(std::lround(rect.getHeight() / from * to));
    return out;
}

} // namespace

QNPlugView::QNPlugView(QNVST3Effect* effect, std::shared_ptr<VST3ViewHost> host, EditorPlatform platform)
    : CPluginView(nullptr), effect_(effect), host_(std::move(host)), platform_(std::move(platform)) {
    rect = defaultRect();
}

QNPlugView::~QNPlugView() {
    dropView();
    host_.reset();
}

tresult QNPlugView::isPlatformTypeSupported(FIDString type) {
    if (type == nullptr || !platform_.supports) return kResultFalse;
    return platform_.supports(type) ? kResultTrue : kResultFalse;
}

tresult QNPlugView::attached(void* parent, FIDString type) {
    if (parent == nullptr || isPlatformTypeSupported(type) != kResultTrue || !platform_.createWindow)
        return kResultFalse;
    // A view left from an earlier attachment is replaced.
    dropView();
    try {
        // The frame's run loop first, else the one the host offered the component; else the view draws on
        // attach and resize only.
        IPtr<Linux::IRunLoop> loop = queryInterfaceAs<Linux::IRunLoop>(getFrame());
        if (!loop && host_ && host_->alive())
            loop = queryInterfaceAs<Linux::IRunLoop>(effect_->getHostContext());
        hostview::RunLoop* runLoop = &nullLoop_;
        if (loop) {
            hostLoop_ = std::make_unique<VST3RunLoop>(std::move(loop));
            runLoop = hostLoop_.get();
        }
        view_ = std::make_unique<hostview::PanelView>(host_, *runLoop, platform_.services);
        std::unique_ptr<hostview::NativeWindow> window =
            platform_.createWindow(parent, type, *runLoop, *view_);
        if (!window) {
            dropView();
            return kResultFalse;
        }
        // Without a scale from the host the desktop's decides; the host asks getSize after attaching.
        const double next =
            hostScaled_ ? static_cast<double>(contentScale) : finitePositiveOr(window->systemScale(), 1.0);
        if (next != scale_) {
            rect = rescaled(rect, scale_, next);
            scale_ = next;
        }
        applyGeometry();
        view_->setScaleListener([this] { rescale(); });
        view_->setWindow(std::move(window));
        // Popups hold the pointer and keyboard while open, so they need the host's loop to hear the
        // release: without one there are no menus.
        if (hostLoop_ && view_->window() != nullptr && platform_.createPopups)
            popupHost_ = platform_.createPopups(*view_->window());
        if (popupHost_) {
            presenter_ = std::make_unique<hostview::PopupPresenter>(*popupHost_);
            menus_ = hostview::MenuController::attach(*view_, host_, *presenter_);
        }
        platformType_ = type;
    } catch (...) {
        dropView();
        return kResultFalse;
    }
    return CPluginView::attached(parent, type);
}

tresult QNPlugView::setFrame(IPlugFrame* frame) {
    const tresult result = CPluginView::setFrame(frame);
    // Attached without a run loop (the host set its frame late): the editor starts again on the frame's
    // loop, in the same parent window, so it gets its clock and its window events.
    if (view_ && !hostLoop_ && isAttached() && queryInterfaceAs<Linux::IRunLoop>(frame)) {
        void* parent = getSystemWindow();
        const std::string type = platformType_;
        attached(parent, type.c_str());
    }
    return result;
}

tresult QNPlugView::removed() {
    dropView();
    return CPluginView::removed();
}

void QNPlugView::dropView() {
    // Closing the editor closes its menus and dialogs first: they live on the view's window.
    if (menus_) menus_->detach();
    menus_.reset();
    presenter_.reset();
    popupHost_.reset();
    if (view_) view_->detach();
    view_.reset();
    hostLoop_.reset();
}

tresult QNPlugView::onSize(vst3::ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    const tresult result = CPluginView::onSize(newSize);
    applyGeometry();
    return result;
}

tresult QNPlugView::canResize() {
    return kResultTrue;
}

tresult QNPlugView::checkSizeConstraint(vst3::ViewRect* r) {
    if (r == nullptr) return kInvalidArgument;
    const auto minWidth = static_cast<int32>(std::lround(kMinWidth * scale_));
    const auto minHeight = static_cast<int32>(std::lround(kMinHeight * scale_));
    if (r->getWidth() < minWidth) r->right = r->left + minWidth;
    if (r->getHeight() < minHeight) r->bottom = r->top + minHeight;
    return kResultTrue;
}

void QNPlugView::contentScaleChanged(float) {
    hostScaled_ = true;
    rescale();
}

void QNPlugView::applyGeometry() {
    if (view_)
        view_->setGeometry(rect.getWidth() / scale_, rect.getHeight() / scale_,
                           hostScaled_ ? static_cast<double>(contentScale) : 0.0);
}

void QNPlugView::rescale() {
    double next = 1.0;
    if (hostScaled_)
        next = contentScale;
    else if (view_ && view_->window())
        next = finitePositiveOr(view_->window()->systemScale(), 1.0);
    if (next == scale_) return;
    const vst3::ViewRect wanted = rescaled(rect, scale_, next);
    scale_ = next;
    if (isAttached()) {
        // The window keeps its pixels until the host answers with onSize; then the editor has its points
        // again at the new scale.
        applyGeometry();
        vst3::ViewRect request = wanted;
        if (IPlugFrame* frame = getFrame()) frame->resizeView(this, &request);
    } else {
        rect = wanted;
        applyGeometry();
    }
}

} // namespace quarnel::plugins
