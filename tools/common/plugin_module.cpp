/*
 * Finds a plug-in's shared object, loads it and turns its audio effect class into a ready
 * instance. PluginModule::open resolves a bundle folder to the library inside, loads it, runs its
 * entry point and keeps the factory; PluginInstance::create then walks that factory, initialises
 * the effect and collects its interfaces. Both report failure as null plus an error text, and
 * their destructors undo just the steps that were reached. An instance calls code inside the
 * library, so it must be destroyed before its module. The UTF-8 and UTF-16 helpers carry text
 * across the binary interface.
 */
#include "common/plugin_module.h"

#include "platform/text/utf8.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <sys/utsname.h>
#include <unistd.h>

namespace quarnel::tools {

namespace fs = std::filesystem;
using namespace vst3;

constexpr char32_t kReplacement = 0xFFFD;

// "/x/Undula.vst3" on x86_64 gives "/x/Undula.vst3/Contents/x86_64-linux/Undula.so". Nothing is
// looked up on disk; callers test whether the result exists.
std::string bundleLibraryPath(const std::string& bundle) {
    utsname machine{};
    const std::string arch = uname(&machine) == 0 ? machine.machine : "x86_64";
    fs::path folder(bundle);
    // A trailing slash leaves the path without a file name, and the stem below would then be
    // empty.
    if (!folder.has_filename()) folder = folder.parent_path();
    return (folder / "Contents" / (arch + "-linux") / (folder.stem().string() + ".so")).string();
}

std::string defaultBundlePath() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path local = self.parent_path() / "Undula.vst3";
        // Tests for the library, not the folder, so a bundle without a build for this machine is
        // passed over. The error_code overload keeps a file system error from throwing.
        if (fs::exists(bundleLibraryPath(local.string()), ec)) return local.string();
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        const fs::path installed = fs::path(home) / ".vst3" / "Undula.vst3";
        if (fs::exists(bundleLibraryPath(installed.string()), ec)) return installed.string();
    }
    return {};
}

std::string utf8FromUtf16(const char16* text, std::size_t max) {
    std::string out;
    if (text == nullptr) return out;
    for (std::size_t i = 0; i < max && text[i] != 0; ++i) {
        char32_t c = text[i];
        // The bound is tested before the partner unit is read, so a high half in the last allowed
        // slot counts as unpaired. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < max && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        char bytes[4];
        out.append(bytes, static_cast<std::size_t>(platform::text::encodeUtf8(c, bytes)));
    }
    return out;
}

void utf16FromUtf8(const std::string& text, char16* out, std::size_t max) {
    if (out == nullptr || max == 0) return;
    std::size_t n = 0;
    auto put = [&](char32_t c) {
        if (c >= 0x10000) {
            // Both halves and the terminator must fit. With max 128 the last pair can start at n =
            // 125, filling 125 and 126 and leaving 127 for the zero.
            if (n + 2 >= max) return false;
            c -= 0x10000;
            out[n++] = static_cast<char16>(0xD800 + (c >> 10));
            out[n++] = static_cast<char16>(0xDC00 + (c & 0x3FF));
            return true;
        }
        if (n + 1 >= max) return false;
        out[n++] = static_cast<char16>(c);
        return true;
    };
    for (std::size_t i = 0; i < text.size();) {
        // A malformed sequence costs one byte and one replacement character, so the plug-in never sees a
        // lone surrogate or a code point the text did not hold.
        std::size_t next = i;
        char32_t c = platform::text::decodeUtf8(text, next);
        if (c == platform::text::kInvalidCodePoint) {
            c = kReplacement;
            next = i + 1;
        }
        // Stops at the first character that does not fit, even if a shorter one follows, so the
        // output is a prefix of the text.
        if (!put(c)) break;
        i = next;
    }
    out[n] = 0;
}

