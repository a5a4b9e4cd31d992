#pragma once

// A recording canvas with the test fonts, whose text runs are named by theme::text and the widgets, and
// with the process-wide fold globals cleared, so each test starts from a known frame.

#include "panels/theme.h"
#include "platform/nanovg/record/recording_canvas.h"
#include "platform/offscreen/test_fonts.h"

#include <string_view>

namespace quarnel::app::panels::testing {

class Drawing : public platform::RecordingCanvas {
public:
    explicit Drawing(float width = 800, float height = 600, bool fonts = true) {
        if (fonts) platform::registerTestFonts(vg());
        theme::setTextObserver(
            [](void* user, const char* text) {
                static_cast<Drawing*>(user)->noteText(std::string_view(text));
            },
            this);
        theme::gFoldTop = theme::gFoldBottom = theme::gFoldLeft = theme::gFoldRight = 0;
        theme::gMeterColumnPt = 0;
        beginFrame(width, height);
    }
    ~Drawing() {
        theme::setTextObserver(nullptr, nullptr);
        theme::gFoldTop = theme::gFoldBottom = theme::gFoldLeft = theme::gFoldRight = 0;
        theme::gMeterColumnPt = 0;
    }
};

} // namespace quarnel::app::panels::testing
