#pragma once

// Loads a VST3 bundle the way a DAW does: dlopen the module, call its entry point, take the exported
// factory, create the effect class by id and talk to it only through the binary interface.

#include "vst3/sdk/interfaces.h"

#include <memory>
#include <string>

namespace quarnel::tools {

// "<bundle>/Contents/<machine>-linux/<bundle name without .vst3>.so".
std::string bundleLibraryPath(const std::string& bundle); // [main thread]

// The bundle next to the running executable (the build folder's Undula.vst3) if it exists, else the
// installed ~/.vst3/Undula.vst3 if that exists, else "".
std::string defaultBundlePath(); // [main thread]

// UTF-16 text from the interface (zero-terminated, at most max units) as UTF-8; bad pairs become U+FFFD.
std::string utf8FromUtf16(const vst3::char16* text, std::size_t max = 128); // [any thread]
// UTF-8 into a zero-terminated UTF-16 buffer of max units (cut at max - 1, never inside a surrogate pair);
// a byte that does not start a well-formed sequence becomes U+FFFD.
void utf16FromUtf8(const std::string& text, vst3::char16* out, std::size_t max = 128); // [any thread]

class PluginModule {
public:
    // path: a bundle folder (*.vst3) or the shared object itself. Null with a one-line error on failure.
    static std::unique_ptr<PluginModule> open(const std::string& path, std::string& error); // [main thread]
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    vst3::IPluginFactory* factory() const { return factory_; }  // [main thread]
    const std::string& libraryPath() const { return library_; } // [main thread]
    // The shared object's handle, for symbol lookups in tests.
    void* handle() const { return handle_; }

private:
    PluginModule() = default; // [main thread]
    void* handle_ = nullptr;
    vst3::IPluginFactory* factory_ = nullptr;
    bool entered_ = false;
    std::string library_;
};

// One initialised instance of the module's audio effect class, with the interfaces a host needs. The
// effect is terminated and released when this goes.
class PluginInstance {
public:
    // Creates the first class of category "Audio Module Class" and initialises it with the context.
    static std::unique_ptr<PluginInstance> create(PluginModule& module, vst3::FUnknown* hostContext,
                                                  std::string& error);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    vst3::IComponent* component = nullptr;
    vst3::IAudioProcessor* processor = nullptr;
    vst3::IEditController* controller = nullptr;
    vst3::IUnitInfo* units = nullptr;                                 // null when not offered
    vst3::IProcessContextRequirements* contextRequirements = nullptr; // null when not offered
    vst3::PClassInfo classInfo{};

private:
    PluginInstance() = default; // [main thread]
};

} // namespace quarnel::tools
