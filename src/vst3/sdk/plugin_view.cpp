/*
 * Supplies default behaviour for an editor view: reference counting, interface queries, and
 * storage of the parent window, size, frame and content scale. Attaching, removing and scaling
 * update the stored state first and then call a hook, so the hook sees the new state. Input, focus
 * and resize requests are declined by default.
 */
#include "vst3/sdk/plugin_view.h"

#include <cmath>

namespace quarnel::vst3 {

CPluginView::CPluginView(const ViewRect* initial) {
    if (initial != nullptr) rect = *initial;
}

CPluginView::~CPluginView() = default;

tresult CPluginView::queryInterface(const TUID iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    *obj = nullptr;
    if (offerInterface<IPlugView>(this, iid, obj)) return kResultOk;
    // FUnknown is answered through the IPlugView base, so every such query on one view yields the
    // same pointer.
    if (FUnknown::iid.matches(iid)) {
        IPlugView* self = this;
        self->addRef();
        *obj = self;
        return kResultOk;
    }
    if (offerInterface<IPlugViewContentScaleSupport>(this, iid, obj)) return kResultOk;
    return kNoInterface;
}

uint32 CPluginView::addRef() {
    return refCount_.add();
}

uint32 CPluginView::release() {
    const uint32 left = refCount_.drop();
    if (left == 0) delete this;
    return left;
}

// No platform type is accepted here; a concrete view has to answer for the ones it supports.
tresult CPluginView::isPlatformTypeSupported(FIDString) {
    return kNotImplemented;
}

tresult CPluginView::attached(void* parent, FIDString) {
    if (parent == nullptr) return kInvalidArgument;
    systemWindow = parent;
    // The hook can already read systemWindow.
    attachedToParent();
    return kResultOk;
}

tresult CPluginView::removed() {
    systemWindow = nullptr;
    // systemWindow is null by now, so the hook cannot use it to reach the old parent.
    removedFromParent();
    return kResultOk;
}

tresult CPluginView::onWheel(float) {
    return kResultFalse;
}
tresult CPluginView::onKeyDown(char16, int16, int16) {
    return kResultFalse;
}
tresult CPluginView::onKeyUp(char16, int16, int16) {
    return kResultFalse;
}

tresult CPluginView::getSize(ViewRect* size) {
    if (size == nullptr) return kInvalidArgument;
    *size = rect;
    return kResultTrue;
}

tresult CPluginView::onSize(ViewRect* newSize) {
    if (newSize == nullptr) return kInvalidArgument;
    // Later getSize calls report this rectangle; no constraint is applied to it.
    rect = *newSize;
    return kResultTrue;
}

tresult CPluginView::onFocus(TBool) {
    return kResultFalse;
}

tresult CPluginView::setFrame(IPlugFrame* frame) {
    plugFrame = frame;
    return kResultTrue;
}

tresult CPluginView::canResize() {
    return kResultFalse;
}

tresult CPluginView::checkSizeConstraint(ViewRect*) {
    return kResultFalse;
}

tresult CPluginView::setContentScaleFactor(ScaleFactor factor) {
    // Zero, negative, infinite and NaN factors are refused before anything changes, so the
    // previous scale stays and the hook is not called.
    if (!std::isfinite(factor) || factor <= 0.0f) return kInvalidArgument;
    contentScale = factor;
    contentScaleChanged(factor);
    return kResultTrue;
}

} // namespace quarnel::vst3
