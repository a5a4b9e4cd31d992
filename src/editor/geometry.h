#pragma once
// Rectangles of the shaper panel's layout, in content units.

namespace quarnel::editor {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    float right() const { return x + w; }
    float bottom() const { return y + h; }
};

} // namespace quarnel::editor
