#pragma once

// A recording canvas with the test fonts, whose text runs are named by theme::text and the widgets, and
// with the process-wide fold globals cleared, so each test starts from a known frame.

#include "panels/theme.h"
#include "platform/nanovg/record/recording_canvas.h"
#include "platform/offscreen/test_fonts.h"
#include "support/noted_texts.h"

namespace quarnel::app::panels::testing {

class Drawing : public platform::RecordingCanvas {
public:
    explicit Drawing(float width = 800, float height = 600, bool fonts = true) {
        if (fonts) platform::registerTestFonts(vg());
        undula::testing::noteTextsOn(*this);
        theme::gFoldTop = theme::gFoldBottom = theme::gFoldLeft = theme::gFoldRight = 0;
        theme::gMeterColumnPt = 0;
        beginFrame(width, height);
    }
    ~Drawing() {
        undula::testing::stopNotingTexts();
        theme::gFoldTop = theme::gFoldBottom = theme::gFoldLeft = theme::gFoldRight = 0;
        theme::gMeterColumnPt = 0;
    }
};

} // namespace quarnel::app::panels::testing
