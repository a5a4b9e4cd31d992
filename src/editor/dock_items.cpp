/*
 * Builds the shaper's dock for the current parameter values: knobs and menus in three named
 * groups. dockItems adds them in display order, using knobItem for continuous parameters and
 * menuItem for choices. Each item carries a snapshot of its value and a callback that writes back
 * through the PanelContext it is handed, so nothing here keeps the context. Trigger and span come
 * from the caller; the other values are read from the context.
 */
#include "editor/dock_items.h"

#include "editor/dock_texts.h"
#include "panels/context.h"
#include "shaper/param_table.h"

#include <utility>

namespace quarnel::editor {

using app::panels::DockItem;
using app::panels::DockItemKind;
using app::panels::PanelContext;

namespace {

// Knob captions by parameter id; span and trigger are menus and never knobs.
constexpr const char* kKnobLabels[13] = {"DEPTH", "SMOOTH", "MIX", "OUTPUT", "", "", "RATE",
                                         "PHASE", "",       "",    "",       "", ""};

// Ids beyond the table get an empty caption instead of reading past its end.
const char* knobLabel(uint32_t id) {
    return id < 13 ? kKnobLabels[id] : "";
}

} // namespace

DockItem knobItem(PanelContext& context, uint32_t id, int32_t tag) {
    DockItem item;
    item.kind = DockItemKind::Knob;
    item.label = knobLabel(id);
    // The key is built from the caption, as in "shaper.DEPTH", so renaming a knob changes its key,
    // and two knobs with the same caption would share one.
    item.key = "shaper." + item.label;
    item.tag = tag;
    const float plain = context.value(id);
    item.valueText = knobText(id, plain);
    // Knobs work in positions, not plain values: knobPosition converts on the way in, for the
    // current value and the default alike, and knobPlain converts back in onChange.
    item.value = knobPosition(id, plain);
    const QNShaperParamInfo* info = QNShaperParamInfoAt(id);
    item.defaultValue = knobPosition(id, info ? info->def : 0.0f);
    item.ids = {id};
    // The id is captured by value because the callback runs after this function has returned.
    item.onChange = [id](PanelContext& ctx, float v) { ctx.nudge(id, knobPlain(id, v)); };
    return item;
}

DockItem menuItem(std::string key, std::string label, std::string valueText, std::vector<std::string> choices,
                  int32_t selected, int32_t tag, std::function<void(PanelContext&, int32_t)> onChoose) {
    DockItem item;
    item.kind = DockItemKind::Menu;
    item.key = std::move(key);
    item.label = std::move(label);
    item.valueText = std::move(valueText);
    item.choices = std::move(choices);
    item.selected = selected;
    item.tag = tag;
    item.onChoose = std::move(onChoose);
    // A menu has no knob position. These two fixed numbers differ, so comparing them does not make
    // a menu look as if it sat at its default.
    item.value = 0.0f;
    item.defaultValue = -1.0f;
    return item;
}

void dockItems(PanelContext& context, int32_t trigger, int32_t span, bool receivesMidi) {
    context.groupNames.clear();
    context.groupNames[kTimingTag] = "TIMING";
    context.groupNames[kMidiTag] = "MIDI";
    context.groupNames[kShapeTag] = "SHAPE";

    // A MIDI trigger left over from an instance that had MIDI still names itself, though it lies
    // outside the offered list and so marks no entry.
    context.dockItem(menuItem("shaper.trigger", "TRIGGER", QNShaperTriggerName(trigger),
                              triggerChoices(receivesMidi), trigger, kTimingTag,
                              [](PanelContext& ctx, int32_t i) { ctx.set(5, static_cast<float>(i)); }));
    // Trigger 2 runs at a free rate, so the RATE knob takes the place of the SPAN menu. The drawn
    // grid tests the same number and disappears with it.
    if (trigger == 2) {
        context.dockItem(knobItem(context, 6, kTimingTag));
    } else {
        context.dockItem(menuItem("shaper.span", "SPAN", QNShaperSpanName(span), spanChoices(), span,
                                  kTimingTag,
                                  [](PanelContext& ctx, int32_t i) { ctx.set(4, static_cast<float>(i)); }));
    }
    context.dockItem(knobItem(context, 7, kTimingTag));

    if (receivesMidi) {
        // Parameters are stored as floats, so the channel is rounded to an index before it selects
        // a menu entry. The callback stores the chosen index unchanged.
        const int channel = roundIndex(context.value(10));
        context.dockItem(menuItem("shaper.channel", "CHANNEL", channelText(channel), channelChoices(),
                                  channel, kMidiTag,
                                  [](PanelContext& ctx, int32_t i) { ctx.set(10, static_cast<float>(i)); }));
        const int low = roundIndex(context.value(11));
        const int high = roundIndex(context.value(12));
        context.dockItem(menuItem("shaper.notes", "NOTES", notesText(low, high), notesChoices(),
                                  notesSelection(low, high), kMidiTag, [](PanelContext& ctx, int32_t i) {
                                      // Two gestures, low first, so a host that records them replays the
                                      // range in the same order.
                                      const NoteRange range = notesRangeOf(i);
                                      // The entry index is not a parameter value here:
                                      // notesRangeOf turns it into two notes, and notesSelection
                                      // goes the other way to mark the current entry.
                                      ctx.set(11, static_cast<float>(range.low));
                                      ctx.set(12, static_cast<float>(range.high));
                                  }));
        const float velocity = context.value(9);
        context.dockItem(menuItem("shaper.velocity", "VELOCITY", velocityText(velocity), velocityChoices(),
                                  velocitySelection(velocity), kMidiTag, [](PanelContext& ctx, int32_t i) {
                                      // The index is checked before it reaches kVel; anything
                                      // outside 0 to 4 leaves the velocity as it was.
                                      if (i >= 0 && i < 5) ctx.set(9, static_cast<float>(kVel[i]));
                                  }));
    }

    // DEPTH, SMOOTH, MIX and OUTPUT come last and are present whatever the trigger or MIDI
    // setting.
    for (uint32_t id : {0u, 1u, 2u, 3u})
        context.dockItem(knobItem(context, id, kShapeTag));
}

} // namespace quarnel::editor
