/*
 * Connects an LV2 host's C calls to an editor object. The descriptor's functions forward each call
 * to a Ui, which create() builds from the host's feature list: it finds the plug-in instance and
 * the parent window, then open() wires the view, its window, the menus and the size watch
 * together. Control values come in through portEvent(), and time and input through idle(). Sizes
 * pass both ways between pixels and points. Two pieces of state are shared by the UIs of this
 * binary: the platform that new ones copy, and the count of users per panel installer.
 */
#include "lv2/ui/editor_ui.h"

#include "editor/entry_points.h"
#include "hostview/dejavu_fonts.h"
#include "lv2/uris.h"
#include "platform/clock/monotonic_clock.h"

#if UNDULA_SYSTEM_FONTS
#include "platform/fonts/editor_fonts.h"
#endif
#if UNDULA_LV2_UI_X11
#include "lv2/ui/x11/x11_window_watch.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <map>

namespace quarnel::lv2::ui {

namespace {

constexpr const char* kPlatformType = "X11EmbedWindowID";

// How many open UIs use each plug-in binary's panel table. The first installs the editor's entry points
// there; the last takes them out again, so the table never points into a UI binary the host unloaded.
std::map<Plugin::PanelInstaller, int>& panelUsers() {
    static std::map<Plugin::PanelInstaller, int> users;
    return users;
}

// The lookup creates a missing count at 0, so the first user sees 0 and installs, and a second one
// only raises the count to 2. A null installer is not counted, and releasePanel() then finds no
// entry for it.
void acquirePanel(Plugin::PanelInstaller installer) {
    if (installer == nullptr) return;
    if (panelUsers()[installer]++ == 0) installer(editor::shaperPanelEntryPoints());
}

void releasePanel(Plugin::PanelInstaller installer) {
    const auto found = panelUsers().find(installer);
    if (found == panelUsers().end()) return;
    // With two editors open the first release leaves 1 and stops here; the second reaches 0, drops
    // the entry and installs an empty table.
    if (--found->second > 0) return;
    panelUsers().erase(found);
    installer(desktop::ShaperPanelEntryPoints{});
}

bool loadFonts(NVGcontext* vg) {
#if UNDULA_SYSTEM_FONTS
    if (platform::fonts::loadEditorFonts(vg)) return true;
#endif
    return hostview::registerDejaVuFonts(vg);
}

UiPlatform& currentPlatform() {
    static UiPlatform platform = defaultUiPlatform();
    return platform;
}

// Returns the data of the first feature with this URI. A null result means that the list is null,
// the URI is absent, or the feature carries no data; `present` tells the last case from the
// others.
const void* feature(const LV2_Feature* const* features, const char* uri, bool* present = nullptr) {
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if ((*f)->URI != nullptr && std::strcmp((*f)->URI, uri) == 0) {
            if (present != nullptr) *present = true;
            return (*f)->data;
        }
    }
    return nullptr;
}

// The host's ui:scaleFactor, 0 when it gives none (or one that is not finite and positive).
double hostScaleFactor(const LV2_Feature* const* features) {
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)));
    const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
    if (map == nullptr || map->map == nullptr || options == nullptr) return 0.0;
    const LV2_URID key = map->map(map->handle, LV2_UI__scaleFactor);
    const LV2_URID atomFloat = map->map(map->handle, LV2_ATOM__Float);
    // The options array ends with an element whose key is 0 and whose value is null; it carries no
    // length.
    for (const LV2_Options_Option* o = options; o->key != 0 || o->value != nullptr; ++o) {
        // Only a Float of exactly that size is read. An option of another type under the same key
        // is passed over and the search goes on.
        if (o->key != key || o->value == nullptr || o->type != atomFloat || o->size != sizeof(float))
            continue;
        float scale = 0.0f;
        std::memcpy(&scale, o->value, sizeof scale);
        // The first well-formed scale decides: a zero, negative or infinite one gives 0 at once,
        // which leaves the choice to the desktop's scale.
        return std::isfinite(scale) && scale > 0.0f ? scale : 0.0;
    }
    return 0.0;
}

} // namespace

