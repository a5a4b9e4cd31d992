/*
 * Draws NanoVG frames into a framebuffer object that has no window behind it, and keeps the result
 * as RGBA bytes in memory. create() checks and rounds the size, then setUp() makes the display,
 * context, buffers and NanoVG in that order; when a step fails, the Impl destructor releases what
 * was already made. A frame runs from beginFrame() through drawing on vg() to endFrame(), which
 * converts the picture into the pixel buffer. The pixel lookups and writePng() read that buffer
 * and need no OpenGL context.
 */
#include "platform/offscreen/offscreen_canvas.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <png.h>
#include <string_view>

#define NANOVG_GL3 1
#include "nanovg_gl.h"

namespace quarnel::platform {

// Null and zero handles mean "not made yet", which lets the destructor run after a setUp() that
// stopped halfway.
struct OffscreenCanvas::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depthStencil = 0;
    NVGcontext* vg = nullptr;
    int width = 0;
    int height = 0;
    int pixelWidth = 0;
    int pixelHeight = 0;
    float scale = 1;
    // Sized once in setUp() and zero-filled, so lookups before the first endFrame() give
    // transparent black.
    std::vector<uint8_t> pixels;

    bool makeCurrent() const {
        return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
    }

    // GL objects can be deleted only while their context is current, so they go first and the
    // context last.
    ~Impl() {
        if (context != EGL_NO_CONTEXT && makeCurrent()) {
            if (vg != nullptr) nvgDeleteGL3(vg);
            if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
            if (colour != 0) glDeleteRenderbuffers(1, &colour);
            if (depthStencil != 0) glDeleteRenderbuffers(1, &depthStencil);
            // EGL puts off destroying a context that is still current, so it is released from the
            // thread before eglDestroyContext.
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        // The display is shared by every canvas of the process (EGL hands out one per platform), so it is
        // left initialised rather than terminated under another canvas.
    }
};

namespace {

// Returns false so that callers can return its result directly. eglGetError reports the latest EGL
// call of this thread and resets the code, so no other EGL call may come between the failure and
// this one.
bool fail(std::string* error, const char* what) {
    if (error != nullptr) {
        char code[32];
        std::snprintf(code, sizeof code, " (EGL error 0x%04x)", static_cast<unsigned>(eglGetError()));
        *error = std::string(what) + code;
    }
    return false;
}

EGLDisplay surfacelessDisplay() {
    // Mesa's surfaceless platform needs neither a display server nor a GPU (llvmpipe renders in software).
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // Asking without a display lists the client extensions, and gives null where EGL has none.
    // This test has to come before the lookup below, because eglGetProcAddress may return a
    // pointer even for an unsupported function.
    if (extensions == nullptr ||
        std::string_view(extensions).find("EGL_MESA_platform_surfaceless") == std::string_view::npos)
        return EGL_NO_DISPLAY;
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// Needs pixelWidth and pixelHeight already filled in. Handles are stored in impl as soon as they
// exist, so a false return leaves nothing for this function to undo.
bool setUp(OffscreenCanvas::Impl& impl, std::string* error) {
    impl.display = surfacelessDisplay();
    if (impl.display == EGL_NO_DISPLAY)
        return fail(error, "no EGL surfaceless platform (Mesa's libegl-mesa0)");
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(impl.display, &major, &minor) != EGL_TRUE) return fail(error, "eglInitialize failed");
    // eglCreateContext makes a context for the API bound at that moment, and the default is OpenGL
    // ES, so this must come first.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return fail(error, "EGL cannot bind desktop OpenGL");

    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // Finding no match still counts as success for eglChooseConfig, so the number of configs is
    // tested too.
    if (eglChooseConfig(impl.display, configAttribs, &config, 1, &configs) != EGL_TRUE || configs < 1)
        config = nullptr; // EGL_KHR_no_config_context: the framebuffer object carries the format instead
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    impl.context = eglCreateContext(impl.display, config, EGL_NO_CONTEXT, contextAttribs);
    if (impl.context == EGL_NO_CONTEXT) return fail(error, "no OpenGL 3.3 core context");
    if (!impl.makeCurrent()) return fail(error, "eglMakeCurrent without a surface failed");

    // Renderbuffers are enough here, since the picture is drawn and read back but not sampled as a
    // texture.
    glGenRenderbuffers(1, &impl.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, impl.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, impl.pixelWidth, impl.pixelHeight);
    // NanoVG fills concave paths through the stencil buffer.
    glGenRenderbuffers(1, &impl.depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, impl.depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, impl.pixelWidth, impl.pixelHeight);
    glGenFramebuffers(1, &impl.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, impl.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, impl.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              impl.depthStencil);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        if (error != nullptr) *error = "the offscreen framebuffer is incomplete";
        return false;
    }
    // Antialiasing comes from NanoVG's own edge geometry, as the buffers are single-sampled.
    // Stencil strokes keep a translucent stroke from blending twice where it overlaps itself.
    impl.vg = nvgCreateGL3(NVG_ANTIALIAS | NVG_STENCIL_STROKES);
    if (impl.vg == nullptr) {
        if (error != nullptr) *error = "NanoVG's OpenGL 3 back end could not start";
        return false;
    }
    impl.pixels.assign(static_cast<size_t>(impl.pixelWidth) * static_cast<size_t>(impl.pixelHeight) * 4, 0);
    return true;
}

} // namespace

