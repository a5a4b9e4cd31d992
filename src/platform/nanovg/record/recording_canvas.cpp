/*
 * Gives NanoVG a set of callbacks that store each draw call, and answers questions about the
 * stored calls by point, colour or text. The drawing callbacks copy paint, scissor and vertices
 * and pass them to record(), which adds the frame, the transform and any announced text. Calls
 * collect in drawing order across frames until clear(). The queries return pointers into that
 * list, so further drawing or clear() makes them invalid.
 */
#include "platform/nanovg/record/recording_canvas.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarnel::platform {
namespace {

// The user pointer is the canvas's own address, given to NanoVG in the constructor, so a canvas
// must stay where it was built; its deleted copy operations see to that.
RecordingCanvas* canvasOf(void* uptr) {
    return static_cast<RecordingCanvas*>(uptr);
}

RecordedBounds boundsOf(const std::vector<std::vector<RecordedPoint>>& paths) {
    // The limits start inverted so that the first point sets all four; without any point the
    // result is an empty rectangle at the origin.
    RecordedBounds b{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                     std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
    bool any = false;
    for (const auto& path : paths) {
        for (const auto& p : path) {
            b.minX = std::min(b.minX, p.x);
            b.minY = std::min(b.minY, p.y);
            b.maxX = std::max(b.maxX, p.x);
            b.maxY = std::max(b.maxY, p.y);
            any = true;
        }
    }
    return any ? b : RecordedBounds{};
}

// Counts the edges that a ray from the point towards larger x crosses; an odd number means inside.
// The edge from the last point back to the first is included, so the outline need not repeat its
// start.
bool insidePolygon(const std::vector<RecordedPoint>& poly, float x, float y) {
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto& a = poly[i];
        const auto& b = poly[j];
        // The y test is true only for edges with ends on different sides, which rules out
        // horizontal edges before the division and counts a shared corner once. For a square from
        // 0 to 10 and the point (5, 5), only the edge at x = 10 counts.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

// The point is inside when it lies on the same side of all three edges. Either winding is
// accepted, which matters because the winding alternates along a triangle strip. A point exactly
// on an edge counts as inside.
bool insideTriangle(RecordedPoint a, RecordedPoint b, RecordedPoint c, float x, float y) {
    auto side = [&](RecordedPoint p, RecordedPoint q) {
        return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
    };
    const float d1 = side(a, b);
    const float d2 = side(b, c);
    const float d3 = side(c, a);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

// NanoVG takes 0 as failure and would give up creating the context.
int renderCreate(void*, void*) {
    return 1;
}

int renderCreateTexture(void* uptr, int, int w, int h, int, const unsigned char*) {
    return canvasOf(uptr)->createTexture(w, h);
}

int renderDeleteTexture(void* uptr, int image) {
    canvasOf(uptr)->deleteTexture(image);
    return 1;
}

// Pixels are not kept, so an update has nothing to store and simply reports success.
int renderUpdateTexture(void*, int, int, int, int, int, const unsigned char*) {
    return 1;
}

int renderGetTextureSize(void* uptr, int image, int* w, int* h) {
    return canvasOf(uptr)->textureSize(image, w, h) ? 1 : 0;
}

void renderViewport(void*, float, float, float) {}
// Calls are recorded as they are issued, not on flush, so those of a cancelled frame stay in the
// list.
void renderCancel(void*) {}
void renderFlush(void*) {}
void renderDelete(void*) {}

void renderFill(void* uptr, NVGpaint* paint, NVGcompositeOperationState, NVGscissor* scissor, float,
                const float* bounds, const NVGpath* paths, int npaths) {
    RecordedCall call;
    call.kind = RecordedCall::Kind::Fill;
    call.paint = *paint;
    call.scissor = *scissor;
    for (int i = 0; i < npaths; ++i) {
        // The vertices lie in NanoVG's own buffer, which the next path reuses, so they have to be
        // copied here.
        std::vector<RecordedPoint> outline;
        outline.reserve(static_cast<size_t>(std::max(paths[i].nfill, 0)));
        for (int v = 0; v < paths[i].nfill; ++v)
            outline.push_back({paths[i].fill[v].x, paths[i].fill[v].y});
        call.paths.push_back(std::move(outline));
    }
    call.bounds = RecordedBounds{bounds[0], bounds[1], bounds[2], bounds[3]};
    canvasOf(uptr)->record(std::move(call));
}

void renderStroke(void* uptr, NVGpaint* paint, NVGcompositeOperationState, NVGscissor* scissor, float,
                  float strokeWidth, const NVGpath* paths, int npaths) {
    RecordedCall call;
    call.kind = RecordedCall::Kind::Stroke;
    call.paint = *paint;
    call.scissor = *scissor;
    call.strokeWidth = strokeWidth;
    for (int i = 0; i < npaths; ++i) {
        std::vector<RecordedPoint> strip;
        for (int v = 0; v < paths[i].nstroke; ++v)
            strip.push_back({paths[i].stroke[v].x, paths[i].stroke[v].y});
        call.paths.push_back(std::move(strip));
    }
    // Unlike the fill callback, this one receives no bounds, so they are computed from the strip
    // vertices and include the stroke's width.
    call.bounds = boundsOf(call.paths);
    canvasOf(uptr)->record(std::move(call));
}

void renderTriangles(void* uptr, NVGpaint* paint, NVGcompositeOperationState, NVGscissor* scissor,
                     const NVGvertex* verts, int nverts, float) {
    RecordedCall call;
    call.kind = RecordedCall::Kind::Text;
    call.paint = *paint;
    call.scissor = *scissor;
    // All glyphs of the call go into one path, three points per triangle, so a glyph's quad takes
    // six.
    std::vector<RecordedPoint> triangles;
    for (int v = 0; v < nverts; ++v)
        triangles.push_back({verts[v].x, verts[v].y});
    call.paths.push_back(std::move(triangles));
    call.bounds = boundsOf(call.paths);
    canvasOf(uptr)->record(std::move(call));
}

} // namespace

bool sameColour(NVGcolor a, NVGcolor b, float tolerance) {
    for (int i = 0; i < 4; ++i) {
        // A difference equal to the tolerance still matches, so a tolerance of 0 asks for equal
        // channels. Alpha is compared too.
        if (std::fabs(a.rgba[i] - b.rgba[i]) > tolerance) return false;
    }
    return true;
}

bool RecordedCall::isGradient() const {
    return !sameColour(paint.innerColor, paint.outerColor, 0.0f);
}

bool RecordedCall::covers(float x, float y) const {
    // A cheap rejection before the geometry is walked. The scissor plays no part in this answer;
    // scissorAllows() has to be asked separately.
    if (!bounds.contains(x, y)) return false;
    if (kind == Kind::Fill) {
        // Even-odd over all paths, so a hole cut with NVG_CW reads as uncovered.
        bool inside = false;
        for (const auto& path : paths) {
            // Fewer than three points enclose no area.
            if (path.size() >= 3 && insidePolygon(path, x, y)) inside = !inside;
        }
        return inside;
    }
    for (const auto& path : paths) {
        if (kind == Kind::Stroke) {
            // In a strip each point from the third on forms a triangle with the two before it, so
            // 5 points make 3 triangles.
            for (size_t i = 2; i < path.size(); ++i) {
                if (insideTriangle(path[i - 2], path[i - 1], path[i], x, y)) return true;
            }
        } else {
            // Text is a plain list of separate triangles, hence the step of three; 6 points make 2
            // triangles.
            for (size_t i = 2; i < path.size(); i += 3) {
                if (insideTriangle(path[i - 2], path[i - 1], path[i], x, y)) return true;
            }
        }
    }
    return false;
}

bool RecordedCall::scissorAllows(float x, float y) const {
    if (scissor.extent[0] < 0) return true;
    // The scissor transform maps scissor space to renderer space; invert it to test the point.
    float inverse[6];
    // A transform that cannot be inverted squeezes the scissor to no area, so no point is allowed.
    if (!nvgTransformInverse(inverse, scissor.xform)) return false;
    float sx = 0;
    float sy = 0;
    nvgTransformPoint(&sx, &sy, inverse, x, y);
    // The extents are half sizes around the scissor's centre. An untransformed scissor at (10, 10)
    // of 100 by 50 has its centre at (60, 35) and extents 50 and 25, so (110, 35) maps to x = 50
    // and is just allowed. The small margin absorbs rounding at the edge.
    return std::fabs(sx) <= scissor.extent[0] + 1e-3f && std::fabs(sy) <= scissor.extent[1] + 1e-3f;
}

RecordingCanvas::RecordingCanvas() {
    NVGparams params{};
    params.userPtr = this;
    // Without anti-aliasing the recorded outlines are exactly the drawn geometry, with no fringe.
    params.edgeAntiAlias = 0;
    params.renderCreate = renderCreate;
    params.renderCreateTexture = renderCreateTexture;
    params.renderDeleteTexture = renderDeleteTexture;
    params.renderUpdateTexture = renderUpdateTexture;
    params.renderGetTextureSize = renderGetTextureSize;
    params.renderViewport = renderViewport;
    params.renderCancel = renderCancel;
    params.renderFlush = renderFlush;
    params.renderFill = renderFill;
    params.renderStroke = renderStroke;
    params.renderTriangles = renderTriangles;
    params.renderDelete = renderDelete;
    // NanoVG copies the parameters, so the local may go away. It also creates its font atlas
    // during this call, so createTexture() runs while vg_ is still null.
    vg_ = nvgCreateInternal(&params, nullptr);
}

RecordingCanvas::~RecordingCanvas() {
    // NanoVG deletes its font textures through the callbacks here, while the members they use are
    // still alive.
    if (vg_ != nullptr) nvgDeleteInternal(vg_);
}

void RecordingCanvas::beginFrame(float width, float height, float pixelRatio) {
    // The counter starts at -1, so the first frame is 0 and a call made before any frame carries
    // -1.
    ++frame_;
    if (vg_ != nullptr) nvgBeginFrame(vg_, width, height, pixelRatio);
}

void RecordingCanvas::endFrame() {
    if (vg_ != nullptr) nvgEndFrame(vg_);
}

// The text waits for the next text call, even across frames. A second note before then replaces
// the first.
void RecordingCanvas::noteText(std::string_view text) {
    pendingText_.assign(text);
    hasPendingText_ = true;
}

void RecordingCanvas::record(RecordedCall call) {
    call.frame = frame_;
    // NanoVG calls back from inside nvgFill/nvgStroke/nvgText, so its state is still the caller's.
    if (vg_ != nullptr) nvgCurrentTransform(vg_, call.transform);
    // Fills and strokes in between leave the note waiting. Only the first text call takes it, so
    // if NanoVG splits a string into several calls, the later ones have no text.
    if (call.kind == RecordedCall::Kind::Text && hasPendingText_) {
        call.text = std::move(pendingText_);
        // A moved-from string has unspecified contents, so it is emptied explicitly.
        pendingText_.clear();
        hasPendingText_ = false;
    }
    calls_.push_back(std::move(call));
}

std::vector<const RecordedCall*> RecordingCanvas::fills() const {
    std::vector<const RecordedCall*> out;
    for (const auto& c : calls_) {
        if (c.kind == RecordedCall::Kind::Fill) out.push_back(&c);
    }
    return out;
}

std::vector<const RecordedCall*> RecordingCanvas::strokes() const {
    std::vector<const RecordedCall*> out;
    for (const auto& c : calls_) {
        if (c.kind == RecordedCall::Kind::Stroke) out.push_back(&c);
    }
    return out;
}

std::vector<const RecordedCall*> RecordingCanvas::texts() const {
    std::vector<const RecordedCall*> out;
    for (const auto& c : calls_) {
        if (c.kind == RecordedCall::Kind::Text) out.push_back(&c);
    }
    return out;
}

// Textures and the frame counter are kept: NanoVG still holds the texture ids, and frame numbers
// go on rising.
void RecordingCanvas::clear() {
    calls_.clear();
    pendingText_.clear();
    hasPendingText_ = false;
}

const RecordedCall* RecordingCanvas::topFillAt(float x, float y) const {
    // Later calls paint over earlier ones, so the search runs backwards. Neither the scissor nor
    // the alpha is considered, so a fully transparent fill can be the answer.
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
        if (it->kind == RecordedCall::Kind::Fill && it->covers(x, y)) return &*it;
    }
    return nullptr;
}

// Returns the earliest match, even when a later fill hides it, unlike topFillAt(). A gradient is
// compared by its start colour only.
const RecordedCall* RecordingCanvas::fillAt(float x, float y, NVGcolor colour, float tolerance) const {
    for (const auto& c : calls_) {
        if (c.kind == RecordedCall::Kind::Fill && sameColour(c.colour(), colour, tolerance) && c.covers(x, y))
            return &c;
    }
    return nullptr;
}

const RecordedCall* RecordingCanvas::strokeAt(float x, float y, NVGcolor colour, float tolerance) const {
    for (const auto& c : calls_) {
        if (c.kind == RecordedCall::Kind::Stroke && sameColour(c.colour(), colour, tolerance) &&
            c.covers(x, y))
            return &c;
    }
    return nullptr;
}

// An empty string finds the first text run that has no announced text.
const RecordedCall* RecordingCanvas::findText(std::string_view text) const {
    for (const auto& c : calls_) {
        if (c.kind == RecordedCall::Kind::Text && c.text == text) return &c;
    }
    return nullptr;
}

// Ids start at 1 because NanoVG reads 0 as a failed texture, and they are not reused after a
// deletion.
int RecordingCanvas::createTexture(int w, int h) {
    textures_.push_back({nextTexture_, w, h});
    return nextTexture_++;
}

bool RecordingCanvas::textureSize(int image, int* w, int* h) const {
    for (const auto& t : textures_) {
        if (t.id == image) {
            if (w != nullptr) *w = t.w;
            if (h != nullptr) *h = t.h;
            return true;
        }
    }
    return false;
}

void RecordingCanvas::deleteTexture(int image) {
    // An unknown id removes nothing.
    std::erase_if(textures_, [image](const Texture& t) { return t.id == image; });
}

} // namespace quarnel::platform
