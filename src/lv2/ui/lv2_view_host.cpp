#include "lv2/ui/lv2_view_host.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarnel::lv2::ui {

LV2ViewHost::LV2ViewHost(desktop::Effect& effect, const std::vector<PortInfo>& ports,
                         LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch,
                         Plugin* instance)
    : effect_(&effect), write_(write), controller_(controller), touch_(touch), instance_(instance),
      portOfId_(desktop::Effect::kMaxParams, -1), shown_(desktop::Effect::kMaxParams, 0.0f),
      played_(desktop::Effect::kMaxParams, 0.0f) {
    for (const PortInfo& port : ports) {
        if (port.kind != PortKind::Parameter || port.spec == nullptr) continue;
        const std::uint32_t id = port.spec->id;
        if (id >= desktop::Effect::kMaxParams) continue;
        if (idOfPort_.size() <= port.index) idOfPort_.resize(port.index + 1, kNoId);
        idOfPort_[port.index] = id;
        portOfId_[id] = port.index;
        // Until the host speaks, the effect's own value: the one the instance runs with.
        shown_[id] = effect.value(id);
        played_[id] = shown_[id];
    }
}

bool LV2ViewHost::alive() const {
    return !closed_;
}

desktop::Effect* LV2ViewHost::effect() {
    return closed_ ? nullptr : effect_;
}

std::int64_t LV2ViewHost::portOf(std::uint32_t id) const {
    return id < portOfId_.size() ? portOfId_[id] : -1;
}

float LV2ViewHost::value(std::uint32_t id) {
    if (closed_) return 0.0f;
    if (portOf(id) < 0) return effect_->value(id);
    // Qtractor sets the ports of a preset it loads without a port_event, so the editor would keep showing
    // the old values: a value the effect took from its port since the last look is shown as well.
    const float played = effect_->value(id);
    if (played != played_[id]) {
        played_[id] = played;
        shown_[id] = played;
    }
    return shown_[id];
}

bool LV2ViewHost::portEvent(std::uint32_t port, float value) {
    if (closed_ || port >= idOfPort_.size() || idOfPort_[port] == kNoId) return false;
    const std::uint32_t id = idOfPort_[port];
    const desktop::ParamSpec* spec = effect_->param(id);
    if (spec == nullptr || std::isnan(value)) return false;
    shown_[id] = std::clamp(value, spec->min, spec->max);
    return true;
}

void LV2ViewHost::touch(std::uint32_t port, bool grabbed) {
    if (touch_ != nullptr && touch_->touch != nullptr) touch_->touch(touch_->handle, port, grabbed);
}

void LV2ViewHost::beginEdit(std::uint32_t id) {
    if (closed_) return;
    const std::int64_t port = portOf(id);
    if (port < 0) return;
    // One grab per port however often the editor opens it; the host counts none twice.
    if (grabbed_.insert(static_cast<std::uint32_t>(port)).second)
        touch(static_cast<std::uint32_t>(port), true);
}

void LV2ViewHost::performEdit(std::uint32_t id, float plain) {
    if (closed_) return;
    // Ids without a spec, the bypass among them, are the host's alone.
    const desktop::ParamSpec* spec = effect_->param(id);
    if (spec == nullptr) return;
    float v = std::isnan(plain) ? spec->min : std::clamp(plain, spec->min, spec->max);
    v = steppedValue(*spec, v);
    const std::int64_t port = portOf(id);
    if (port < 0) {
        // Not a port: the setting travels with the saved state only, so the effect holds it and the host
        // hears of the change as of any other edit of that state.
        effect_->setValue(id, v);
        stateEdited();
        return;
    }
    shown_[id] = v;
    played_[id] = v;
    // A host may run no blocks while the editor is open (Qtractor shows the editor of a plug-in added in its
    // track dialog before the track exists): the effect would lag the editor, and a curve edit, which starts
    // from the shape the effect plays, would be lost. The effect takes the value now; the port brings it too,
    // and the instance takes the port's value again at its next block, so that a host that refuses the
    // write (automation playing) keeps the sound on what its port says.
    effect_->setValue(*spec, v);
    if (instance_ != nullptr) instance_->portEdited(static_cast<std::uint32_t>(port));
    if (write_ != nullptr) write_(controller_, static_cast<std::uint32_t>(port), sizeof(float), 0, &v);
}

void LV2ViewHost::endEdit(std::uint32_t id) {
    if (closed_) return;
    const std::int64_t port = portOf(id);
    if (port < 0) return;
    if (grabbed_.erase(static_cast<std::uint32_t>(port)) != 0) touch(static_cast<std::uint32_t>(port), false);
}

void LV2ViewHost::presetEdit(std::uint32_t id, float plain) {
    beginEdit(id);
    performEdit(id, plain);
    endEdit(id);
}

void LV2ViewHost::selectFactoryPreset(int index) {
    if (closed_) return;
    if (index < 0 || static_cast<std::size_t>(index) >= effect_->presets.size()) return;
    const desktop::ParamValues values = effect_->presetValues(index);
    for (const auto& [id, value] : values)
        presetEdit(id, value);
    effect_->setCurrentPreset({index, effect_->presets[static_cast<std::size_t>(index)].name});
    // The preset's name is saved state that no port carries, and its values may be the current ones.
    stateEdited();
}

void LV2ViewHost::applyUserPreset(const desktop::ParamValues& values, const desktop::PresetInfo& info) {
    if (closed_) return;
    for (const auto& [id, value] : values)
        presetEdit(id, value);
    effect_->setCurrentPreset(info);
    // Its name and custom curve are saved state that no port carries (the curve is read next).
    stateEdited();
}

void LV2ViewHost::stateEdited() {
    if (!closed_ && instance_ != nullptr) instance_->stateEdited();
}

void LV2ViewHost::close() {
    if (closed_) return;
    // A host left with a grabbed control would keep it from its automation.
    for (const std::uint32_t port : grabbed_)
        touch(port, false);
    grabbed_.clear();
    closed_ = true;
}

} // namespace quarnel::lv2::ui