std::unique_ptr<OffscreenCanvas> OffscreenCanvas::create(int width, int height, float scale,
                                                         std::string* error) {
    // Written as !(scale > 0) so that NaN is refused along with zero and negative scales.
    if (width <= 0 || height <= 0 || !(scale > 0) || !std::isfinite(scale) || width > 16384 ||
        height > 16384) {
        if (error != nullptr) *error = "the canvas size or scale is not usable";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->width = width;
    impl->height = height;
    impl->scale = scale;
    // Rounds to the nearest pixel: 101 units at scale 1.5 are 151.5, giving 152. A width of 1 at
    // scale 0.25 would round to 0, so the floor of 1 keeps the buffers non-empty.
    impl->pixelWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
    impl->pixelHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    // The limit applies again after scaling: 10000 units pass the first test, but at scale 2 they
    // need 20000 pixels.
    if (impl->pixelWidth > 16384 || impl->pixelHeight > 16384) {
        if (error != nullptr) *error = "the canvas is too large";
        return nullptr;
    }
    if (!setUp(*impl, error)) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<OffscreenCanvas>(new OffscreenCanvas(std::move(impl)));
}

OffscreenCanvas::OffscreenCanvas(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
OffscreenCanvas::~OffscreenCanvas() = default;

NVGcontext* OffscreenCanvas::vg() const {
    return impl_->vg;
}
int OffscreenCanvas::width() const {
    return impl_->width;
}
int OffscreenCanvas::height() const {
    return impl_->height;
}
int OffscreenCanvas::pixelWidth() const {
    return impl_->pixelWidth;
}
int OffscreenCanvas::pixelHeight() const {
    return impl_->pixelHeight;
}
float OffscreenCanvas::scale() const {
    return impl_->scale;
}
const std::vector<uint8_t>& OffscreenCanvas::pixels() const {
    return impl_->pixels;
}

void OffscreenCanvas::beginFrame(NVGcolor clear) {
    // Another canvas may have made its own context current since the last frame.
    impl_->makeCurrent();
    glBindFramebuffer(GL_FRAMEBUFFER, impl_->framebuffer);
    glViewport(0, 0, impl_->pixelWidth, impl_->pixelHeight);
    // The GL back end blends premultiplied colours, so the clear colour is premultiplied as well.
    glClearColor(clear.r * clear.a, clear.g * clear.a, clear.b * clear.a, clear.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // NanoVG gets the logical size while the viewport is in pixels. A 200 x 100 canvas at scale 2
    // is drawn in 200 x 100 coordinates that cover 400 x 200 pixels, and the scale sets how finely
    // curves and edges are cut.
    nvgBeginFrame(impl_->vg, static_cast<float>(impl_->width), static_cast<float>(impl_->height),
                  impl_->scale);
}

// NanoVG queues its drawing until nvgEndFrame, so the GL work happens here. The context from
// beginFrame() must still be current, so frames of two canvases cannot be interleaved on one
// thread.
void OffscreenCanvas::endFrame() {
    nvgEndFrame(impl_->vg);
    glFinish();
    const int w = impl_->pixelWidth;
    const int h = impl_->pixelHeight;
    std::vector<uint8_t> raw(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    // GL rows run bottom-up and hold premultiplied colour; pictures are top-down with straight alpha.
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = raw.data() + static_cast<size_t>(h - 1 - y) * row;
        uint8_t* dst = impl_->pixels.data() + static_cast<size_t>(y) * row;
        for (size_t i = 0; i < row; i += 4) {
            const unsigned a = src[i + 3];
            for (int c = 0; c < 3; ++c) {
                // Divides the alpha back out, with a / 2 added to round to nearest: 64 at alpha
                // 128 gives (16320 + 64) / 128 = 128. Alpha 0 is handled apart to avoid dividing
                // by zero, and the cap catches a channel that exceeds its alpha.
                dst[i + c] =
                    a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, (src[i + c] * 255u + a / 2) / a));
            }
            dst[i + 3] = static_cast<uint8_t>(a);
        }
    }
}

NVGcolor OffscreenCanvas::pixel(int px, int py) const {
    if (px < 0 || py < 0 || px >= impl_->pixelWidth || py >= impl_->pixelHeight) return nvgRGBA(0, 0, 0, 0);
    const uint8_t* p =
        impl_->pixels.data() +
        (static_cast<size_t>(py) * static_cast<size_t>(impl_->pixelWidth) + static_cast<size_t>(px)) * 4;
    return nvgRGBA(p[0], p[1], p[2], p[3]);
}

NVGcolor OffscreenCanvas::pixelAt(float x, float y) const {
    // Floor, not truncation: at scale 1, x = -0.4 becomes -1 and falls outside, where a plain cast
    // would pick column 0.
    return pixel(static_cast<int>(std::floor(x * impl_->scale)),
                 static_cast<int>(std::floor(y * impl_->scale)));
}

bool OffscreenCanvas::writePng(const std::string& path, std::string* error) const {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        if (error != nullptr) *error = "cannot open " + path + " for writing";
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        // libpng accepts null pointers here, so this covers a failure of either struct.
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        if (error != nullptr) *error = "libpng could not start";
        return false;
    }
    // libpng reports failures by long-jumping here; only plain data lives in this frame.
    if (setjmp(png_jmpbuf(png))) {
        // The file is closed but not removed, so a partial picture can remain at the path.
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        if (error != nullptr) *error = "writing " + path + " failed";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(impl_->pixelWidth),
                 static_cast<png_uint_32>(impl_->pixelHeight), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t row = static_cast<size_t>(impl_->pixelWidth) * 4;
    for (int y = 0; y < impl_->pixelHeight; ++y) {
        png_write_row(png, const_cast<png_bytep>(impl_->pixels.data() + static_cast<size_t>(y) * row));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at fclose, so a full disk can first show up here.
    const bool closed = std::fclose(file) == 0;
    if (!closed && error != nullptr) *error = "closing " + path + " failed";
    return closed;
}

} // namespace quarnel::platform
