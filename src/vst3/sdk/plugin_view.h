// The plug view base: keeps the host's rectangle, parent window and frame, and the content scale. A
// plug-in's view overrides the platform check, the attach/remove pair and the size handling.
#pragma once

#include "vst3/sdk/ref.h"
#include "vst3/sdk/view.h"

namespace quarnel::vst3 {

class CPluginView : public IPlugView, public IPlugViewContentScaleSupport {
public:
    // [main thread] A null rectangle starts at 0 x 0.
    explicit CPluginView(const ViewRect* rect = nullptr);
    virtual ~CPluginView(); // [main thread] through the last release()

    CPluginView(const CPluginView&) = delete;
    CPluginView& operator=(const CPluginView&) = delete;

    // FUnknown: IPlugView, IPlugViewContentScaleSupport and FUnknown.
    tresult queryInterface(const TUID iid, void** obj) override; // [any thread]
    uint32 addRef() override;                                    // [any thread]
    uint32 release() override;                                   // [any thread]

    // IPlugView defaults: no platform supported, input not handled, fixed size.
    tresult isPlatformTypeSupported(FIDString type) override; // [main thread] kNotImplemented
    // [main thread] Keeps the parent and calls attachedToParent(); kInvalidArgument without a parent.
    tresult attached(void* parent, FIDString type) override;
    tresult removed() override;                                             // [main thread]
    tresult onWheel(float distance) override;                               // [main thread]
    tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) override; // [main thread]
    tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;   // [main thread]
    tresult getSize(ViewRect* size) override;                               // [main thread]
    tresult onSize(ViewRect* newSize) override;                             // [main thread] stores it
    tresult onFocus(TBool state) override;                                  // [main thread]
    tresult setFrame(IPlugFrame* frame) override;                           // [main thread]
    tresult canResize() override;                                           // [main thread]
    tresult checkSizeConstraint(ViewRect* rect) override;                   // [main thread]

    // IPlugViewContentScaleSupport: keeps a finite positive factor and calls contentScaleChanged().
    tresult setContentScaleFactor(ScaleFactor factor) override; // [main thread]

    const ViewRect& getRect() const noexcept { return rect; }            // [main thread]
    void setRect(const ViewRect& r) noexcept { rect = r; }               // [main thread]
    bool isAttached() const noexcept { return systemWindow != nullptr; } // [main thread]
    void* getSystemWindow() const noexcept { return systemWindow; }      // [main thread]
    // [main thread] The host's frame, valid until the host sets another one (not counted, as the host
    // keeps it alive while it is set).
    IPlugFrame* getFrame() const noexcept { return plugFrame; }
    float getContentScaleFactor() const noexcept { return contentScale; }  // [main thread]
    uint32 referenceCount() const noexcept { return refCount_.current(); } // [any thread] for tests

protected:
    virtual void attachedToParent() {}         // [main thread]
    virtual void removedFromParent() {}        // [main thread]
    virtual void contentScaleChanged(float) {} // [main thread]

    ViewRect rect{};
    void* systemWindow = nullptr;
    IPlugFrame* plugFrame = nullptr;
    float contentScale = 1.0f;

private:
    RefCount refCount_;
};

} // namespace quarnel::vst3
