#pragma once

// The host side of an LV2 UI for the tests: a write function and ui:touch that record what the editor
// sends, ui:resize that records the sizes it reports, and the feature list a host hands instantiate
// (parent, instance-access, URID map, options with a scale factor), each of them optional.

#include "lv2/lv2_host.h"

#include <cstdint>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <utility>
#include <vector>

namespace quarnel::lv2::testing {

struct UiHost {
    struct Write {
        std::uint32_t port;
        float value;
        std::uint32_t size;
        std::uint32_t format;
    };
    struct Touch {
        std::uint32_t port;
        bool grabbed;
    };

    std::vector<Write> writes;
    std::vector<Touch> touches;
    std::vector<std::pair<int, int>> sizes;
    // Every host call in order: 'w' write, 'g' grab, 'r' release.
    std::string order;

    explicit UiHost(UridMap& map) : map_(map) {
        touch_.handle = this;
        touch_.touch = [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
            auto* self = static_cast<UiHost*>(h);
            self->touches.push_back({port, grabbed});
            self->order += grabbed ? 'g' : 'r';
        };
        resize_.handle = this;
        resize_.ui_resize = [](LV2UI_Feature_Handle h, int width, int height) {
            static_cast<UiHost*>(h)->sizes.emplace_back(width, height);
            return 0;
        };
    }

    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                      const void* buffer) {
        auto* self = static_cast<UiHost*>(controller);
        float v = 0.0f;
        if (size == sizeof(float)) std::memcpy(&v, buffer, sizeof v);
        self->writes.push_back({port, v, size, format});
        self->order += 'w';
    }

    struct Options {
        bool parent = true;
        bool instance = true;
        bool touch = true;
        bool resize = true;
        float scaleFactor = 0.0f; // 0: none given
    };

    // The features for `instance` inside `parent`; valid while this object lives and until the next call.
    const LV2_Feature* const* features(void* parent, LV2_Handle instance, const Options& o) {
        list_.clear();
        storage_.clear();
        storage_.reserve(8);
        auto add = [this](const char* uri, void* data) { storage_.push_back({uri, data}); };
        if (o.parent) add(LV2_UI__parent, parent);
        if (o.instance) add(LV2_INSTANCE_ACCESS_URI, instance);
        if (o.touch) add(LV2_UI__touch, &touch_);
        if (o.resize) add(LV2_UI__resize, &resize_);
        add(LV2_URID__map, map_.map());
        scale_ = o.scaleFactor;
        options_[0] = {LV2_OPTIONS_INSTANCE,  0,      map_(LV2_UI__scaleFactor), sizeof(float),
                       map_(LV2_ATOM__Float), &scale_};
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        if (o.scaleFactor > 0.0f) add(LV2_OPTIONS__options, options_);
        for (const LV2_Feature& f : storage_)
            list_.push_back(&f);
        list_.push_back(nullptr);
        return list_.data();
    }

    void clear() {
        writes.clear();
        touches.clear();
        sizes.clear();
        order.clear();
    }

private:
    UridMap& map_;
    LV2UI_Touch touch_{};
    LV2UI_Resize resize_{};
    float scale_ = 0.0f;
    LV2_Options_Option options_[2]{};
    std::vector<LV2_Feature> storage_;
    std::vector<const LV2_Feature*> list_;
};

} // namespace quarnel::lv2::testing
