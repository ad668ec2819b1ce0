#pragma once

// CDXDirect3DDevice: the program's one 3D device, on top of the display
// object (CDXDirectDraw). It adds the hardware device bound to the render
// surface, the z-buffer, the table of usable texture formats, four common
// stage-0 state blocks, the per-stage texture cache, the current render
// effect, two vertex batches and the frame counters.
//
// Geometry reaches it as meshes in blocks of four positions (transformed by
// the transform library through the pipeline's stacks), as volume-tested quad
// geometry, and as screen vertices drawn by the visualizator. Every draw goes
// through DrawWithEffect or DrawTwoPass, which apply the current effect and
// count vertices, triangles and calls; draws run under the display lock and
// their answers are kept as the last result, not checked. Set-up failures are
// fatal. Main thread only.

#include "render/DXDirectDraw.h"
#include "core/TransformTypes.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CTLPipeline;
class CTexture;
class CRenderEffectInstance;
struct CEffectStageTexture;
struct CBoundingVolume;

// The four common stage-0 setups, recorded by the device's constructor.
extern uint32_t StateBlockTexCurrent;
extern uint32_t StateBlockTexDiffuse;
extern uint32_t StateBlockTexDiffuseTexAlpha;
extern uint32_t StateBlockTexDiffuseDiffuseAlpha;

// Texture-format keys of the format table (block formats use their FourCC).
inline constexpr uint32_t kFormatKey565 = 0x5650;
inline constexpr uint32_t kFormatKey555 = 0x5550;
inline constexpr uint32_t kFormatKey1555 = 0x5551;
inline constexpr uint32_t kFormatKey4444 = 0x4444;
inline constexpr uint32_t kFormatKey8888 = 0x8888;

// What a mesh draw takes: positions in blocks of four, colours, texture
// coordinates, corners (position, colour and texture-coordinate index per
// output vertex) and 16-bit triangle indices into the corners.
struct CMeshDrawRecord {
    static constexpr uint32_t kScreenRect = 0x1;     // compute the screen rectangle
    static constexpr uint32_t kMayCross = 0x2;       // test against the view volume and clip
    static constexpr uint32_t kConstantColour = 0x4; // ambient diffuse, record alpha as specular

    const SPositionBlock* positions = nullptr;
    uint32_t positionBlockCount = 0;
    uint32_t colourBlockCount = 0;
    uint32_t* diffuse = nullptr;  // 4 x colourBlockCount entries (overwritten for constant colour)
    uint32_t* specular = nullptr; // as many
    const STexCoord* texCoords = nullptr;
    const uint16_t* corners = nullptr; // triples
    uint32_t cornerCount = 0;
    const uint16_t* indices = nullptr;
    uint32_t indexCount = 0;
    float uOffset = 0.0f;
    float vOffset = 0.0f;
    uint32_t alpha = 0; // low byte used
    uint32_t flags = 0;
};

class CDXDirect3DDevice : public CDXDirectDraw {
public:
    // Builds the display part, the 3D device, formats, z-buffer, viewport and
    // the four state blocks; any failure is fatal.
    CDXDirect3DDevice(platform::CWindow* window, const DirectDrawDriver* driver, bool fullScreen, uint32_t width,
                      uint32_t height, uint32_t bitsPerPixel, uint32_t refreshRate, uint32_t backBufferCount,
                      uint32_t zBufferDepth, uint32_t stencilDepth);
    ~CDXDirect3DDevice() override;

    void CreateZBuffer(uint32_t zDepth, uint32_t stencilDepth);
    // The first z-buffer format matching the wanted depth (and stencil depth); false when none.
    bool FindZBufferFormat(platform::SPixelFormat& format) const;
    void EnumTextureFormats();
    // The device format for a picture: by FourCC for block tags (falling back
    // to the channel layout), by tag otherwise. 1 with the format, 0 without.
    int32_t FindTextureFormat(uint32_t tag, uint32_t alphaBits, uint32_t redBits, uint32_t greenBits, uint32_t blueBits,
                              platform::SPixelFormat& out) const;
    int32_t GetTextureFormat(uint32_t key, platform::SPixelFormat& out) const;

    // Texture binding: a change flushes the main batch, binds and counts one
    // texture change; binding what the stage holds does nothing.
    void SetStageSurface(uint32_t stage, CDXDirectDrawSurface* surface);
    void SetStageTexture(uint32_t stage, CTexture* texture);
    void BindTexture(uint32_t stage, CEffectStageTexture& texture);
    // Holds the instance as the current effect; null also disables stage 1.
    void SetEffect(CRenderEffectInstance* effect);

    // Drawing (answers as documented on each).
    int32_t DrawWithEffect(uint32_t primitiveType, uint32_t vertexFormat, const void* vertices, uint32_t vertexCount,
                           const uint16_t* indices, uint32_t indexCount, uint32_t flags);
    int32_t DrawTwoPass(CDXDirectDrawSurface* first, CDXDirectDrawSurface* second, uint32_t primitiveType,
                        uint32_t vertexFormat, const void* vertices, uint32_t vertexCount, const uint16_t* indices,
                        uint32_t indexCount, uint32_t flags);
    // 0 drawn unclipped, 1 drawn clipped (or clipped to nothing), 2 wholly outside.
    int32_t DrawMesh(const CMeshDrawRecord& record);
    int32_t DrawMeshTwoPass(CDXDirectDrawSurface* first, CDXDirectDrawSurface* second, const CMeshDrawRecord& record);
    int32_t DrawCulled(const SPositionBlock* positions, const STexCoord* texCoords, uint32_t blockCount,
                       const uint16_t* indices, uint32_t indexCount, uint32_t diffuse, uint32_t specular,
                       const CBoundingVolume* volume, float depthScale);
    // The bounding rectangle of the vertices (only those whose flag is 0 when
    // flags are given); stays empty when none qualifies.
    void ComputeScreenRect(const STexturedScreenVertex* vertices, uint32_t count, const uint8_t* flags);
    void ComputeScreenRect(const STransformedPoint* points, uint32_t count);

    void FlushBatch();
    void FlushSecondBatch();

    // Adds one draw call to the frame counters. The visualizator's and the
    // overlay lines' own primitive calls count through it too.
    void CountDraw(uint32_t vertexCount, uint32_t triangleCount);

    platform::CGraphicsDevice& GetDevice() const { return Device(); }

    CDXPtr<CDXDirectDrawSurface> zBuffer;
    CDXPtr<CDXDirectDrawSurface> smallZBuffer;
    uint32_t zBufferMode = 1;
    platform::SPixelFormat zBufferFormat;
    CDXPtr<CTLPipeline> pipeline; // set by the visualizator right after construction
    std::vector<platform::SDeviceInfo> deviceList;
    uint32_t chosenDevice = 0;
    std::vector<platform::SPixelFormat> zBufferFormats;
    std::vector<platform::SPixelFormat> textureFormats;
    std::unordered_map<uint32_t, size_t> textureFormatTable; // key -> index into textureFormats
    uint32_t highestFormatKey = 0;
    CDXDirectDrawSurface* stageSurfaces[8] = {};    // no reference held
    CRenderEffectInstance* currentEffect = nullptr; // one reference held
    uint32_t ambientColour = 0xFF000000;
    uint32_t VertexFogFlag = 0;
    SScreenRect screenRect;
    uint32_t vertexCounter = 0;
    uint32_t triangleCounter = 0;
    uint32_t drawCallCounter = 0;
    uint32_t textureChangeCounter = 0;
};
