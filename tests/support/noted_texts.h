#pragma once

// Texts reach a recording canvas only as glyph geometry; tests that look for a word have the theme name
// each text run to the canvas as it is drawn.

#include "panels/theme.h"
#include "platform/nanovg/record/recording_canvas.h"

#include <string_view>

namespace undula::testing {

// [main thread] Every text the theme or a widget announces from now on is noted on canvas. The observer
// is process-wide, so the owner of canvas calls stopNotingTexts() before the canvas goes.
inline void noteTextsOn(quarnel::platform::RecordingCanvas& canvas) {
    quarnel::app::panels::theme::setTextObserver(
        [](void* user, const char* text) {
            static_cast<quarnel::platform::RecordingCanvas*>(user)->noteText(std::string_view(text));
        },
        &canvas);
}

// [main thread]
inline void stopNotingTexts() {
    quarnel::app::panels::theme::setTextObserver(nullptr, nullptr);
}

} // namespace undula::testing
