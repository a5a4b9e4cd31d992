#include "panels/context.h"

#include "panels/dock.h"
#include "shaper/param_table.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarnel::app::panels {

namespace {

// Edits stay inside the parameter's range, so a drag that overshoots never reaches the host
// unclamped. Ids without a row pass through unchanged.
// False when the value cannot be used at all (NaN, or infinite without a range to clamp it into).
bool clampToRange(uint32_t id, float& v) {
    const QNShaperParamInfo* info = QNShaperParamInfoAt(id);
    if (std::isnan(v)) return false;
    if (info == nullptr) return std::isfinite(v);
    v = std::clamp(v, info->min, info->max);
    return true;
}

} // namespace

bool PanelContext::sends(uint32_t id) const {
    return isPublished && isPublished(id) && callbacks != nullptr && callbacks->setValue != nullptr;
}

float PanelContext::value(uint32_t id) const {
    if (isPublished && isPublished(id)) {
        if (callbacks == nullptr || callbacks->value == nullptr) return 0.0f;
        // What the host holds is shown as it is, even outside the range (a channel of 20 reads 20, and
        // no list entry is marked); only a NaN, which no text or angle can show, reads as the default.
        float v = callbacks->value(callbacks->user, id);
        if (std::isnan(v)) {
            const QNShaperParamInfo* info = QNShaperParamInfoAt(id);
            return info != nullptr ? info->def : 0.0f;
        }
        return v;
    }
    return defaultValue ? defaultValue(id) : 0.0f;
}

void PanelContext::beginGesture(uint32_t id) {
    if (sends(id)) callbacks->setValue(callbacks->user, id, value(id), 0);
}

void PanelContext::nudge(uint32_t id, float v) {
    if (sends(id) && clampToRange(id, v)) callbacks->setValue(callbacks->user, id, v, 1);
}

void PanelContext::endGesture(uint32_t id) {
    if (sends(id)) callbacks->setValue(callbacks->user, id, value(id), 2);
}

void PanelContext::set(uint32_t id, float v) {
    // An unusable value makes no edit at all rather than an empty gesture.
    if (!sends(id) || !clampToRange(id, v)) return;
    beginGesture(id);
    nudge(id, v);
    endGesture(id);
}

float PanelContext::viewOption(uint32_t id, float fallback) const {
    if (id < 900 || id > 912 || callbacks == nullptr) return fallback;
    const float v = callbacks->viewOptions[id - 900];
    return v >= 0.0f ? v : fallback; // a NaN entry counts as not set
}

void PanelContext::dockItem(DockItem item) {
    if (items == nullptr) return;
    if (item.group.empty()) item.group = currentGroup;
    if (item.group.empty()) {
        const auto named = groupNames.find(item.tag);
        if (named != groupNames.end()) item.group = named->second;
    }
    items->push_back(std::move(item));
}

HitPicker::HitPicker(const PanelContext& context)
    : context(&context), px(context.pointerX), py(context.pointerY) {}

void HitPicker::circle(int32_t id, float cx, float cy, float r) {
    const float scale = context != nullptr ? context->scale : 1.0f;
    const float catchRadius = std::max(r, 22.0f / std::max(scale, 0.01f));
    const float d = std::hypot(px - cx, py - cy);
    if (!(d <= catchRadius)) return;
    if (px < cx - catchRadius || px >= cx + catchRadius || py < cy - catchRadius || py >= cy + catchRadius)
        return;
    const float score = std::max(d - r, 0.0f);
    if (score < bestDistance) {
        bestDistance = score;
        bestId = id;
    }
}

} // namespace quarnel::app::panels
