#include "platform/OpenGLGraphicsDevice.h"

#include "platform/Window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

// Types only: the functions are looked up in the library SDL loaded.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>

namespace platform {

namespace {

// The texture factor render state (the constant colour stage arguments can name).
constexpr uint32_t kTextureFactorState = 60;

// Texture operations the combiners carry out beyond the named ones.
constexpr uint32_t kOpAddSigned2x = 9;
constexpr uint32_t kOpBlendFactorAlpha = 14;
constexpr uint32_t kOpBlendCurrentAlpha = 16;
constexpr uint32_t kOpDotProduct3 = 24;
// Blend values beyond the ten plain factors.
constexpr uint32_t kBlendSrcAlphaSat = 11;
constexpr uint32_t kBlendBothSrcAlpha = 12;
constexpr uint32_t kBlendBothInvSrcAlpha = 13;
// Texture addressing.
constexpr uint32_t kAddressMirror = 2;
constexpr uint32_t kAddressClamp = 3;

// Entry points past OpenGL 1.1, looked up once the context exists.
using PFNCLIENTACTIVETEXTURE = void(APIENTRY*)(GLenum);

struct SGLEntryPoints {
    PFNGLACTIVETEXTUREPROC activeTexture = nullptr;
    PFNCLIENTACTIVETEXTURE clientActiveTexture = nullptr;
    PFNGLFOGCOORDPOINTERPROC fogCoordPointer = nullptr;
    PFNGLSECONDARYCOLORPOINTERPROC secondaryColorPointer = nullptr;
    PFNGLCOMPRESSEDTEXIMAGE2DPROC compressedTexImage2D = nullptr;
    PFNGLPROVOKINGVERTEXPROC provokingVertex = nullptr; // optional

