// The whole editor at every size from the smallest the host allows (360 x 240 points, 468 x 312 view
// units) up: nothing drawn over anything else, nothing inverted, labels clear of the curve's points, the
// preset selector inside the panel with the status on its baseline, and menus that name their entries.

#include "editor/panel_harness.h"
#include "editor/shaper_panel.h"
#include "panels/panel_api.h"
#include "panels/records/panel_records.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace quarnel::editor {
namespace {

using platform::RecordedCall;
using testing::curveOf;
using testing::PanelHarness;

const std::string kEllipsis = "\xE2\x80\xA6";

struct Size {
    float w;
    float h;
};

std::string nameOf(Size s) {
    std::ostringstream out;
    out << s.w << "x" << s.h;
    return out.str();
}

// View sizes: below the smallest the host allows (where parts may be left out, but nothing overlaps), the
// smallest (360 x 240 points), the host's default (554 x 323 points), short and wide, narrow and tall, and
// large ones up to the content scale's cap.
const Size kSizes[] = {{360, 240},  {468, 312},  {719.5f, 419.5f}, {600, 312},  {468, 520}, {900, 312},
                       {1200, 700}, {1558, 909}, {2400, 1400},     {3000, 600}, {520, 1000}};

// From the smallest size the host allows up, every part of the editor shows.
bool fullSize(Size s) {
    return s.w >= 468 && s.h >= 312;
}

struct Box {
    float x0, y0, x1, y1;
    bool overlaps(const Box& o, float margin = 0.0f) const {
        return x0 + margin < o.x1 && o.x0 + margin < x1 && y0 + margin < o.y1 && o.y0 + margin < y1;
    }
    bool inside(const Box& o, float margin = 0.0f) const {
        return x0 >= o.x0 + margin && y0 >= o.y0 + margin && x1 <= o.x1 - margin && y1 <= o.y1 - margin;
    }
};

Box boxOf(const RecordedCall& call) {
    return {call.bounds.minX, call.bounds.minY, call.bounds.maxX, call.bounds.maxY};
}
Box viewBox(const Rect& r, float s) {
    return {r.x * s, r.y * s, r.right() * s, r.bottom() * s};
}

// A live editor: audio running, meters with mid and side, a host transport for the beat grid, a preset
// name without descenders (so its glyphs sit on the baseline like the status text's) and a curve with
// points where the labels would otherwise be: on the first bar number, under "100%" and beside "50%".
class Scene {
public:
    explicit Scene(Size size, int trigger = 0) : host(size.w, size.h) {
        host.values[5] = static_cast<float>(trigger);
        host.callbacks.presetName = "Duck Hard";
        host.callbacks.beatSlots = slots;
        host.frame.curve = curveOf({{0.0f, 0.0f, 1}, {0.025f, 1.0f, 2}, {0.04f, 0.62f, 1}, {0.6f, 1.0f, 0}});
        host.frame.tempo = 120.0f;
        host.frame.hostTempoValid = 1;
        host.frame.audioActive = 1;
        host.frame.receivesMidi = 1;
        host.frame.hasSecond = 1;
        for (int k = 0; k < 4; ++k) {
            host.frame.peak[k] = host.frame.peak2[k] = 0.6f;
            host.frame.level[k] = host.frame.level2[k] = 0.2f;
        }
        for (int i = 0; i < 512; ++i) {
            low[i] = -0.4f;
            high[i] = 0.4f;
            out[i] = 0.3f;
        }
        host.frame.minLeft = host.frame.minRight = low.data();
        host.frame.maxLeft = host.frame.maxRight = high.data();
        host.frame.outPeak = out.data();
        host.frame.columns = 512;
        host.frame.phase = 0.3f;
        for (int i = 0; i < 12; ++i) {
            publish();
            host.draw();
        }
    }

    // A playing 4/4 transport at the start of bar 3, so the grid numbers its bars from 3.
    void publish() {
        const double now = kst_beat_host_seconds();
        const KSTBeatTransport t{1, 1, 4, 4, 120.0, 2.0 + 0.3 * 0.25, 0.5, now, now};
        kst_beat_write(&slots[0], &t);
    }

    ShaperPanel& shaper() { return host.shaper(); }
    float scale() { return host.shaper().scale; }

    const RecordedCall* text(const std::string& name) const { return host.canvas.findText(name); }

