#pragma once

// The editor inside a VST3 host: the plug view the host embeds in its window, the view host through which
// the editor reaches the component, and the host's Linux run loop as the clock the editor runs on. On
// Linux the host speaks in pixels: the editor's points are pixels / scale, where the scale is the host's
// content scale when it gives one, else the desktop's (Xft.dpi / 96).

#include "desktop/view_host.h"
#include "hostview/menu_controller.h"
#include "hostview/menu_popups.h"
#include "hostview/native_window.h"
#include "hostview/panel_view.h"
#include "vst3/sdk/plugin_view.h"
#include "vst3/sdk/ref.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarnel::plugins {

class QNVST3Effect;

// The editor's way back to the component. The component keeps a weak reference and clears the owner when
// it terminates; after that alive() is false.
class VST3ViewHost final : public desktop::ViewHost {
public:
    explicit VST3ViewHost(QNVST3Effect* owner) : owner_(owner) {} // [main thread]

    bool alive() const override;                              // [main thread]
    desktop::Effect* effect() override;                       // [main thread]
    float value(std::uint32_t id) override;                   // [main thread]
    void beginEdit(std::uint32_t id) override;                // [main thread]
    void performEdit(std::uint32_t id, float plain) override; // [main thread]
    void endEdit(std::uint32_t id) override;                  // [main thread]
    void selectFactoryPreset(int index) override;             // [main thread]
    void applyUserPreset(const desktop::ParamValues& values,
                         const desktop::PresetInfo& info) override; // [main thread]
    void stateEdited() override;                                    // [main thread]

    // [main thread] The component is going away.
    void clearOwner() noexcept { owner_ = nullptr; }
    // [main thread] The component, while alive.
    QNVST3Effect* owner() const noexcept { return owner_; }

private:
    // One complete gesture of a plain value; ids without a spec still open and close the gesture.
    void presetEdit(std::uint32_t id, float plain);

    QNVST3Effect* owner_;
};

// Where the editor gets its windows, fonts and clock: the linked window back end by default, fakes in
// tests.
struct EditorPlatform {
    std::function<bool(const char* platformType)> supports;
    std::function<std::unique_ptr<hostview::NativeWindow>(
        void* parent, const char* platformType, hostview::RunLoop& loop, hostview::WindowEvents& events)>
        createWindow;
    // The menus' popups over a window createWindow made; empty or null: no menus.
    std::function<std::unique_ptr<hostview::PopupHost>(hostview::NativeWindow& window)> createPopups;
    hostview::ViewServices services;
};

// [main thread] The linked back end, the monotonic clock and the system fonts.
EditorPlatform defaultEditorPlatform();
// [main thread] What createView gives new plug views; the default until replaced.
const EditorPlatform& editorPlatform();
// [main thread] Replaces it for plug views made from now on (tests).
void setEditorPlatform(EditorPlatform platform);
// [main thread] Hands the editor's panel to the effect model; repeated calls do nothing.
void installEditorPanel();

// The host's Linux::IRunLoop as the view's run loop. Each timer and reader is a small counted handler
// object of ours; removing one from inside its own callback is safe.
class VST3RunLoop final : public hostview::RunLoop {
public:
    explicit VST3RunLoop(vst3::IPtr<vst3::Linux::IRunLoop> loop); // [main thread]
    ~VST3RunLoop() override;                                      // [main thread] unregisters everything
    VST3RunLoop(const VST3RunLoop&) = delete;
    VST3RunLoop& operator=(const VST3RunLoop&) = delete;

    Token addTimer(std::uint32_t milliseconds, std::function<void()> fire) override; // [main thread]
    void removeTimer(Token token) override;                                          // [main thread]
    Token addReader(int fd, std::function<void()> ready) override;                   // [main thread]
    void removeReader(Token token) override;                                         // [main thread]

    class Handler;

private:
    void retire(Handler* handler);

    vst3::IPtr<vst3::Linux::IRunLoop> loop_;
    std::map<Token, Handler*> timers_;
    std::map<Token, Handler*> readers_;
    // Handlers removed lately stay alive a little: a host may still call one in the dispatch round in
    // which it was unregistered.
    std::vector<Handler*> retired_;
    Token next_ = 1;
};

class QNPlugView final : public vst3::CPluginView {
public:
    static constexpr int kDefaultWidth = 554; // points
    static constexpr int kDefaultHeight = 323;
    static constexpr int kMinWidth = 360;
    static constexpr int kMinHeight = 240;

    // [main thread] A view of the component's editor, sized 554 x 323 points; keeps a counted reference
    // to the component for its lifetime.
    QNPlugView(QNVST3Effect* effect, std::shared_ptr<VST3ViewHost> host, EditorPlatform platform);
    ~QNPlugView() override; // [main thread]

    // [main thread] True only for the platform types the window back end takes.
    vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override;
    // [main thread] Makes the editor's window inside `parent`.
    vst3::tresult attached(void* parent, vst3::FIDString type) override;
    // [main thread] Tears the editor's window down.
    vst3::tresult removed() override;
    // [main thread] A frame with a run loop that comes after attaching moves the editor onto that loop.
    vst3::tresult setFrame(vst3::IPlugFrame* frame) override;
    // [main thread] The host's new size, in pixels; the only place the window is resized.
    vst3::tresult onSize(vst3::ViewRect* newSize) override;
    vst3::tresult canResize() override; // [main thread]
    // [main thread] Raises a size below the minimum (in pixels at the current scale).
    vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override;

    // [main thread] Pixels per point the host's sizes are in.
    double scale() const noexcept { return scale_; }
    // [main thread] The portable view while attached, else null.
    hostview::PanelView* panelView() const noexcept { return view_.get(); }
    // [main thread]
    const std::shared_ptr<VST3ViewHost>& viewHost() const noexcept { return host_; }

protected:
    void contentScaleChanged(float factor) override; // [main thread]

private:
    void dropView();
    // The scale may have changed: the host's sizes follow, through resizeView once attached.
    void rescale();
    // The view's points and scale from the host's pixel rectangle.
    void applyGeometry();

    vst3::IPtr<QNVST3Effect> effect_;
    std::shared_ptr<VST3ViewHost> host_;
    EditorPlatform platform_;
    hostview::NullRunLoop nullLoop_;
    std::unique_ptr<VST3RunLoop> hostLoop_;
    std::unique_ptr<hostview::PanelView> view_; // after the loops: goes first
    // The menus and dialogs over the view's window; closed before the view detaches.
    std::unique_ptr<hostview::PopupHost> popupHost_;
    std::unique_ptr<hostview::PopupPresenter> presenter_;
    std::shared_ptr<hostview::MenuController> menus_;
    double scale_ = 1.0;
    bool hostScaled_ = false;
    std::string platformType_; // of the current attachment
};

} // namespace quarnel::plugins
