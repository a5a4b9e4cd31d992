#pragma once

// A NanoVG back end that draws nothing and remembers everything: every fill, stroke and text run with its
// paint, scissor and geometry, in renderer (device) coordinates. Tests draw through it and then ask what
// was drawn where, without a GPU.

#include "nanovg.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::platform {

struct RecordedPoint {
    float x = 0;
    float y = 0;
};

struct RecordedBounds {
    float minX = 0;
    float minY = 0;
    float maxX = 0;
    float maxY = 0;

    // [any thread]
    bool contains(float x, float y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
    float width() const { return maxX - minX; }
    float height() const { return maxY - minY; }
};

struct RecordedCall {
    enum class Kind { Fill, Stroke, Text };

    Kind kind = Kind::Fill;
    NVGpaint paint{};     // inner/outer colours, gradient extent, radius, feather and transform
    NVGscissor scissor{}; // extent < 0 means no scissor
    float transform[6] = {1, 0, 0, 1, 0, 0}; // the renderer's current transform when the call was made
    float strokeWidth = 0;                   // strokes only, already scaled by the transform
    RecordedBounds bounds;                   // of all vertices, in renderer coordinates
    // Fills: each path's outline; strokes: each path's triangle strip; text: the glyph quads' triangles.
    std::vector<std::vector<RecordedPoint>> paths;
    std::string text; // text runs announced through RecordingCanvas::noteText, else empty
    int frame = 0;    // index of the frame (beginFrame call) the call was made in

    // [any thread] The paint's inner colour: the fill or stroke colour, or a gradient's start.
    NVGcolor colour() const { return paint.innerColor; }
    // [any thread]
    bool isGradient() const;
    // [any thread] True when (x, y) lies inside one of the fill paths (even-odd over all paths), or for
    // strokes and text inside one of the triangles.
    bool covers(float x, float y) const;
    // [any thread] True when (x, y) lies inside the scissor, or there is none.
    bool scissorAllows(float x, float y) const;
};

// [any thread] Colours compare channel by channel within a tolerance (0..1 units).
bool sameColour(NVGcolor a, NVGcolor b, float tolerance = 0.5f / 255.0f);

class RecordingCanvas {
public:
    // [main thread] Creates the NanoVG context over the recorder; vg() is null only when NanoVG refuses.
    RecordingCanvas();
    ~RecordingCanvas();
    RecordingCanvas(const RecordingCanvas&) = delete;
    RecordingCanvas& operator=(const RecordingCanvas&) = delete;

    // [main thread]
    NVGcontext* vg() const { return vg_; }
    // [main thread] nvgBeginFrame / nvgEndFrame over a window of the given size.
    void beginFrame(float width, float height, float pixelRatio = 1.0f);
    void endFrame();

    // [main thread] Names the next text run; theme::text announces its strings this way.
    void noteText(std::string_view text);

    // [main thread]
    const std::vector<RecordedCall>& calls() const { return calls_; }
    std::vector<const RecordedCall*> fills() const;
    std::vector<const RecordedCall*> strokes() const;
    std::vector<const RecordedCall*> texts() const;
    void clear();

    // [main thread] The last fill covering (x, y) (the one on top), or null.
    const RecordedCall* topFillAt(float x, float y) const;
    // [main thread] Any fill covering (x, y) whose inner colour matches, or null.
    const RecordedCall* fillAt(float x, float y, NVGcolor colour, float tolerance = 0.5f / 255.0f) const;
    // [main thread] Any stroke covering (x, y) in the given colour, or null.
    const RecordedCall* strokeAt(float x, float y, NVGcolor colour, float tolerance = 0.5f / 255.0f) const;
    // [main thread] The first text run with exactly this text, or null.
    const RecordedCall* findText(std::string_view text) const;

    // [main thread] Called by the NanoVG callbacks, from inside the drawing calls.
    void record(RecordedCall call);
    int createTexture(int w, int h);
    bool textureSize(int image, int* w, int* h) const;
    void deleteTexture(int image);

private:
    struct Texture {
        int id = 0;
        int w = 0;
        int h = 0;
    };

    NVGcontext* vg_ = nullptr;
    std::vector<RecordedCall> calls_;
    std::vector<Texture> textures_;
    std::string pendingText_;
    bool hasPendingText_ = false;
    int nextTexture_ = 1;
    int frame_ = -1;
};

} // namespace quarnel::platform
