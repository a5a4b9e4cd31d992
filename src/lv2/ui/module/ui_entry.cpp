// The only symbol the editor's shared object exports: LV2's UI entry point, which lists the one editor.

#include "lv2/ui/editor_ui.h"

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? quarnel::lv2::ui::uiDescriptor() : nullptr;
}
