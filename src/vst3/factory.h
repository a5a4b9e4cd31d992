#pragma once

// The module's one factory: the vendor's information and the one effect class, built from the constants
// in plugin_info.h.

#include "vst3/sdk/plugin_factory.h"

namespace quarnel::plugins {

// [main thread] a new factory with one reference owned by the caller; null on failure
vst3::CPluginFactory* makeFactory();

} // namespace quarnel::plugins
