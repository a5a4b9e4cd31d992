#pragma once

// The Linux font service: fontconfig finds the faces (the UI sans is its "sans-serif"), FreeType opens
// them and reads their sfnt tables and line metrics.

#include "platform/fonts/font_service.h"

#include <memory>

namespace quarnel::platform::fonts {

// [main thread] Never null: without FreeType the service simply finds nothing. The service and the faces
// it hands out may be destroyed in any order.
std::unique_ptr<FontService> makeSystemFontService();

} // namespace quarnel::platform::fonts
