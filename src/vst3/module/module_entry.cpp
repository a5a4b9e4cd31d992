// The only symbols the shared object exports: the module's load and unload entry points and the factory.

#include "vst3/editor_view.h"
#include "vst3/factory.h"
#include "vst3/sdk/module.h"

QUARNEL_VST3_EXPORT bool ModuleEntry(void* handle) {
    // The effect model reaches the editor's panel only through the table installed here.
    quarnel::plugins::installEditorPanel();
    return quarnel::vst3::enterModule(handle);
}

QUARNEL_VST3_EXPORT bool ModuleExit(void) {
    return quarnel::vst3::exitModule();
}

QUARNEL_VST3_EXPORT quarnel::vst3::IPluginFactory* GetPluginFactory() {
    return quarnel::vst3::sharedPluginFactory(&quarnel::plugins::makeFactory);
}