UiPlatform defaultUiPlatform() {
    UiPlatform platform;
    platform.createWindow = [](void* parent, hostview::RunLoop& loop, hostview::WindowEvents& events) {
        return hostview::createNativeWindow(parent, kPlatformType, loop, events);
    };
#if UNDULA_LV2_UI_X11
    platform.watchWindow = &x11::watchWindow;
#endif
    platform.createPopups = [](hostview::NativeWindow& window) { return hostview::createPopupHost(window); };
    platform.services.mediaClock = &platform::monotonicSeconds;
    platform.services.loadFonts = &loadFonts;
    return platform;
}

// Reaches only UIs created afterwards, since each Ui keeps its own copy of the platform.
void setUiPlatform(UiPlatform platform) {
    currentPlatform() = std::move(platform);
}

// The panel is acquired here rather than in open(), so that it always pairs with the destructor's
// release, even when open() fails half way.
Ui::Ui(const UiPlatform& platform, Plugin::PanelInstaller installer)
    : platform_(platform), installer_(installer), loop_(platform.loopClock) {
    acquirePanel(installer_);
}

// Also runs after a failed open(), hence the null checks: any of these members may not have been
// made yet.
Ui::~Ui() {
    // Menus and dialogs close first: they live on the view's window. The panel goes while the editor's
    // entry points are still installed; then the grabs are released.
    if (menus_) menus_->detach();
    menus_.reset();
    presenter_.reset();
    popupHost_.reset();
    if (view_) view_->detach();
    view_.reset();
    watch_.reset();
    // Closing the host object, not just dropping it, sends the touch releases and silences it for
    // whoever still shares it.
    if (host_) host_->close();
    releasePanel(installer_);
}

// No exception may cross into the host's C code, so every failure becomes a null result. `*widget`
// is written only on success.
std::unique_ptr<Ui> Ui::create(const char* pluginUri, LV2UI_Write_Function write, LV2UI_Controller controller,
                               LV2UI_Widget* widget, const LV2_Feature* const* features,
                               const UiPlatform& platform) noexcept {
    try {
        if (pluginUri == nullptr || std::strcmp(pluginUri, kPluginUri) != 0) return nullptr;
        void* parent = const_cast<void*>(feature(features, LV2_UI__parent));
        auto* instance = static_cast<Plugin*>(const_cast<void*>(feature(features, LV2_INSTANCE_ACCESS_URI)));
        // Without the running instance there is nothing to show; without a parent nowhere to show it.
        if (instance == nullptr || parent == nullptr) return nullptr;
        std::unique_ptr<Ui> ui(new Ui(platform, instance->panelInstaller()));
        // On failure the unique_ptr destroys the half-built Ui, which undoes whatever open() had
        // set up.
        if (!ui->open(parent, write, controller, features, *instance)) return nullptr;
        if (widget != nullptr) *widget = reinterpret_cast<LV2UI_Widget>(ui->widget_);
        return ui;
    } catch (...) {
        return nullptr;
    }
}

bool Ui::open(void* parent, LV2UI_Write_Function write, LV2UI_Controller controller,
              const LV2_Feature* const* features, Plugin& plugin) {
    hostResize_ = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize));
    hostScale_ = hostScaleFactor(features);
    const auto* touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
    host_ = std::make_shared<LV2ViewHost>(plugin.effect(), plugin.ports(), write, controller, touch, &plugin);
    if (!platform_.createWindow) return false;
    // The watch is set up before the child window exists, so that findWindow() can look for it
    // further down. A size arriving before the view is made is refused by resize().
    if (platform_.watchWindow)
        watch_ = platform_.watchWindow(reinterpret_cast<std::uintptr_t>(parent), loop_,
                                       [this](int width, int height) { resize(width, height); });
    view_ = std::make_unique<hostview::PanelView>(host_, loop_, platform_.services);
    std::unique_ptr<hostview::NativeWindow> window = platform_.createWindow(parent, loop_, *view_);
    if (!window) return false;
    view_->setGeometry(kDefaultWidth, kDefaultHeight, hostScale_);
    // A new desktop scale keeps the editor's points: the host hears of the new pixel size.
    view_->setScaleListener([this] { reportSize(); });
    view_->setWindow(std::move(window));
    // The popups hear their pointer and keys on the same idle loop as the editor's window.
    if (platform_.createPopups && view_->window() != nullptr)
        popupHost_ = platform_.createPopups(*view_->window());
    if (popupHost_) {
        presenter_ = std::make_unique<hostview::PopupPresenter>(*popupHost_);
        menus_ = hostview::MenuController::attach(*view_, host_, *presenter_);
    }
    if (watch_) widget_ = watch_->findWindow();
    // Comes last because it needs the view's geometry and the watch. At a scale of 2 the default
    // 554 x 323 points are reported as 1108 x 646 pixels.
    reportSize();
    return true;
}