std::unique_ptr<PluginModule> PluginModule::open(const std::string& path, std::string& error) {
    std::error_code ec;
    const std::string library = fs::is_directory(path, ec) ? bundleLibraryPath(path) : path;
    if (!fs::exists(library, ec)) {
        error = "no plug-in module at '" + library + "'";
        return nullptr;
    }
    // Owned from here on, so every early return below runs the destructor on the half-built
    // module.
    std::unique_ptr<PluginModule> module(new PluginModule);
    module->library_ = library;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the module's symbols from resolving references in libraries loaded later.
    module->handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle_ == nullptr) {
        const char* reason = dlerror();
        error = "cannot load '" + library + "': " + (reason != nullptr ? reason : "unknown reason");
        return nullptr;
    }
    using EntryFunction = bool (*)(void*);
    using FactoryFunction = IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFunction>(dlsym(module->handle_, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFunction>(dlsym(module->handle_, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr) {
        error = "'" + library + "' is not a VST3 module (ModuleEntry or GetPluginFactory missing)";
        return nullptr;
    }
    if (!entry(module->handle_)) {
        error = "'" + library + "' refused to load (ModuleEntry failed)";
        return nullptr;
    }
    // Set before the factory is fetched, so a module without a factory still gets its ModuleExit
    // call, while one whose ModuleEntry failed does not.
    module->entered_ = true;
    module->factory_ = getFactory();
    if (module->factory_ == nullptr) {
        error = "'" + library + "' offers no plug-in factory";
        return nullptr;
    }
    return module;
}

// The order matters: the factory's code lives in the library, so it is released before ModuleExit,
// and dlclose comes last.
PluginModule::~PluginModule() {
    if (factory_ != nullptr) factory_->release();
    if (handle_ != nullptr) {
        if (entered_) {
            using ExitFunction = bool (*)();
            if (auto exit = reinterpret_cast<ExitFunction>(dlsym(handle_, "ModuleExit"))) exit();
        }
        dlclose(handle_);
    }
}

namespace {

// A successful queryInterface hands over a counted reference, which ~PluginInstance gives back
// with release().
template <class Interface>
Interface* query(FUnknown* object) {
    void* out = nullptr;
    if (object == nullptr || object->queryInterface(Interface::iid.data(), &out) != kResultOk) return nullptr;
    return static_cast<Interface*>(out);
}

} // namespace

// The module is borrowed, not kept alive by the instance. The host context goes straight to the
// effect's initialize().
std::unique_ptr<PluginInstance> PluginInstance::create(PluginModule& module, FUnknown* hostContext,
                                                       std::string& error) {
    IPluginFactory* factory = module.factory();
    if (factory == nullptr) {
        error = "no plug-in factory";
        return nullptr;
    }
    std::unique_ptr<PluginInstance> instance(new PluginInstance);
    bool found = false;
    for (int32 i = 0; i < factory->countClasses() && !found; ++i) {
        PClassInfo info{};
        if (factory->getClassInfo(i, &info) == kResultOk &&
            std::strncmp(info.category, "Audio Module Class", sizeof info.category) == 0) {
            instance->classInfo = info;
            found = true;
        }
    }
    if (!found) {
        error = "'" + module.libraryPath() + "' has no audio effect class";
        return nullptr;
    }
    void* object = nullptr;
    if (factory->createInstance(instance->classInfo.cid, IComponent::iid.data(), &object) != kResultOk ||
        object == nullptr) {
        error = "the plug-in's factory could not create its effect";
        return nullptr;
    }
    instance->component = static_cast<IComponent*>(object);
    // A component that failed to initialise must not be terminated, so it is released here and
    // cleared to make the destructor skip it.
    if (instance->component->initialize(hostContext) != kResultOk) {
        error = "the plug-in's effect failed to initialise";
        instance->component->release();
        instance->component = nullptr;
        return nullptr;
    }
    instance->processor = query<IAudioProcessor>(instance->component);
    instance->controller = query<IEditController>(instance->component);
    instance->units = query<IUnitInfo>(instance->component);
    instance->contextRequirements = query<IProcessContextRequirements>(instance->component);
    if (instance->processor == nullptr || instance->controller == nullptr) {
        // A separate controller class is legal VST3, but this host only drives single-component effects.
        error = "the plug-in's effect is not a single-component audio processor with its own controller";
        // The component is already initialised, so the destructor terminates it and releases
        // whichever interfaces were obtained.
        return nullptr;
    }
    return instance;
}

// The queried interfaces go first, then the component is terminated and its own reference dropped
// last. A non-null component here has been initialised, because create() clears it otherwise.
PluginInstance::~PluginInstance() {
    if (contextRequirements != nullptr) contextRequirements->release();
    if (units != nullptr) units->release();
    if (controller != nullptr) controller->release();
    if (processor != nullptr) processor->release();
    if (component != nullptr) {
        component->terminate();
        component->release();
    }
}

} // namespace quarnel::tools
