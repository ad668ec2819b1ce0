#pragma once

// CVisualizator3D: the one renderer (GetVisualizator) through which every
// frame is drawn. It owns the 3D device (CDXDirect3DDevice), the render
// effect manager and the sun light; it starts the device from the user's
// display settings, runs the frame cycle (begin scene with the frame
// statistics and the clear to the fog colour, end scene publishing "FPS",
// "num verts" and "num trias") and offers the draws the program uses:
// pre-transformed triangles, rectangles, line strips and pictures for the
// interface, sprites, ribbons, the ground marker, figures and polylines. It
// also sets gamma, blend modes, textures, the fog and ambient colours,
// restores the surfaces on re-activation and serves the shell (present,
// black fill, display mode, video memory, captured frames).
//
// Start-up failures are fatal; draws keep their device answers as the last
// result and do not check them. Every draw, clear, scene begin and end and
// present runs under the display lock; state changes go without it. Main
// thread only.

#include "core/Dib.h"
#include "core/AlignedArray.h"
#include "render/DisplayLock.h"
#include "render/DXDirect3DDevice.h"
#include "render/GeometryProcessor.h"
#include "core/TransformTypes.h"
#include "render/Visualizator.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class CRenderEffectManager;
namespace platform {
class CClock;
}

// The screen vertex without texture (vertex format 0xC4).
struct SScreenVertex {
    static constexpr uint32_t kFormat = 0xC4;

    float x;
    float y;
    float z;
    float rhw;
    uint32_t diffuse;
    uint32_t specular;
};
static_assert(sizeof(SScreenVertex) == 24);

class CVisualizator3D : public CVisualizator {
public:
    enum class EVideoMemory { Video, Texture, NonLocal };

    // The aspect of the start-up projection.
    static constexpr float kStartAspect = 1.3333334f;
    static constexpr uint32_t kStartAmbient = 0xFF323232u;
    // Sprites per batch, so a batch's indices and its clipped vertices stay 16-bit.
    static constexpr int32_t kSpriteBatch = 511;

    CVisualizator3D();
    ~CVisualizator3D() override;