double Ui::scale() const {
    return view_ ? view_->pixelRatio() : 1.0;
}

int Ui::widthPixels() const {
    // Rounds to the nearest pixel, halves away from zero: 554 points at a scale of 1.25 are 692.5,
    // reported as 693.
    return view_ ? static_cast<int>(std::lround(view_->width() * scale())) : 0;
}

int Ui::heightPixels() const {
    return view_ ? static_cast<int>(std::lround(view_->height() * scale())) : 0;
}

// Tells both sides that may constrain the window: the watch gets the minimum and current size as
// hints, the host gets the current size through its ui:resize, if it offered one. The minimum is
// scaled as well, so 360 x 240 points become 540 x 360 pixels at 1.5.
void Ui::reportSize() {
    const int width = widthPixels();
    const int height = heightPixels();
    if (width <= 0 || height <= 0) return;
    if (watch_)
        watch_->setSizeHints(static_cast<int>(std::lround(kMinWidth * scale())),
                             static_cast<int>(std::lround(kMinHeight * scale())), width, height);
    if (hostResize_ != nullptr && hostResize_->ui_resize != nullptr)
        hostResize_->ui_resize(hostResize_->handle, width, height);
}

void Ui::portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format,
                   const void* buffer) noexcept {
    // Only the float protocol carries control values; other notifications are not ours.
    if (format != 0 || size != sizeof(float) || buffer == nullptr || !host_ || !view_) return;
    float value = 0.0f;
    std::memcpy(&value, buffer, sizeof value);
    try {
        // The order matters: the host object stores the value first, then the view reads it back.
        // A port that is not a parameter's, or a reading that reports no change, asks for no
        // frame.
        if (host_->portEvent(port, value) && view_->readValues()) view_->setNeedsFrame();
    } catch (...) {
    }
}

int Ui::idle() noexcept {
    loop_.idle();
    return 0;
}

// Returns 0 when the size is accepted or already current, and 1 when it is refused or fails.
int Ui::resize(int widthPixels, int heightPixels) noexcept {
    if (!view_ || widthPixels <= 0 || heightPixels <= 0) return 1;
    // The window's own size coming back (the editor resized it) changes nothing.
    if (widthPixels == view_->drawableWidth() && heightPixels == view_->drawableHeight()) return 0;
    try {
        const double ratio = scale();
        // Pixels become points, held to the minimum: 600 x 300 pixels at a ratio of 2 are 300 x
        // 150 points, raised to 360 x 240. The stored host scale is passed on instead of the
        // ratio, so that 0 keeps meaning the desktop's scale.
        view_->setGeometry(std::max<double>(widthPixels / ratio, kMinWidth),
                           std::max<double>(heightPixels / ratio, kMinHeight), hostScale_);
    } catch (...) {
        return 1;
    }
    return 0;
}

// ---- the descriptor ----

namespace {

// Ownership passes to the host as a bare handle, which cleanup() deletes.
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
    return Ui::create(pluginUri, write, controller, widget, features, currentPlatform()).release();
}

void cleanup(LV2UI_Handle handle) {
    delete static_cast<Ui*>(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (handle != nullptr) static_cast<Ui*>(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) {
    return handle != nullptr ? static_cast<Ui*>(handle)->idle() : 1;
}

int resize(LV2UI_Feature_Handle handle, int width, int height) {
    return handle != nullptr ? static_cast<Ui*>(handle)->resize(width, height) : 1;
}

// The interfaces are static because the host keeps using the returned pointers after this call.
// The resize interface has a null handle of its own; the host passes the UI's handle instead.
const void* extensionData(const char* uri) {
    static const LV2UI_Idle_Interface idleInterface{&idle};
    static const LV2UI_Resize resizeInterface{nullptr, &resize};
    if (uri == nullptr) return nullptr;
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
    if (std::strcmp(uri, LV2_UI__resize) == 0) return &resizeInterface;
    return nullptr;
}

} // namespace

const LV2UI_Descriptor* uiDescriptor() noexcept {
    static const LV2UI_Descriptor descriptor{kUiUri, &instantiate, &cleanup, &portEvent, &extensionData};
    return &descriptor;
}

} // namespace quarnel::lv2::ui
