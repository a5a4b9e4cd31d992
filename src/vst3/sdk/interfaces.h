// Every VST3 interface and record the plug-in speaks, in one include.
#pragma once

#include "vst3/sdk/base.h"       // IWYU pragma: export
#include "vst3/sdk/controller.h" // IWYU pragma: export
#include "vst3/sdk/processing.h" // IWYU pragma: export
#include "vst3/sdk/types.h"      // IWYU pragma: export
#include "vst3/sdk/view.h"       // IWYU pragma: export
