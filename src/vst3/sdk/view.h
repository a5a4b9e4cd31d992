// The editor side of the VST3 binary interface: the plug view the host embeds, its frame, content scale,
// and the Linux run loop through which a view gets its timer and file-descriptor callbacks (there is no
// global event loop inside a Linux host).
#pragma once

#include "vst3/sdk/base.h"

#include <cstddef>

namespace quarnel::vst3 {

struct ViewRect {
    int32 left = 0;
    int32 top = 0;
    int32 right = 0;
    int32 bottom = 0;

    // [any thread]
    int32 getWidth() const noexcept { return right - left; }
    // [any thread]
    int32 getHeight() const noexcept { return bottom - top; }
};

// Platform type names a host may offer to IPlugView::attached.
inline constexpr FIDString kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr FIDString kPlatformTypeHWND = "HWND";
inline constexpr FIDString kPlatformTypeNSView = "NSView";
// The view name a host passes to IEditController::createView for the plug-in's editor.
inline constexpr FIDString kViewTypeEditor = "editor";

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

    virtual tresult isPlatformTypeSupported(FIDString type) = 0;               // [main thread]
    virtual tresult attached(void* parent, FIDString type) = 0;                // [main thread]
    virtual tresult removed() = 0;                                             // [main thread]
    virtual tresult onWheel(float distance) = 0;                               // [main thread]
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0; // [main thread]
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;   // [main thread]
    virtual tresult getSize(ViewRect* size) = 0;                               // [main thread]
    virtual tresult onSize(ViewRect* newSize) = 0;                             // [main thread]
    virtual tresult onFocus(TBool state) = 0;                                  // [main thread]
    virtual tresult setFrame(IPlugFrame* frame) = 0;                           // [main thread]
    virtual tresult canResize() = 0;                                           // [main thread]
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;                   // [main thread]

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0; // [main thread]

protected:
    ~IPlugFrame() = default;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

    using ScaleFactor = float;
    virtual tresult setContentScaleFactor(ScaleFactor factor) = 0; // [main thread]

protected:
    ~IPlugViewContentScaleSupport() = default;
};

namespace Linux {

using FileDescriptor = int;
using TimerInterval = uint64;

class IEventHandler : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

    virtual void onFDIsSet(FileDescriptor fd) = 0; // [main thread]

protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

    virtual void onTimer() = 0; // [main thread]

protected:
    ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown {
public:
    static constexpr Iid iid = Iid::fromWords(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;   // [main thread]
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;                    // [main thread]
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0; // [main thread]
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;                           // [main thread]

protected:
    ~IRunLoop() = default;
};

} // namespace Linux

static_assert(sizeof(ViewRect) == 16);
static_assert(offsetof(ViewRect, top) == 4);
static_assert(offsetof(ViewRect, right) == 8);
static_assert(offsetof(ViewRect, bottom) == 12);

} // namespace quarnel::vst3
