// Module plumbing behind the three exported entry points. The plug-in's module source defines them:
//
//   QUARNEL_VST3_EXPORT bool ModuleEntry(void* handle) { return quarnel::vst3::enterModule(handle); }
//   QUARNEL_VST3_EXPORT bool ModuleExit(void) { return quarnel::vst3::exitModule(); }
//   QUARNEL_VST3_EXPORT quarnel::vst3::IPluginFactory* GetPluginFactory() {
//       return quarnel::vst3::sharedPluginFactory(&makeFactory);
//   }
//
// Everything else in the shared object stays hidden, so only these symbols reach the host.
#pragma once

#include "vst3/sdk/plugin_factory.h"

#define QUARNEL_VST3_EXPORT extern "C" __attribute__((visibility("default")))

namespace quarnel::vst3 {

// [main thread] Hosts may enter a module more than once; each entry is counted and the first one keeps
// the dlopen handle. Always true.
bool enterModule(void* handle) noexcept;
// [main thread] Undoes one entry; false when the module was not entered.
bool exitModule() noexcept;
void* moduleHandle() noexcept;   // [main thread] null when not entered
int moduleEntryCount() noexcept; // [main thread]

// [main thread] The module's one factory. The first call makes it with `make` and hands its initial
// reference to the caller; while it lives, later calls add a reference and return the same object. Once
// the last reference is released the next call makes a new one. Null when `make` is null or fails.
IPluginFactory* sharedPluginFactory(CPluginFactory* (*make)()) noexcept;

} // namespace quarnel::vst3