    // ---- The renderer's operations ----
    int32_t SetFogColor(uint32_t colour) override;
    // Starts the device in the settings' mode; every failure is fatal.
    void Create(platform::CWindow* window, CGameSettings& settings) override;
    void Destroy() override;
    // 0 while not active (nothing touched), else 1.
    int32_t BeginScene() override;
    int32_t EndScene() override;
    uint32_t GetFrameTime() const override { return frameTime; }
    void SetAmbientColor(uint32_t colour) override;
    int32_t Clear() override;
    uint32_t GetZBufferMode() const override;
    int32_t SetBlendMode(uint32_t source, uint32_t destination) override;
    int32_t SetTexture(uint32_t stage, CTexture* texture) override;
    // Textured screen vertices (0x1C4) as an indexed triangle list.
    int32_t DrawTriangles(void* vertices, uint32_t vertexCount, const uint16_t* indices, uint32_t indexCount) override;
    // Figures draw through their client companions; a hidden figure (flag
    // bit 7) or one without a companion draws nothing and answers 1.
    int32_t DrawFigure(CFigure* figure, std::span<CLight* const> lights, const CMaterial& material, uint32_t fog,
                       SScreenRect* rect, CTexture* textureA, CTexture* textureB) override;
    int32_t DrawFigureRect(CFigure* figure, const CQuaternion& orientation, const CVector3& position, float value,
                           uint32_t fog, SScreenRect* rect) override;
    int32_t DrawPolyline(CPolyline& polyline) override;
    int32_t DrawRibbon(const SRibbonPoints& points, int32_t mode, float width, float uLength, float vStart,
                       float vSpan) override;
    int32_t DrawSprites(bool additive, int32_t count, const SSpriteCentre* centres, const SSpriteLook* looks) override;
    int32_t DrawMarker(const CVector3& centre, float size, const CVector3& side, const CVector3& forward) override;
    // 0 for an empty rectangle (right < left or bottom < top).
    int32_t DrawRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t alpha, bool framed) override;
    // 0 for fewer than two points.
    int32_t DrawLines(const SScreenPoint* points, int32_t count, uint32_t colour) override;
    // 0 for a null texture.
    int32_t DrawPicture(CTexture* texture, float x, float y, float scale) override;
    // False without a device or without gamma support (the old values stay).
    bool SetGamma(float brightness, float contrast, float gamma) override;
    void GetGamma(float& brightness, float& contrast, float& gamma) const override;
    // False without a device, else the texture manager's reload answer.
    bool RestoreSurfaces() override;
    // Projection and viewport for a view rectangle; a field of view of 0 keeps the camera's.
    void ApplyCamera(const SScreenRect& viewport, float fieldOfView);

    // The gamma ramp entry i of the three values (one channel).
    static uint16_t GammaRampEntry(int32_t i, float brightness, float contrast, float gamma);

    // ---- What the shell needs of the display ----
    bool HasDevice() const { return device.Get() != nullptr; }
    CDXDirect3DDevice* GetDevice() const { return device.Get(); }
    CRenderEffectManager* GetRenderEffects() const { return renderEffects; }
    // Shows the frame; 0 on success, a nonzero code when there is no device.
    int32_t Present();
    // Black on the screen at once and in the picture drawn next.
    void FillBlack();
    // Puts the desktop's display mode back; 0 on success.
    int32_t RestoreDisplayMode();
    // Makes the desktop visible for a message box; 0 on success.
    int32_t FlipToGDISurface();
    // Free display memory of a kind, in bytes (0 without a device).
    uint32_t GetAvailableVideoMemory(EVideoMemory kind) const;
    // While set, each present keeps a copy of the picture it shows, for captured movie frames.
    void SetKeepVisibleCopy(bool keep);
    // Reads the visible picture for a captured movie frame; false without a device.
    bool CaptureDisplaySurface(std::vector<std::byte>& pixels, SSurfacePixels& surface) const;
    bool IsFullScreen() const;
    // The millisecond clock of the frame statistics (the program's clock unless a test sets one; not owned).
    void SetClock(platform::CClock* frameClock);

    CDXPtr<CDXDirect3DDevice> device;
    CRenderEffectManager* renderEffects = nullptr; // one reference held
    float gammaBrightness = 0.0f;
    float gammaContrast = 0.0f;
    float gammaValue = 0.0f;

    // Frame statistics, milliseconds and counts.
    static constexpr uint32_t kShortestStart = 0x80000000u;
    uint32_t frameTime = 0;
    uint32_t shortestFrameTime = kShortestStart;
    uint32_t longestFrameTime = 0;
    uint32_t averageFrameTime = 0;
    uint32_t totalTime = 0;
    uint32_t totalFrames = 0;
    uint32_t frameStart = 0;
    uint32_t previousFrameStart = 0;
    uint32_t secondTime = 0;
    uint32_t secondFrames = 0;

    // The last device answer of a shell call, and the presents made.
    int32_t lastResult = 0;
    uint32_t flipCount = 0;

private:
    platform::CGraphicsDevice& Gfx() const { return device->Device(); }
    // Unbinds stage 0 the way a texture change does (flush, unbind, count).
    void ClearStageZero();
    void SetStageOps(uint32_t op);
    void BuildProjection(const SScreenRect& viewport, float fieldOfView, float aspect);
    // Draws one batch of sprites starting at `first`.
    void DrawSpriteBatch(int32_t first, int32_t count, const SSpriteCentre* centres, const SSpriteLook* looks);

    platform::CClock* clock = nullptr;

    // Scratch storage kept from call to call.
    CAlignedArray<STransformedPoint> ribbonPoints;
    CAlignedArray<uint8_t> ribbonFlags;
    CAlignedArray<STexturedScreenVertex> ribbonVertices;
    CAlignedArray<uint16_t> ribbonIndices;
    CAlignedArray<STexturedScreenVertex> spriteVertices;
    CAlignedArray<STexturedScreenVertex> spriteSorted;
    CAlignedArray<uint8_t> spriteFlags;
    CAlignedArray<uint8_t> spriteSortedFlags;
    CAlignedArray<uint16_t> spriteIndices;
    std::vector<uint32_t> spriteOrder;
    std::vector<uint32_t> spriteOrderScratch;
};

CVisualizator3D& GetVisualizator();