    PanelHarness host;
    KSTBeatSlot slots[2]{};
    std::array<float, 512> low{}, high{}, out{};
};

class EverySize : public ::testing::TestWithParam<Size> {};

TEST_P(EverySize, AreasStayInsideThePanelAndTheDockBelowIt) {
    Scene scene(GetParam());
    ShaperPanel& p = scene.shaper();
    for (const Rect* r : {&p.panelRect, &p.curveRect, &p.meterRect}) {
        EXPECT_GT(r->w, 0.0f);
        EXPECT_GT(r->h, 0.0f);
    }
    const float s = scene.scale();
    const Box panel = viewBox(p.panelRect, s);
    EXPECT_TRUE(viewBox(p.curveRect, s).inside(panel));
    EXPECT_TRUE(viewBox(p.meterRect, s).inside(panel));
    const app::panels::Dock& dock = p.frame.dock;
    ASSERT_GT(dock.bandHeight, 0.0f);
    EXPECT_GE(dock.band.y, panel.y1) << "the dock band lies below the panel";
    EXPECT_LE(dock.band.x + dock.band.w, GetParam().w);
}

TEST_P(EverySize, NoTextIsDrawnOverAnother) {
    Scene scene(GetParam());
    std::vector<const RecordedCall*> texts = scene.host.canvas.texts();
    auto meterLetter = [](const std::string& t) { return t == "L" || t == "R" || t == "M" || t == "S"; };
    ASSERT_GT(texts.size(), 20u);
    for (size_t i = 0; i < texts.size(); ++i) {
        const Box a = boxOf(*texts[i]);
        EXPECT_GE(a.x0, 0.0f) << texts[i]->text;
        EXPECT_LE(a.x1, GetParam().w) << texts[i]->text;
        EXPECT_LE(a.y1, GetParam().h) << texts[i]->text;
        for (size_t j = i + 1; j < texts.size(); ++j) {
            // The meters' channel letters stand shoulder to shoulder under their bars by design.
            if (meterLetter(texts[i]->text) && meterLetter(texts[j]->text)) continue;
            // Glyph quads carry a pixel of padding around the ink.
            EXPECT_FALSE(a.overlaps(boxOf(*texts[j]), 1.0f))
                << "\"" << texts[i]->text << "\" and \"" << texts[j]->text << "\"";
        }
    }
    // The labels that are drawn keep their order.
    const RecordedCall* full = scene.text("100%");
    const RecordedCall* half = scene.text("50%");
    if (full && half) {
        EXPECT_GE(half->bounds.minY, full->bounds.maxY);
    }
}

TEST_P(EverySize, MeterBarsStayAboveTheirCaptions) {
    Scene scene(GetParam());
    const NVGcolor trough = nvgRGB(52, 9, 9);
    int troughs = 0;
    for (const RecordedCall* fill : scene.host.canvas.fills()) {
        if (!platform::sameColour(fill->colour(), trough)) continue;
        ++troughs;
        for (const RecordedCall* text : scene.host.canvas.texts())
            EXPECT_FALSE(boxOf(*fill).overlaps(boxOf(*text), 1.0f)) << "a bar under \"" << text->text << "\"";
    }
    if (fullSize(GetParam())) {
        EXPECT_GT(troughs, 0);
    }
    for (const char* caption : {"IN", "OUT"})
        ASSERT_NE(scene.text(caption), nullptr) << caption;
}

TEST_P(EverySize, LabelsKeepClearOfTheCurvesPoints) {
    Scene scene(GetParam());
    ShaperPanel& p = scene.shaper();
    const float s = scene.scale();
    const Rect& r = p.curveRect;
    std::vector<const RecordedCall*> labels;
    for (const RecordedCall* text : scene.host.canvas.texts()) {
        const bool barNumber = !text->text.empty() &&
                               std::isdigit(static_cast<unsigned char>(text->text[0])) &&
                               text->text.find_first_not_of("0123456789") == std::string::npos &&
                               viewBox(r, s).overlaps(boxOf(*text));
        if (text->text == "100%" || text->text == "50%" || barNumber) labels.push_back(text);
    }
    if (fullSize(GetParam())) {
        ASSERT_NE(scene.text("100%"), nullptr);
        ASSERT_NE(scene.text("3"), nullptr) << "the first bar is numbered";
    }
    for (const RecordedCall* label : labels) {
        const Box b = boxOf(*label);
        for (int32_t i = 0; i < p.shownCurve.count; ++i) {
            const float cx = (r.x + p.shownCurve.points[i].x * r.w) * s;
            const float cy = (r.bottom() - p.shownCurve.points[i].y * r.h) * s;
            // A point is drawn 5.5 units round with a 1.5-unit outline (content units).
            const float radius = (5.5f + 0.75f) * s;
            const float nx = std::clamp(cx, b.x0 + 1.0f, b.x1 - 1.0f);
            const float ny = std::clamp(cy, b.y0 + 1.0f, b.y1 - 1.0f);
            EXPECT_GE(std::hypot(cx - nx, cy - ny), radius) << "\"" << label->text << "\" under point " << i;
        }
    }
}

TEST_P(EverySize, PresetSelectorSitsInsideThePanelWithTheStatusOnItsBaseline) {
    Scene scene(GetParam());
    ShaperPanel& p = scene.shaper();
    const float s = scene.scale();
    float x = 0, y = 0, w = 0, h = 0;
    ASSERT_EQ(QNPanelPresetRect(scene.host.panel, &x, &y, &w, &h), 1);
    const Box field{x + 2, y + 7, x + w - 2, y + 7 + 30}; // the host's target is the field widened
    const Box panel = viewBox(p.panelRect, s);
    EXPECT_TRUE(field.inside(panel, 2.0f)) << "inside the panel's border, clear of it";
    EXPECT_FALSE(field.overlaps(viewBox(p.curveRect, s))) << "above the curve area";

    const RecordedCall* status = scene.text("120.0 BPM");
    const RecordedCall* name = scene.text("Duck Hard");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_FALSE(field.overlaps(boxOf(*status)));
    // Neither text has descenders: the bottoms of their glyphs mark their baselines.
    EXPECT_NEAR(status->bounds.maxY, name->bounds.maxY, 1.0f);
}

TEST(PresetSelector, ALongPresetNameEndsInAnEllipsisBeforeTheStatus) {
    for (Size size : {Size{468, 312}, Size{719.5f, 419.5f}, Size{3000, 600}}) {
        Scene scene(size);
        scene.host.callbacks.presetName = "A user preset whose name runs on and on well past the status text";
        scene.host.draw();
        const RecordedCall* status = scene.text("120.0 BPM");
        ASSERT_NE(status, nullptr);
        float x = 0, y = 0, w = 0, h = 0;
        ASSERT_EQ(QNPanelPresetRect(scene.host.panel, &x, &y, &w, &h), 1);
        EXPECT_LT(x + w - 2, status->bounds.minX) << nameOf(size);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EverySize, ::testing::ValuesIn(kSizes), [](const auto& info) {
    std::string name = nameOf(info.param);
    for (char& c : name)
        if (c == '.') c = '_';
    return name;
});

struct TriggerCase {
    Size size;
    int trigger;
    const char* name;
    bool whole; // shown whole; else cut with an ellipsis
};

class TriggerField : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(TriggerField, ShowsTheWholeNameWhereTheDockHasRoomAndMarksACut) {
    const TriggerCase& c = GetParam();
    Scene scene(c.size, c.trigger);
    std::string shown;
    for (const RecordedCall* text : scene.host.canvas.texts())
        shown.append("\"").append(text->text).append("\" ");
    SCOPED_TRACE(shown);
    if (c.whole) {
        EXPECT_NE(scene.text(c.name), nullptr) << c.name;
    } else {
        const RecordedCall* cut = nullptr;
        for (const RecordedCall* text : scene.host.canvas.texts())
            if (text->text.size() > kEllipsis.size() &&
                text->text.compare(text->text.size() - kEllipsis.size(), kEllipsis.size(), kEllipsis) == 0 &&
                std::string(c.name).rfind(text->text.substr(0, text->text.size() - kEllipsis.size()), 0) == 0)
                cut = text;
        ASSERT_NE(cut, nullptr) << c.name;
        EXPECT_GT(cut->text.size(), 6u) << "most of the name still shows: " << cut->text;
    }
    // The menus' fields, as the host opens them, neither overlap nor leave the band.
    const int count = QNPanelMenuAnchorCount(scene.host.panel);
    ASSERT_EQ(count, c.trigger == 2 ? 1 : 2) << "trigger and span; \"Free\" has a rate knob instead";
    std::vector<Box> fields;
    for (int i = 0; i < count; ++i) {
        float x = 0, y = 0, w = 0, h = 0;
        int selected = 0, entries = 0;
        QNPanelMenuAnchorInfo(scene.host.panel, i, &x, &y, &w, &h, &selected, &entries);
        fields.push_back({x, y, x + w, y + h});
    }
    if (fields.size() == 2) {
        EXPECT_FALSE(fields[0].overlaps(fields[1]));
    }
    const app::panels::Dock& dock = scene.shaper().frame.dock;
    const Box grid{dock.grid.x, dock.grid.y, dock.grid.x + dock.grid.w, dock.grid.y + dock.grid.h};
    for (const Box& f : fields)
        EXPECT_TRUE(f.inside(grid));
}

const Size kSmallest{468, 312};
const Size kDefault{719.5f, 419.5f};
const Size kLarge{1558, 909};

INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerField,
    ::testing::Values(
        TriggerCase{kSmallest, 0, "Host Sync", true}, TriggerCase{kSmallest, 2, "Free", true},
        TriggerCase{kSmallest, 3, "MIDI Clock", true}, TriggerCase{kSmallest, 4, "MIDI Note", true},
        TriggerCase{kSmallest, 5, "MIDI Gate", true}, TriggerCase{kSmallest, 1, "Restart on Play", true},
        TriggerCase{kDefault, 0, "Host Sync", true}, TriggerCase{kDefault, 1, "Restart on Play", true},
        TriggerCase{kDefault, 3, "MIDI Clock", true}, TriggerCase{kDefault, 4, "MIDI Note", true},
        TriggerCase{kDefault, 5, "MIDI Gate", true}, TriggerCase{kLarge, 1, "Restart on Play", true},
        TriggerCase{kLarge, 0, "Host Sync", true}),
    [](const auto& info) {
        std::string name = nameOf(info.param.size).append("_").append(std::to_string(info.param.trigger));
        for (char& c : name)
            if (c == '.') c = '_';
        return name;
    });

} // namespace
} // namespace quarnel::editor
