#pragma once

// Real pictures without a display: an EGL surfaceless context (Mesa's software renderer does), an
// offscreen framebuffer, NanoVG's OpenGL 3 back end over it, read-back and PNG writing.

#include "nanovg.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarnel::platform {

class OffscreenCanvas {
public:
    // [main thread] A canvas of width x height logical units drawn at `scale` pixels per unit. Null when
    // no context can be made; `error` (when given) then says why.
    static std::unique_ptr<OffscreenCanvas> create(int width, int height, float scale = 1.0f,
                                                   std::string* error = nullptr);
    ~OffscreenCanvas();
    OffscreenCanvas(const OffscreenCanvas&) = delete;
    OffscreenCanvas& operator=(const OffscreenCanvas&) = delete;

    // [main thread]
    NVGcontext* vg() const;
    int width() const; // logical units
    int height() const;
    int pixelWidth() const; // pixels
    int pixelHeight() const;
    float scale() const;

    // [main thread] Clears to the colour and begins a NanoVG frame over the whole canvas.
    void beginFrame(NVGcolor clear = nvgRGBA(0, 0, 0, 0));
    // [main thread] Ends the frame and reads the pixels back.
    void endFrame();

    // [main thread] RGBA bytes, top row first, pixelWidth() x pixelHeight(), straight (not premultiplied)
    // alpha; valid after endFrame().
    const std::vector<uint8_t>& pixels() const;
    // [main thread] The pixel at (px, py), top-left origin; transparent black outside.
    NVGcolor pixel(int px, int py) const;
    // [main thread] The pixel under a point in logical units.
    NVGcolor pixelAt(float x, float y) const;
    // [main thread] Writes pixels() as an 8-bit RGBA PNG; false (and `error`) when the file cannot be made.
    bool writePng(const std::string& path, std::string* error = nullptr) const;

    struct Impl;

private:
    explicit OffscreenCanvas(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace quarnel::platform