    bool Load() {
        activeTexture = reinterpret_cast<PFNGLACTIVETEXTUREPROC>(SDL_GL_GetProcAddress("glActiveTexture"));
        clientActiveTexture = reinterpret_cast<PFNCLIENTACTIVETEXTURE>(SDL_GL_GetProcAddress("glClientActiveTexture"));
        fogCoordPointer = reinterpret_cast<PFNGLFOGCOORDPOINTERPROC>(SDL_GL_GetProcAddress("glFogCoordPointer"));
        secondaryColorPointer =
            reinterpret_cast<PFNGLSECONDARYCOLORPOINTERPROC>(SDL_GL_GetProcAddress("glSecondaryColorPointer"));
        compressedTexImage2D =
            reinterpret_cast<PFNGLCOMPRESSEDTEXIMAGE2DPROC>(SDL_GL_GetProcAddress("glCompressedTexImage2D"));
        provokingVertex = reinterpret_cast<PFNGLPROVOKINGVERTEXPROC>(SDL_GL_GetProcAddress("glProvokingVertex"));
        return activeTexture != nullptr && clientActiveTexture != nullptr && fogCoordPointer != nullptr &&
               secondaryColorPointer != nullptr && compressedTexImage2D != nullptr;
    }
};

// One vertex as OpenGL reads it.
struct SGLVertex {
    float x, y, z, w;
    uint8_t diffuse[4];  // r, g, b, a
    uint8_t specular[4]; // r, g, b, a
    float fog;           // 0 = no fog, 1 = all fog colour
    float u, v;
};

void UnpackColour(uint32_t colour, uint8_t out[4]) {
    out[0] = static_cast<uint8_t>(colour >> 16);
    out[1] = static_cast<uint8_t>(colour >> 8);
    out[2] = static_cast<uint8_t>(colour);
    out[3] = static_cast<uint8_t>(colour >> 24);
}

GLenum CompareFunction(uint32_t value) {
    // The eight comparisons come in the same order as OpenGL's.
    if (value >= 1 && value <= 8)
        return GL_NEVER + (value - 1);
    return GL_ALWAYS;
}

GLenum BlendFactor(uint32_t value) {
    switch (value) {
    case BLEND_ZERO:
        return GL_ZERO;
    case BLEND_ONE:
        return GL_ONE;
    case BLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case BLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case BLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case BLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case BLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case kBlendSrcAlphaSat:
        return GL_SRC_ALPHA_SATURATE;
    default:
        return GL_ONE;
    }
}

GLenum PrimitiveMode(uint32_t type) {
    switch (type) {
    case PT_POINTLIST:
        return GL_POINTS;
    case PT_LINELIST:
        return GL_LINES;
    case PT_LINESTRIP:
        return GL_LINE_STRIP;
    case PT_TRIANGLESTRIP:
        return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// How a surface's pixels go to OpenGL.
struct SUploadFormat {
    bool compressed = false;
    GLint internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
};

bool UploadFormatOf(const SPixelFormat& pf, bool s3tc, SUploadFormat& out) {
    if ((pf.flags & SPixelFormat::kFourCC) != 0) {
        if (!s3tc)
            return false;
        out.compressed = true;
        if (pf.fourCC == MakeFourCC('D', 'X', 'T', '1'))
            out.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT;
        else if (pf.fourCC == MakeFourCC('D', 'X', 'T', '3'))
            out.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        else if (pf.fourCC == MakeFourCC('D', 'X', 'T', '5'))
            out.internalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        else
            return false;
        return true;
    }
    if (pf.bitCount == 16 && pf.redMask == 0xF800 && pf.greenMask == 0x07E0 && pf.blueMask == 0x001F) {
        out = {false, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
        return true;
    }
    if (pf.bitCount == 16 && pf.redMask == 0x7C00 && pf.greenMask == 0x03E0 && pf.blueMask == 0x001F) {
        // Without an alpha mask the top bit is padding: the texture is opaque.
        out = {false, pf.alphaMask == 0x8000 ? GL_RGB5_A1 : GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
        return true;
    }
    if (pf.bitCount == 16 && pf.alphaMask == 0xF000 && pf.redMask == 0x0F00) {
        out = {false, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
        return true;
    }
    if (pf.bitCount == 32 && pf.redMask == 0xFF0000 && pf.greenMask == 0x00FF00 && pf.blueMask == 0x0000FF) {
        out = {false, pf.alphaMask != 0 ? GL_RGBA8 : GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
        return true;
    }
    return false;
}

bool HasExtension(const char* name) {
    return SDL_GL_ExtensionSupported(name) == SDL_TRUE;
}

// True when SDL can read (and so most likely set) the window's gamma ramp.
bool WindowHasGamma(SDL_Window* window) {
    if (window == nullptr)
        return false;
    Uint16 red[256];
    Uint16 green[256];
    Uint16 blue[256];
    return SDL_GetWindowGammaRamp(window, red, green, blue) == 0;
}

SDriverCaps DriverCaps(SDL_Window* window) {
    SDriverCaps out;
    out.caps = SDriverCaps::k3D;
    out.caps2 = WindowHasGamma(window) ? SDriverCaps::kPrimaryGamma : 0;
    out.surfaceCaps = caps::k3DDevice | caps::kTexture | caps::kMipMap | caps::kZBuffer;
    // OpenGL does not tell; enough that the renderer never runs short.
    out.totalVideoMemory = 256u << 20;
    out.freeVideoMemory = 256u << 20;
    return out;
}

// The size of the surface the context draws into. SDL answers the window's
// size, which is the surface's wherever the surface follows the window. An
// EGL surface of the offscreen driver does not: it keeps the size the window
// was made with, so a window grown to a larger desktop in full screen would
// have the picture stretched past the surface's edges and read back with
// pixels the surface does not have. Where the current context is EGL's, the
// surface itself is asked.
class CSurfaceSize {
public:
    CSurfaceSize() {
        // Only a library SDL has loaded already: without it no context is EGL's.
        void* library = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr)
            return;
        getCurrentDisplay = reinterpret_cast<PFNEGLGETCURRENTDISPLAYPROC>(dlsym(library, "eglGetCurrentDisplay"));
        getCurrentSurface = reinterpret_cast<PFNEGLGETCURRENTSURFACEPROC>(dlsym(library, "eglGetCurrentSurface"));
        querySurface = reinterpret_cast<PFNEGLQUERYSURFACEPROC>(dlsym(library, "eglQuerySurface"));
        // The handle stays open, so the functions stay valid when SDL unloads its own.
    }

    // The current context's surface; the window's drawable when it is not an
    // EGL one. Asking EGL takes microseconds, too long for every draw: the
    // answer is kept while SDL's answer stays the same, as an EGL surface that
    // follows its window changes only with it.
    void Measure(SDL_Window* window, int32_t& width, int32_t& height) {
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        if (w != reportedWidth || h != reportedHeight) {
            reportedWidth = w;
            reportedHeight = h;
            measuredWidth = w;
            measuredHeight = h;
            AskEgl(measuredWidth, measuredHeight);
        }
        width = measuredWidth;
        height = measuredHeight;
    }

private:
    // Leaves the sizes as they are where there is no current EGL surface.
    void AskEgl(int32_t& width, int32_t& height) const {
        if (getCurrentDisplay == nullptr || getCurrentSurface == nullptr || querySurface == nullptr)
            return;
        const EGLDisplay display = getCurrentDisplay();
        const EGLSurface surface = getCurrentSurface(EGL_DRAW);
        EGLint w = 0;
        EGLint h = 0;
        if (display != EGL_NO_DISPLAY && surface != EGL_NO_SURFACE && querySurface(display, surface, EGL_WIDTH, &w) &&
            querySurface(display, surface, EGL_HEIGHT, &h) && w > 0 && h > 0) {
            width = w;
            height = h;
        }
    }

    PFNEGLGETCURRENTDISPLAYPROC getCurrentDisplay = nullptr;
    PFNEGLGETCURRENTSURFACEPROC getCurrentSurface = nullptr;
    PFNEGLQUERYSURFACEPROC querySurface = nullptr;
    int reportedWidth = -1;
    int reportedHeight = -1;
    int32_t measuredWidth = 0;
    int32_t measuredHeight = 0;
};

class COpenGLGraphicsDevice : public CGraphicsDevice {
public:
    COpenGLGraphicsDevice(SDeviceProfile deviceProfile, SDL_Window* sdlWindow, CWindow* gameWindow,
                          SDL_GLContext glContext, const SGLEntryPoints& entryPoints, bool s3tcSupported,
                          uint32_t textureUnits)
        : CGraphicsDevice(std::move(deviceProfile)), window(sdlWindow), owner(gameWindow), context(glContext),
          gl(entryPoints), s3tc(s3tcSupported), units(textureUnits) {
        SetUpFixedState();
        ClearBars();
        // The picture is shown in the window's frame; the mouse follows it.
        if (owner != nullptr)
            owner->SetPictureSize(static_cast<int32_t>(GetProfile().displayWidth),
                                  static_cast<int32_t>(GetProfile().displayHeight));
    }

    ~COpenGLGraphicsDevice() override {
        MakeCurrent();
        for (auto& [id, texture] : textures)
            glDeleteTextures(1, &texture.name);
        textures.clear();
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(context);
    }

    int32_t Present() override {
        MakeCurrent();
        // The copy is read from the back buffer, which is undefined after the swap.
        NotePresented();
        SDL_GL_SwapWindow(window);
        ClearBars();
        return gfx::kOk;
    }

    int32_t SetCooperativeLevel(bool full) override {
        // Full screen is the desktop's mode. A display that refuses it (an
        // offscreen one) keeps the window: the game runs the same in it.
        if (owner != nullptr)
            owner->SetFullScreen(full);
        else
            SDL_SetWindowFullscreen(window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return CGraphicsDevice::SetCooperativeLevel(full);
    }

    int32_t SetGammaRamp(const SGammaRamp& ramp, bool calibrate) override {
        if ((GetProfile().driverCaps.caps2 & SDriverCaps::kPrimaryGamma) == 0)
            return gfx::kUnsupported;
        if (SDL_SetWindowGammaRamp(window, ramp.red.data(), ramp.green.data(), ramp.blue.data()) != 0)
            return gfx::kUnsupported;
        return CGraphicsDevice::SetGammaRamp(ramp, calibrate);
    }

    bool ReadPixels(std::vector<std::byte>& pixels, int32_t& width, int32_t& height) override {
        pixels.clear();
        MakeCurrent();
        DrawableSize(width, height);
        if (width <= 0 || height <= 0)
            return false;
        const size_t pitch = static_cast<size_t>(width) * 4;
        std::vector<std::byte> bottomUp(pitch * static_cast<size_t>(height));
        // Only an error of the read itself counts.
        while (glGetError() != GL_NO_ERROR) {
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadBuffer(GL_BACK);
        // Bytes blue, green, red, alpha: little-endian 0xAARRGGBB.
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bottomUp.data());
        if (glGetError() != GL_NO_ERROR)
            return false;
        pixels.resize(bottomUp.size());
        for (int32_t row = 0; row < height; ++row)
            std::memcpy(pixels.data() + static_cast<size_t>(row) * pitch,
                        bottomUp.data() + static_cast<size_t>(height - 1 - row) * pitch, pitch);
        return true;
    }

protected:
    void DoClear(uint32_t flags, uint32_t colour, float z, uint32_t stencil) override {
        MakeCurrent();
        ApplyViewport();
        GLbitfield mask = 0;
        if ((flags & kClearTarget) != 0) {
            glClearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                         static_cast<float>(colour >> 24) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if ((flags & kClearZBuffer) != 0) {
            glClearDepth(std::clamp(z, 0.0f, 1.0f));
            // A clear writes depth whatever the z-write state says.
            SetDepthMask(true);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if ((flags & kClearStencil) != 0) {
            glClearStencil(static_cast<GLint>(stencil));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask == 0)
            return;
        // Only the viewport is cleared.
        glEnable(GL_SCISSOR_TEST);
        glClear(mask);
        glDisable(GL_SCISSOR_TEST);
    }

    void DoDraw(uint32_t type, uint32_t format, const std::byte* vertices, uint32_t vertexCount,
                const uint16_t* indices, uint32_t indexCount) override {
        MakeCurrent();
        ApplyViewport();
        ApplyRenderStates();
        const bool textured = format == kFormatTexturedScreen;
        ApplyStages(textured);

        const uint32_t stride = VertexStride(format);
        converted.resize(vertexCount);
        for (uint32_t i = 0; i < vertexCount; ++i) {
            const std::byte* in = vertices + static_cast<size_t>(i) * stride;
            float position[4];
            uint32_t colours[2];
            std::memcpy(position, in, sizeof(position));
            std::memcpy(colours, in + 16, sizeof(colours));
            SGLVertex& out = converted[i];
            const float rhw = position[3];
            // A vertex without a usable rhw is drawn as if at rhw 1.
            const float w = (rhw > 0.0f && std::isfinite(rhw)) ? 1.0f / rhw : 1.0f;
            out.x = position[0] * w;
            out.y = position[1] * w;
            out.z = position[2] * w;
            out.w = w;
            UnpackColour(colours[0], out.diffuse);
            UnpackColour(colours[1], out.specular);
            out.fog = 1.0f - static_cast<float>(out.specular[3]) / 255.0f;
            if (textured) {
                float uv[2];
                std::memcpy(uv, in + 24, sizeof(uv));
                out.u = uv[0];
                out.v = uv[1];
            } else {
                out.u = 0.0f;
                out.v = 0.0f;
            }
        }
        const auto* base = reinterpret_cast<const std::byte*>(converted.data());
        constexpr GLsizei kStride = sizeof(SGLVertex);
        glVertexPointer(4, GL_FLOAT, kStride, base + offsetof(SGLVertex, x));
        glColorPointer(4, GL_UNSIGNED_BYTE, kStride, base + offsetof(SGLVertex, diffuse));
        gl.secondaryColorPointer(3, GL_UNSIGNED_BYTE, kStride, base + offsetof(SGLVertex, specular));
        gl.fogCoordPointer(GL_FLOAT, kStride, base + offsetof(SGLVertex, fog));
        // One set of texture coordinates: every stage that reads coordinates reads it.
        for (uint32_t unit = 0; unit < units; ++unit) {
            gl.clientActiveTexture(GL_TEXTURE0 + unit);
            if (textured && unit < activeUnits) {
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                glTexCoordPointer(2, GL_FLOAT, kStride, base + offsetof(SGLVertex, u));
            } else {
                glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            }
        }
        gl.clientActiveTexture(GL_TEXTURE0);

        const GLenum mode = PrimitiveMode(type);
        if (indices != nullptr)
            glDrawElements(mode, static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT, indices);
        else
            glDrawArrays(mode, 0, static_cast<GLsizei>(vertexCount));
    }

    void OnSurfaceDestroyed(CGraphicsSurface& surface) override {
        const auto found = textures.find(surface.GetId());
        if (found == textures.end())
            return;
        const GLuint name = found->second.name;
        textures.erase(found);
        MakeCurrent();
        glDeleteTextures(1, &name);
        for (auto& bound : boundNames)
            if (bound == name)
                bound = 0;
    }

private:
    struct STexture {
        GLuint name = 0;
        uint64_t stamp = 0; // sum of the level versions at the last upload
        uint32_t levels = 1;
        GLint minFilter = -1;
        GLint magFilter = -1;
        GLint wrap = -1;
    };

    void MakeCurrent() {
        if (SDL_GL_GetCurrentContext() != context)
            SDL_GL_MakeCurrent(window, context);
    }

    void DrawableSize(int32_t& width, int32_t& height) { surfaceSize.Measure(window, width, height); }

    // Nothing draws outside the picture's frame, and a swapped back buffer
    // holds anything: where the frame leaves bars, the whole buffer is made
    // black before the next picture is drawn into it.
    void ClearBars() {
        int32_t width = 0;
        int32_t height = 0;
        DrawableSize(width, height);
        const SDeviceProfile& shown = GetProfile();
        const SPictureFrame frame = FitPicture(static_cast<int32_t>(shown.displayWidth),
                                               static_cast<int32_t>(shown.displayHeight), width, height);
        if (frame == SPictureFrame{0, 0, width, height})
            return;
        MakeCurrent();
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    void SetUpFixedState() {
        MakeCurrent();
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
        glEnableClientState(GL_FOG_COORD_ARRAY);
        glDisable(GL_LIGHTING);
        glDisable(GL_NORMALIZE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
        // Fog coordinate c gives the factor 1 - c: the vertex's fog amount.
        glFogf(GL_FOG_START, 0.0f);
        glFogf(GL_FOG_END, 1.0f);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
        // A flat-shaded primitive takes the colour of its first vertex.
        if (gl.provokingVertex != nullptr)
            gl.provokingVertex(GL_FIRST_VERTEX_CONVENTION);
        glFrontFace(GL_CCW);
        for (uint32_t unit = 0; unit < units; ++unit) {
            gl.activeTexture(GL_TEXTURE0 + unit);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        }
        gl.activeTexture(GL_TEXTURE0);
        boundNames.assign(units, 0);
        unitEnabled.assign(units, -1);
        combiner.assign(units, {});
    }

    // The viewport, counted from the top of the render target, and the
    // projection from its pixels to normalised coordinates.
    void ApplyViewport() {
        int32_t drawableWidth = 0;
        int32_t drawableHeight = 0;
        DrawableSize(drawableWidth, drawableHeight);
        const SViewport& vp = Viewport();
        if (vp.x == appliedViewport.x && vp.y == appliedViewport.y && vp.width == appliedViewport.width &&
            vp.height == appliedViewport.height && vp.minZ == appliedViewport.minZ && vp.maxZ == appliedViewport.maxZ &&
            drawableWidth == appliedDrawableWidth && drawableHeight == appliedDrawableHeight)
            return;
        appliedViewport = vp;
        appliedDrawableWidth = drawableWidth;
        appliedDrawableHeight = drawableHeight;
        // The display's picture is shown as large as the drawable takes it
        // with its aspect kept (full screen on a desktop of another size, a
        // high-density window), the bars beside it black. Usually both are
        // the same size and the frame is the drawable.
        const SDeviceProfile& shown = GetProfile();
        const SPictureFrame frame =
            FitPicture(static_cast<int32_t>(shown.displayWidth), static_cast<int32_t>(shown.displayHeight),
                       drawableWidth, drawableHeight);
        const double scaleX =
            shown.displayWidth != 0 && frame.width > 0 ? static_cast<double>(frame.width) / shown.displayWidth : 1.0;
        const double scaleY = shown.displayHeight != 0 && frame.height > 0
                                  ? static_cast<double>(frame.height) / shown.displayHeight
                                  : 1.0;
        const auto left = static_cast<GLint>(frame.x + std::lround(vp.x * scaleX));
        const auto right = static_cast<GLint>(frame.x + std::lround((vp.x + vp.width) * scaleX));
        const auto top = static_cast<GLint>(frame.y + std::lround(vp.y * scaleY));
        const auto bottom = static_cast<GLint>(frame.y + std::lround((vp.y + vp.height) * scaleY));
        const GLint glY = drawableHeight - bottom;
        glViewport(left, glY, right - left, bottom - top);
        glScissor(left, glY, right - left, bottom - top);
        glDepthRange(vp.minZ, vp.maxZ);
        // Pixel centres sit on whole screen coordinates, half a pixel left of
        // and above OpenGL's: x' = x + 0.5. An edge through pixel centres
        // then belongs to the pixels right of and below it (a left or top
        // edge draws its pixels, a right or bottom edge does not), which is
        // what the renderer's rectangles count on; OpenGL leaves such ties to
        // the implementation, so the picture moves a fraction of a pixel up
        // and left, beyond the rasteriser's sub-pixel grid, to decide them.
        // Screen y grows downwards; depth 0..1 becomes -1..1. The matrix is
        // linear in (x, y, z) with w kept, so it holds for the scaled clip
        // coordinates as well. The half pixel is the drawable's: a picture
        // shown larger than the display would otherwise move by more than
        // half a pixel and lose its first row and column.
        constexpr float kCentre = 0.5f - 1.0f / 128.0f;
        const float centreX = kCentre / static_cast<float>(scaleX);
        const float centreY = kCentre / static_cast<float>(scaleY);
        const float sx = 2.0f / static_cast<float>(vp.width);
        const float sy = -2.0f / static_cast<float>(vp.height);
        const float tx = (centreX - static_cast<float>(vp.x)) * sx - 1.0f;
        const float ty = (centreY - static_cast<float>(vp.y)) * sy + 1.0f;
        const GLfloat matrix[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 2.0f, 0, tx, ty, -1.0f, 1.0f};
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(matrix);
        glMatrixMode(GL_MODELVIEW);
    }

    void SetCapability(GLenum capability, bool on, int8_t& cached) {
        const int8_t wanted = on ? 1 : 0;
        if (cached == wanted)
            return;
        cached = wanted;
        if (on)
            glEnable(capability);
        else
            glDisable(capability);
    }

    void SetDepthMask(bool on) {
        const int8_t wanted = on ? 1 : 0;
        if (depthMask == wanted)
            return;
        depthMask = wanted;
        glDepthMask(on ? GL_TRUE : GL_FALSE);
    }

    void ApplyRenderStates() {
        const auto& rs = RenderStates();
        SetCapability(GL_DEPTH_TEST, rs[RS_ZENABLE] != 0, depthTest);
        SetDepthMask(rs[RS_ZWRITEENABLE] != 0);
        const GLenum depthFunc = CompareFunction(rs[RS_ZFUNC]);
        if (depthFunc != appliedDepthFunc) {
            appliedDepthFunc = depthFunc;
            glDepthFunc(depthFunc);
        }

        SetCapability(GL_BLEND, rs[RS_ALPHABLENDENABLE] != 0, blend);
        GLenum source = BlendFactor(rs[RS_SRCBLEND]);
        GLenum destination = BlendFactor(rs[RS_DESTBLEND]);
        if (rs[RS_SRCBLEND] == kBlendBothSrcAlpha) {
            source = GL_SRC_ALPHA;
            destination = GL_ONE_MINUS_SRC_ALPHA;
        } else if (rs[RS_SRCBLEND] == kBlendBothInvSrcAlpha) {
            source = GL_ONE_MINUS_SRC_ALPHA;
            destination = GL_SRC_ALPHA;
        }
        if (source != appliedSourceBlend || destination != appliedDestinationBlend) {
            appliedSourceBlend = source;
            appliedDestinationBlend = destination;
            glBlendFunc(source, destination);
        }

        SetCapability(GL_ALPHA_TEST, rs[RS_ALPHATESTENABLE] != 0, alphaTest);
        const GLenum alphaFunc = CompareFunction(rs[RS_ALPHAFUNC]);
        const uint32_t alphaRef = rs[RS_ALPHAREF] & 0xFF;
        if (alphaFunc != appliedAlphaFunc || alphaRef != appliedAlphaRef) {
            appliedAlphaFunc = alphaFunc;
            appliedAlphaRef = alphaRef;
            glAlphaFunc(alphaFunc, static_cast<float>(alphaRef) / 255.0f);
        }

        // The winding as seen on the screen; OpenGL's window coordinates show
        // the same picture, in which counter-clockwise faces are the front.
        const uint32_t cull = rs[RS_CULLMODE];
        SetCapability(GL_CULL_FACE, cull == kCullClockwise || cull == kCullCounterClockwise, cullFace);
        const GLenum face = cull == kCullClockwise ? GL_BACK : GL_FRONT;
        if (face != appliedCullFace) {
            appliedCullFace = face;
            glCullFace(face);
        }

        const GLenum shade = rs[RS_SHADEMODE] == kShadeFlat ? GL_FLAT : GL_SMOOTH;
        if (shade != appliedShade) {
            appliedShade = shade;
            glShadeModel(shade);
        }

        // A higher bias draws nearer.
        const uint32_t bias = rs[RS_ZBIAS];
        SetCapability(GL_POLYGON_OFFSET_FILL, bias != 0, polygonOffset);
        if (bias != 0 && bias != appliedBias) {
            appliedBias = bias;
            glPolygonOffset(0.0f, -static_cast<float>(bias));
        }

        SetCapability(GL_DITHER, rs[RS_DITHERENABLE] != 0, dither);
        SetCapability(GL_COLOR_SUM, rs[RS_SPECULARENABLE] != 0, colourSum);
        SetCapability(GL_FOG, rs[RS_FOGENABLE] != 0, fog);
        if (rs[RS_FOGENABLE] != 0 && rs[RS_FOGCOLOR] != appliedFogColour) {
            appliedFogColour = rs[RS_FOGCOLOR];
            const uint32_t c = rs[RS_FOGCOLOR];
            const GLfloat colour[4] = {static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                                       static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                                       static_cast<float>(c & 0xFF) / 255.0f, 1.0f};
            glFogfv(GL_FOG_COLOR, colour);
        }
    }

    // The combiner of one texture unit, as last set.
    struct SCombiner {
        bool valid = false;
        uint32_t colourOp = 0, colourArg1 = 0, colourArg2 = 0;
        uint32_t alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
        uint32_t factor = 0;
        bool operator==(const SCombiner&) const = default;
    };

    // Stage source and operand of an argument for the colour or alpha part.
    static void Source(uint32_t arg, bool alpha, GLint& source, GLint& operand) {
        switch (arg & TA_SELECTMASK) {
        case TA_DIFFUSE:
            source = GL_PRIMARY_COLOR;
            break;
        case TA_TEXTURE:
            source = GL_TEXTURE;
            break;
        case TA_TFACTOR:
            source = GL_CONSTANT;
            break;
        // The stages cannot read the secondary colour; the nearest at hand is
        // the vertex colour. Specular light is added after the stages.
        case TA_SPECULAR:
            source = GL_PRIMARY_COLOR;
            break;
        default:
            source = GL_PREVIOUS;
            break;
        }
        const bool complement = (arg & TA_COMPLEMENT) != 0;
        if (alpha || (arg & TA_ALPHAREPLICATE) != 0)
            operand = complement ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
        else
            operand = complement ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR;
    }

    // Sets the combiner for the colour (alpha false) or alpha part of the active unit.
    static void SetCombine(bool alpha, uint32_t op, uint32_t arg1, uint32_t arg2) {
        const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
        const GLenum scaleName = alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE;
        const GLenum src[3] = {static_cast<GLenum>(alpha ? GL_SRC0_ALPHA : GL_SRC0_RGB),
                               static_cast<GLenum>(alpha ? GL_SRC1_ALPHA : GL_SRC1_RGB),
                               static_cast<GLenum>(alpha ? GL_SRC2_ALPHA : GL_SRC2_RGB)};
        const GLenum operandName[3] = {static_cast<GLenum>(alpha ? GL_OPERAND0_ALPHA : GL_OPERAND0_RGB),
                                       static_cast<GLenum>(alpha ? GL_OPERAND1_ALPHA : GL_OPERAND1_RGB),
                                       static_cast<GLenum>(alpha ? GL_OPERAND2_ALPHA : GL_OPERAND2_RGB)};
        GLint mode = GL_MODULATE;
        GLint s0 = GL_PREVIOUS, o0 = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
        GLint s1 = GL_PREVIOUS, o1 = o0;
        GLint s2 = GL_PREVIOUS, o2 = GL_SRC_ALPHA;
        float scale = 1.0f;
        Source(arg1, alpha, s0, o0);
        Source(arg2, alpha, s1, o1);
        switch (op) {
        case TOP_SELECTARG1:
            mode = GL_REPLACE;
            break;
        case TOP_SELECTARG2:
            mode = GL_REPLACE;
            s0 = s1;
            o0 = o1;
            break;
        case TOP_MODULATE:
            mode = GL_MODULATE;
            break;
        case TOP_MODULATE2X:
            mode = GL_MODULATE;
            scale = 2.0f;
            break;
        case TOP_MODULATE4X:
            mode = GL_MODULATE;
            scale = 4.0f;
            break;
        case TOP_ADD:
            mode = GL_ADD;
            break;
        case TOP_ADDSIGNED:
            mode = GL_ADD_SIGNED;
            break;
        case kOpAddSigned2x:
            mode = GL_ADD_SIGNED;
            scale = 2.0f;
            break;
        case TOP_SUBTRACT:
            mode = GL_SUBTRACT;
            break;
        case TOP_BLENDDIFFUSEALPHA:
            mode = GL_INTERPOLATE;
            s2 = GL_PRIMARY_COLOR;
            break;
        case TOP_BLENDTEXTUREALPHA:
            mode = GL_INTERPOLATE;
            s2 = GL_TEXTURE;
            break;
        case kOpBlendFactorAlpha:
            mode = GL_INTERPOLATE;
            s2 = GL_CONSTANT;
            break;
        case kOpBlendCurrentAlpha:
            mode = GL_INTERPOLATE;
            s2 = GL_PREVIOUS;
            break;
        case kOpDotProduct3:
            mode = alpha ? GL_REPLACE : GL_DOT3_RGBA;
            if (alpha) {
                s0 = GL_PREVIOUS;
                o0 = GL_SRC_ALPHA;
            }
            break;
        default:
            // Disabled (or an unknown operation): the previous value passes.
            mode = GL_REPLACE;
            s0 = GL_PREVIOUS;
            o0 = alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
            break;
        }
        glTexEnvi(GL_TEXTURE_ENV, combine, mode);
        glTexEnvi(GL_TEXTURE_ENV, src[0], s0);
        glTexEnvi(GL_TEXTURE_ENV, operandName[0], o0);
        glTexEnvi(GL_TEXTURE_ENV, src[1], s1);
        glTexEnvi(GL_TEXTURE_ENV, operandName[1], o1);
        glTexEnvi(GL_TEXTURE_ENV, src[2], s2);
        glTexEnvi(GL_TEXTURE_ENV, operandName[2], o2);
        glTexEnvf(GL_TEXTURE_ENV, scaleName, scale);
    }

    void ApplyStages(bool textured) {
        const uint32_t factor = RenderStates()[kTextureFactorState];
        activeUnits = 0;
        bool chainEnded = false;
        for (uint32_t unit = 0; unit < units; ++unit) {
            const uint32_t colourOp = StageState(unit, TSS_COLOROP);
            if (colourOp == TOP_DISABLE || colourOp == 0)
                chainEnded = true;
            CGraphicsSurface* surface = chainEnded ? nullptr : GetTexture(unit);
            if (!chainEnded)
                activeUnits = unit + 1;
            if (surface == nullptr && unitEnabled[unit] == 0)
                continue;
            gl.activeTexture(GL_TEXTURE0 + unit);
            STexture* texture = surface != nullptr ? Upload(*surface, unit) : nullptr;
            const bool enabled = texture != nullptr;
            // A unit without a texture passes the previous colour unchanged.
            if (unitEnabled[unit] != (enabled ? 1 : 0)) {
                unitEnabled[unit] = enabled ? 1 : 0;
                if (enabled)
                    glEnable(GL_TEXTURE_2D);
                else
                    glDisable(GL_TEXTURE_2D);
            }
            if (!enabled)
                continue;
            if (boundNames[unit] != texture->name) {
                boundNames[unit] = texture->name;
                glBindTexture(GL_TEXTURE_2D, texture->name);
            }
            ApplyFilters(unit, *texture);
            SCombiner wanted{true,
                             colourOp,
                             StageState(unit, TSS_COLORARG1),
                             StageState(unit, TSS_COLORARG2),
                             StageState(unit, TSS_ALPHAOP),
                             StageState(unit, TSS_ALPHAARG1),
                             StageState(unit, TSS_ALPHAARG2),
                             factor};
            if (!(combiner[unit] == wanted)) {
                combiner[unit] = wanted;
                SetCombine(false, wanted.colourOp, wanted.colourArg1, wanted.colourArg2);
                SetCombine(true, wanted.alphaOp, wanted.alphaArg1, wanted.alphaArg2);
                const GLfloat constant[4] = {static_cast<float>((factor >> 16) & 0xFF) / 255.0f,
                                             static_cast<float>((factor >> 8) & 0xFF) / 255.0f,
                                             static_cast<float>(factor & 0xFF) / 255.0f,
                                             static_cast<float>(factor >> 24) / 255.0f};
                glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, constant);
            }
        }
        if (!textured)
            activeUnits = 0;
        gl.activeTexture(GL_TEXTURE0);
    }

    void ApplyFilters(uint32_t stage, STexture& texture) {
        const bool linearMin = StageState(stage, TSS_MINFILTER) == kFilterLinear;
        const uint32_t mip = texture.levels > 1 ? StageState(stage, TSS_MIPFILTER) : kMipFilterNone;
        GLint minFilter = linearMin ? GL_LINEAR : GL_NEAREST;
        if (mip == kMipFilterPoint)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        else if (mip == kMipFilterLinear)
            minFilter = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        const GLint magFilter = StageState(stage, TSS_MAGFILTER) == kFilterLinear ? GL_LINEAR : GL_NEAREST;
        const uint32_t address = StageState(stage, TSS_ADDRESS);
        const GLint wrap = address == kAddressClamp    ? GL_CLAMP_TO_EDGE
                           : address == kAddressMirror ? GL_MIRRORED_REPEAT
                                                       : GL_REPEAT;
        if (minFilter != texture.minFilter) {
            texture.minFilter = minFilter;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
        }
        if (magFilter != texture.magFilter) {
            texture.magFilter = magFilter;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
        }
        if (wrap != texture.wrap) {
            texture.wrap = wrap;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        }
    }

    // The OpenGL texture of a surface, uploaded again when a level changed
    // since the last upload; null when its format cannot be drawn. Binds it
    // to the active unit when it uploads.
    STexture* Upload(const CGraphicsSurface& surface, uint32_t unit) {
        SUploadFormat format;
        if (!surface.HasMemory() || !UploadFormatOf(surface.Desc().pixelFormat, s3tc, format))
            return nullptr;
        uint64_t stamp = 0;
        uint32_t levels = 0;
        for (const CGraphicsSurface* level = &surface; level != nullptr;
             level = level->GetAttachedSurface(caps::kMipMap).get()) {
            stamp += level->GetVersion();
            ++levels;
        }
        STexture& texture = textures[surface.GetId()];
        if (texture.name != 0 && texture.stamp == stamp)
            return &texture;
        if (texture.name == 0)
            glGenTextures(1, &texture.name);
        texture.stamp = stamp;
        texture.levels = levels;
        glBindTexture(GL_TEXTURE_2D, texture.name);
        GLint index = 0;
        for (const CGraphicsSurface* level = &surface; level != nullptr;
             level = level->GetAttachedSurface(caps::kMipMap).get(), ++index) {
            const SSurfaceDesc& desc = level->Desc();
            const auto& pixels = level->GetPixels();
            const auto width = static_cast<GLsizei>(desc.width);
            const auto height = static_cast<GLsizei>(desc.height);
            if (format.compressed)
                gl.compressedTexImage2D(GL_TEXTURE_2D, index, static_cast<GLenum>(format.internalFormat), width, height,
                                        0, static_cast<GLsizei>(pixels.size()), pixels.data());
            else
                glTexImage2D(GL_TEXTURE_2D, index, format.internalFormat, width, height, 0, format.format, format.type,
                             pixels.data());
        }
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
        boundNames[unit] = texture.name;
        return &texture;
    }

    SDL_Window* window;
    CWindow* owner;
    SDL_GLContext context;
    SGLEntryPoints gl;
    bool s3tc;
    uint32_t units;
    uint32_t activeUnits = 0;

    std::vector<SGLVertex> converted;
    CSurfaceSize surfaceSize;
    std::unordered_map<uint32_t, STexture> textures;
    std::vector<GLuint> boundNames;
    std::vector<int8_t> unitEnabled;
    std::vector<SCombiner> combiner;

    // Cached OpenGL state; -1 or 0 values mean "not set yet".
    SViewport appliedViewport{0, 0, 0, 0, -1.0f, -1.0f};
    int32_t appliedDrawableWidth = -1;
    int32_t appliedDrawableHeight = -1;
    int8_t depthTest = -1, depthMask = -1, blend = -1, alphaTest = -1, cullFace = -1, polygonOffset = -1, dither = -1,
           colourSum = -1, fog = -1;
    GLenum appliedDepthFunc = 0, appliedSourceBlend = 0, appliedDestinationBlend = 0, appliedAlphaFunc = 0,
           appliedCullFace = 0, appliedShade = 0;
    uint32_t appliedAlphaRef = 0xFFFFFFFFu, appliedBias = 0;
    uint64_t appliedFogColour = ~uint64_t{0}; // no colour set yet
};

SDeviceProfile BuildProfile(SDL_Window* window, uint32_t width, uint32_t height, bool s3tc, uint32_t units) {
    SDeviceProfile profile;
    profile.driverCaps = DriverCaps(window);

    int32_t drawableWidth = 0;
    int32_t drawableHeight = 0;
    CSurfaceSize().Measure(window, drawableWidth, drawableHeight);
    profile.displayWidth = width != 0 ? width : static_cast<uint32_t>(drawableWidth);
    profile.displayHeight = height != 0 ? height : static_cast<uint32_t>(drawableHeight);

    std::vector<std::pair<uint32_t, uint32_t>> sizes{{profile.displayWidth, profile.displayHeight}};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
    const int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(display, i, &mode) == 0 && mode.w > 0 && mode.h > 0)
            sizes.emplace_back(static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h));
    }
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    for (const auto& [w, h] : sizes) {
        profile.displayModes.push_back({w, h, 16, 0});
        profile.displayModes.push_back({w, h, 32, 0});
    }

    SDeviceDesc desc;
    desc.renderBitDepths = depth::k16 | depth::k32;
    int depthBits = 0;
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depthBits);
    if (depthBits <= 0) {
        GLint bits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &bits);
        depthBits = bits;
    }
    for (const uint32_t bits : {16u, 24u, 32u}) {
        if (static_cast<uint32_t>(depthBits) >= bits) {
            profile.zBufferFormats.push_back(SPixelFormat::ZBuffer(bits));
            desc.zBufferBitDepths |= bits == 16 ? depth::k16 : bits == 24 ? depth::k24 : depth::k32;
        }
    }
    for (const uint32_t op : std::initializer_list<uint32_t>{
             TOP_DISABLE, TOP_SELECTARG1, TOP_SELECTARG2, TOP_MODULATE, TOP_MODULATE2X, TOP_MODULATE4X, TOP_ADD,
             TOP_ADDSIGNED, kOpAddSigned2x, TOP_SUBTRACT, TOP_BLENDDIFFUSEALPHA, TOP_BLENDTEXTUREALPHA,
             kOpBlendFactorAlpha, kOpBlendCurrentAlpha, kOpDotProduct3})
        desc.textureOpCaps |= 1u << (op - 1);
    desc.maxSimultaneousTextures = units;
    desc.maxTextureBlendStages = units;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    desc.maxTextureWidth = static_cast<uint32_t>(std::max(maxSize, 0));
    desc.maxTextureHeight = desc.maxTextureWidth;
    profile.devices = {
        {"Software", "Software rasteriser", EDeviceKind::Software, desc},
        {"OpenGL", "OpenGL hardware device", EDeviceKind::Hardware, desc},
        {"OpenGL T&L", "OpenGL device with transform", EDeviceKind::HardwareTransform, desc},
    };

    profile.textureFormats = RgbTextureFormats();
    if (s3tc)
        for (const char last : {'1', '3', '5'})
            profile.textureFormats.push_back(SPixelFormat::FromFourCC(MakeFourCC('D', 'X', 'T', last)));
    return profile;
}

class COpenGLBackend : public CGraphicsBackend {
public:
    int32_t EnumerateDrivers(std::vector<SDisplayDriver>& out) override {
        out = {{"display", "Primary display (OpenGL)", true}};
        return gfx::kOk;
    }

    int32_t GetDriverCaps(size_t driver, SDriverCaps& out) override {
        if (driver != 0) {
            out = {};
            return gfx::kInvalidParams;
        }
        CWindow* main = GetMainWindow();
        out = DriverCaps(main != nullptr ? static_cast<SDL_Window*>(main->GetNativeHandle()) : nullptr);
        return gfx::kOk;
    }

    std::unique_ptr<CGraphicsDevice> CreateDevice(size_t driver, CWindow* window, uint32_t width, uint32_t height,
                                                  std::string& error) override {
        if (driver != 0) {
            error = "no such display driver";
            return nullptr;
        }
        auto* sdlWindow = window != nullptr ? static_cast<SDL_Window*>(window->GetNativeHandle()) : nullptr;
        if (sdlWindow == nullptr) {
            error = "no window";
            return nullptr;
        }
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GLContext context = SDL_GL_CreateContext(sdlWindow);
        if (context == nullptr) {
            error = SDL_GetError();
            return nullptr;
        }
        if (SDL_GL_MakeCurrent(sdlWindow, context) != 0) {
            error = SDL_GetError();
            SDL_GL_DeleteContext(context);
            return nullptr;
        }
        SGLEntryPoints entryPoints;
        if (!entryPoints.Load()) {
            error = "the OpenGL context lacks multitexturing, fog coordinates or compressed textures";
            SDL_GL_MakeCurrent(sdlWindow, nullptr);
            SDL_GL_DeleteContext(context);
            return nullptr;
        }
        const bool s3tc = HasExtension("GL_EXT_texture_compression_s3tc");
        GLint unitCount = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &unitCount);
        const auto units = static_cast<uint32_t>(std::clamp<GLint>(unitCount, 1, CGraphicsDevice::kStageCount));
        SDeviceProfile profile = BuildProfile(sdlWindow, width, height, s3tc, units);
        return std::make_unique<COpenGLGraphicsDevice>(std::move(profile), sdlWindow, window, context, entryPoints,
                                                       s3tc, units);
    }
};

} // namespace

CGraphicsBackend& GetOpenGLBackend() {
    static COpenGLBackend backend;
    return backend;
}

} // namespace platform
