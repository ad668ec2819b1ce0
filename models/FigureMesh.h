#pragma once

// CFigureMesh: the geometry of one whole model at one set of morph
// parameters, shared by every object of the client world that shows that
// model with those parameters. Each body part is a named range in six shared
// arrays (positions, normals, texture coordinates, corners, lighting
// attributes, triangle indices); an object's figures stand for single parts
// and keep only what differs per instance (placement, colours, offsets).
//
// The figure library makes meshes, fills them part by part and keeps one
// reference while a mesh is cached; every object holding it keeps another.
// The last Release deletes it. Indices in corners and triangle indices are
// relative to their part's own ranges, so parts can be removed without
// rewriting the others.
//
// The draws, ProjectShadow and RasterizeShadow use static scratch arrays:
// main thread only, never entered twice at once.

#include "core/AlignedArray.h"
#include "models/FigureMeshBase.h"
#include "models/ModelFormats.h"
#include "render/DXObject.h"
#include "render/GeometryProcessor.h"
#include "core/TransformTypes.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

class CDXDirect3DDevice;
class CDXDirectDrawSurface;
class CFigureLibrary;
class CLight;
class CMaterial;
struct STriangleRecord;

class CFigureMesh : public CFigureMeshBase {
public:
    // Draw flags the mesh reads itself (the device reads the others).
    static constexpr uint32_t kDrawScreenRect = 0x1;
    static constexpr uint32_t kDrawSpecular = 0x8;
    // Bit of the material's flag word: it has a specular colour.
    static constexpr uint32_t kMaterialSpecular = 0x10;
    static constexpr int32_t kUnsetRectLow = 2000000000;
    static constexpr int32_t kUnsetRectHigh = -2000000000;

    // The device (and its pipeline) comes from the library and is held; a
    // library without one makes meshes that hold geometry but draw nothing.
    // A mesh may outlive its library: the library detaches it on the way out,
    // after which LoadPart finds nothing.
    CFigureMesh(CFigureLibrary* owner, std::string modelName, float m1, float m2, float m3);
    ~CFigureMesh() override;

    void SetMorphParams(float m1, float m2, float m3);
    // Appends a part; false (nothing changed) when the name already has a range.
    bool AddPart(const std::string& partName, const SFigurePartArrays& arrays);
    // Copies min(count, the part's block count) blocks over its positions.
    bool SetPartPositions(const std::string& partName, std::span<const SPositionBlock> blocks);
    // Bytes held: the object, the arrays and one part record per name.
    int64_t GetMemorySize() const;

    void UpdateScreenRect() override;
    bool HasPart(const std::string& partName) const override;
    void GetPartNames(std::vector<std::string>& out) const override;
    bool LoadPart(const std::string& partName) override;
    bool RemovePart(const std::string& partName) override;
    bool GetPartGeometry(const std::string& partName, SFigurePartGeometry& out) const override;
    bool SetConstantColours(const std::string& partName, uint32_t colourA, uint32_t colourB, CColourArray& arrayA,
                            CColourArray& arrayB) override;
    bool LightPart(const std::string& partName, std::span<CLight* const> lights, const CMaterial& material,
                   uint32_t alpha, CColourArray& arrayA, CColourArray& arrayB) override;
    int32_t DrawOffset(const std::string& partName, uint32_t flags, CColourArray& arrayA, CColourArray& arrayB,
                       std::span<const CVector3> offsets, float uOffset, float vOffset) override;
    int32_t Draw(const std::string& partName, uint32_t flags, CColourArray& arrayA, CColourArray& arrayB, float uOffset,
                 float vOffset) override;
    int32_t DrawTwoPassOffset(const std::string& partName, uint32_t flags, CDXDirectDrawSurface* texture1,
                              CDXDirectDrawSurface* texture2, CColourArray& arrayA, CColourArray& arrayB,
                              std::span<const CVector3> offsets, float uOffset, float vOffset) override;
    int32_t DrawTwoPass(const std::string& partName, uint32_t flags, CDXDirectDrawSurface* texture1,
                        CDXDirectDrawSurface* texture2, CColourArray& arrayA, CColourArray& arrayB, float uOffset,
                        float vOffset) override;
    int32_t ProjectShadow(const std::string& partName, std::span<const CVector3> offsets, const CMatrix4& matrix,
                          std::span<SShadowPoint> out, SShadowExtent& extent) override;
    int32_t RasterizeShadow(const std::string& partName, std::span<const SShadowTexelPoint> points,
                            STriangleRecord& record) override;

    const SFigurePartRange* FindRange(const std::string& partName) const;
    CFigureLibrary* GetLibrary() const { return library; }
    // Called by the library that made the mesh when it goes away.
    void DetachLibrary() { library = nullptr; }

    float morph1 = 0.0f;
    float morph2 = 0.0f;
    float morph3 = 0.0f;

    CAlignedArray<SPositionBlock> positions;
    CAlignedArray<SPositionBlock> normals;
    std::vector<STexCoord> texCoords;
    std::vector<SFigureCorner> corners;
    std::vector<uint32_t> attributes;
    std::vector<uint16_t> indices;
    std::map<std::string, SFigurePartRange> ranges;

private:
    // The part's positions, or a scratch copy with the offsets added (x, y, z
    // of the first offsets.size() vertices; the fourth lane is not written).
    std::span<const SPositionBlock> PositionsWithOffsets(const SFigurePartRange& range,
                                                         std::span<const CVector3> offsets,
                                                         CAlignedArray<SPositionBlock>& scratch) const;
    int32_t DrawPart(const std::string& partName, uint32_t flags, bool twoPass, CDXDirectDrawSurface* texture1,
                     CDXDirectDrawSurface* texture2, CColourArray& arrayA, CColourArray& arrayB,
                     std::span<const CVector3> offsets, float uOffset, float vOffset);

    CFigureLibrary* library = nullptr; // not owned; null once detached
    CDXPtr<CDXDirect3DDevice> device;
};
