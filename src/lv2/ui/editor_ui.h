#pragma once

// The editor as an LV2 UI (ui:X11UI): the same host view as the VST3 editor inside the window the host
// gives as ui:parent, its frame clock on the host's idle() calls, edits back to the host through the write
// function and ui:touch. It reaches the running effect through instance-access; a host that gives no
// instance (or runs the plug-in elsewhere) gets no editor, and its generic controls drive the plug-in.
//
// Sizes: LV2 hosts speak in pixels; the editor measures in points, pixels / scale, where the scale is the
// host's ui:scaleFactor when it gives one, else the desktop's (Xft.dpi / 96).

#include "hostview/menu_controller.h"
#include "hostview/menu_popups.h"
#include "hostview/native_window.h"
#include "hostview/panel_view.h"
#include "lv2/plugin.h"
#include "lv2/ui/idle_run_loop.h"
#include "lv2/ui/lv2_view_host.h"
#include "lv2/ui/window_watch.h"

#include <cstdint>
#include <functional>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>
#include <memory>

namespace quarnel::lv2::ui {

// Where the UI gets its windows, fonts and clock: the linked back end by default, fakes in tests.
struct UiPlatform {
    std::function<std::unique_ptr<hostview::NativeWindow>(void* parent, hostview::RunLoop& loop,
                                                          hostview::WindowEvents& events)>
        createWindow;
    // Starts watching `parent` before the window is made; may be empty, or return null.
    std::function<std::unique_ptr<WindowWatch>(std::uintptr_t parent, hostview::RunLoop& loop,
                                               std::function<void(int width, int height)> resized)>
        watchWindow;
    // The menus' and dialogs' popups over the editor's window; empty or null: no menus.
    std::function<std::unique_ptr<hostview::PopupHost>(hostview::NativeWindow& window)> createPopups;
    hostview::ViewServices services;
    std::function<double()> loopClock; // the idle loop's clock; monotonic when empty
};

class Ui {
public:
    static constexpr int kDefaultWidth = 554; // points, as the VST3 editor opens
    static constexpr int kDefaultHeight = 323;
    static constexpr int kMinWidth = 360;
    static constexpr int kMinHeight = 240;

    // [main thread] The editor for the instance in `features`, inside its ui:parent; null without either,
    // for another plug-in's URI, or when no window can be made. *widget becomes the editor's window.
    static std::unique_ptr<Ui> create(const char* pluginUri, LV2UI_Write_Function write,
                                      LV2UI_Controller controller, LV2UI_Widget* widget,
                                      const LV2_Feature* const* features,
                                      const UiPlatform& platform) noexcept;
    // [main thread] Closes the editor, whatever state its window is in.
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    // [main thread] The host's port_event: control values (format 0) of parameter ports.
    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) noexcept;
    // [main thread] One round of the editor's loop; 0 while it is open.
    int idle() noexcept;
    // [main thread] The host's size for the editor, in pixels (ui:resize, or the host resizing the window).
    int resize(int widthPixels, int heightPixels) noexcept;

    // [main thread] For tests and the glue.
    hostview::PanelView* view() const { return view_.get(); }
    hostview::MenuController* menus() const { return menus_.get(); }
    LV2ViewHost& viewHost() const { return *host_; }
    IdleRunLoop& loop() { return loop_; }
    double scale() const;
    int widthPixels() const; // the editor's size as last reported to the host
    int heightPixels() const;
    std::uintptr_t widget() const { return widget_; }

private:
    Ui(const UiPlatform& platform, Plugin::PanelInstaller installer);
    bool open(void* parent, LV2UI_Write_Function write, LV2UI_Controller controller,
              const LV2_Feature* const* features, Plugin& plugin);
    void reportSize();

    UiPlatform platform_;
    Plugin::PanelInstaller installer_;
    IdleRunLoop loop_;
    std::shared_ptr<LV2ViewHost> host_;
    std::unique_ptr<WindowWatch> watch_;
    std::unique_ptr<hostview::PanelView> view_; // after the loop and the watch: goes first
    // The menus and dialogs over the view's window, closed before the view goes.
    std::unique_ptr<hostview::PopupHost> popupHost_;
    std::unique_ptr<hostview::PopupPresenter> presenter_;
    std::shared_ptr<hostview::MenuController> menus_;
    const LV2UI_Resize* hostResize_ = nullptr;
    double hostScale_ = 0.0; // 0: the desktop's
    std::uintptr_t widget_ = 0;
};

// [main thread] The linked back end, the monotonic clock, the system fonts (else DejaVu), and the X11
// glue where it is built.
UiPlatform defaultUiPlatform();
// [main thread] What instantiate gives new UIs; the default until replaced (tests).
void setUiPlatform(UiPlatform platform);

// [any thread] The descriptor lv2ui_descriptor(0) returns.
const LV2UI_Descriptor* uiDescriptor() noexcept;

} // namespace quarnel::lv2::ui
