// The only symbol the shared object exports: LV2's entry point, which lists the one plug-in.

#include "lv2/plugin.h"

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? quarnel::lv2::descriptor() : nullptr;
}
