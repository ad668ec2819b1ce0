#pragma once

// CVisualizator: the abstract front of the renderer. It keeps the transform
// pipeline, the 2D graphics processor, the fog and ambient colours and the
// held sun light, and declares the drawing operations every renderer offers.
// CVisualizator3D (render/Visualizator3D.h) is the one implementation; the
// program has exactly one, reached through GetVisualizator.
//
// The 2D graphics library is built in: the processor is the program's own
// (GetGraphicsProcessor), never a library loaded by name from the work path,
// which receives downloaded files. Main thread only.

#include "render/DXObject.h"

#include <cstdint>
#include <span>

class CGameSettings;
class CGraphicsProcessor2D;
class CLight;
class CTLPipeline;
class CTexture;
class CFigure;
class CMaterial;
class CPolyline;
struct CQuaternion;
struct CVector3;
struct SScreenRect;
struct SSpriteCentre;
namespace platform {
class CWindow;
}

// A list of world points (the ribbon draw's input).
struct SRibbonPoints {
    int32_t count = 0;
    const CVector3* points = nullptr;
};

// The look of one sprite: its colour and the four floats u0, v0, u1, v1.
struct SSpriteLook {
    uint32_t diffuse = 0;
    const float* texCoords = nullptr;
};

// Integer screen points of the line draw.
struct SScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};

class CVisualizator {
public:
    // Bits of the flags word.
    static constexpr uint32_t kFlagActive = 0x1;
    static constexpr uint32_t kFlagCreated = 0x2;

    CVisualizator() = default;
    CVisualizator(const CVisualizator&) = delete;
    CVisualizator& operator=(const CVisualizator&) = delete;
    virtual ~CVisualizator();

    virtual int32_t SetFogColor(uint32_t colour) = 0;
    // Makes the transform pipeline and takes the built-in 2D processor; a
    // processor without MMX is fatal ("MMX required in this version !!!.\n").
    virtual void Create(platform::CWindow* window, CGameSettings& settings);
    // Lets go of the light, the pipeline and the processor.
    virtual void Destroy();
    virtual int32_t BeginScene() = 0;
    virtual int32_t EndScene() = 0;
    virtual uint32_t GetFrameTime() const = 0;
    // Keeps the colour and hands it to the transform library as three floats 0..1.
    virtual void SetAmbientColor(uint32_t colour);
    virtual int32_t Clear() = 0;
    virtual uint32_t GetZBufferMode() const = 0;
    virtual int32_t SetBlendMode(uint32_t source, uint32_t destination) = 0;
    virtual int32_t SetTexture(uint32_t stage, CTexture* texture) = 0;
    virtual int32_t DrawTriangles(void* vertices, uint32_t vertexCount, const uint16_t* indices,
                                  uint32_t indexCount) = 0;
    // A figure through its client companion's full pass (lights, material,
    // fog 0..255, the rectangle to fill or null, two textures for a
    // two-texture draw); a hidden figure answers 1 at once.
    virtual int32_t DrawFigure(CFigure* figure, std::span<CLight* const> lights, const CMaterial& material,
                               uint32_t fog, SScreenRect* rect, CTexture* textureA, CTexture* textureB) = 0;
    // The same through the companion's plain pass (no lighting); the owner's
    // placement and the value are not needed by it.
    virtual int32_t DrawFigureRect(CFigure* figure, const CQuaternion& orientation, const CVector3& position,
                                   float value, uint32_t fog, SScreenRect* rect) = 0;
    virtual int32_t DrawPolyline(CPolyline& polyline) = 0;
    virtual int32_t DrawRibbon(const SRibbonPoints& points, int32_t mode, float width, float uLength, float vStart,
                               float vSpan) = 0;
    virtual int32_t DrawSprites(bool additive, int32_t count, const SSpriteCentre* centres,
                                const SSpriteLook* looks) = 0;
    virtual int32_t DrawMarker(const CVector3& centre, float size, const CVector3& side, const CVector3& forward) = 0;
    virtual int32_t DrawRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t alpha, bool framed) = 0;
    virtual int32_t DrawLines(const SScreenPoint* points, int32_t count, uint32_t colour) = 0;
    virtual int32_t DrawPicture(CTexture* texture, float x, float y, float scale) = 0;
    virtual bool SetGamma(float brightness, float contrast, float gamma) = 0;
    virtual void GetGamma(float& brightness, float& contrast, float& gamma) const = 0;
    virtual bool RestoreSurfaces() = 0;

    // Holds the light (releasing the one held before) and hands it to the transform library.
    void SetLight(CLight* light);
    // SetLight, then the ambient colour 0xFF000000 | R << 16 | G << 8 | B from channels 0..1.
    void SetLightAndAmbient(CLight* light, float red, float green, float blue);

    bool IsActive() const { return (flags & kFlagActive) != 0; }
    void SetActive(bool active);
    bool IsCreated() const { return (flags & kFlagCreated) != 0; }
    CLight* GetLight() const { return light; }

    uint32_t flags = 0;
    CDXPtr<CTLPipeline> pipeline;
    CGraphicsProcessor2D* processor = nullptr;
    uint32_t fogColor = 0;
    uint32_t ambientColor = 0;

protected:
    CLight* light = nullptr; // one reference held
};
