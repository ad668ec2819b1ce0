#pragma once

// CFigure: one drawable mesh placed in the world: a body part of a model, the
// sky dome, an interface element or one mesh of a prepared scene. The figure
// manager creates, keys and pools figures; an animation node places them; the
// client companion draws them. The geometry is blended once, when the figure
// data is read, by the owner's three morph parameters; animation moves the
// whole figure and may add per-vertex offsets but never re-blends it.
//
// Two variants hold the geometry:
//  - CSharedFigure (kind 65) copies only its blended positions and normals;
//    its texture coordinates, corners, lighting attributes and indices stay
//    in the mapped model archive, which must outlive the figure.
//  - COwnedFigure (kind 66) copies every array, so it can outlive its data,
//    be saved and read back, be mirrored and be built from other sources.
// A failed read leaves the figure unread and as it was: never half-built.
//
// The owner (a 3D object) is an uncounted back pointer that the object clears
// before it lets go; the figure never calls it. The companion is counted.
// Main thread only: the scratch buffers of offset positions and texel pairs
// are shared by all figures.

#include "core/PositionedObject.h"
#include "models/AlignedArray.h"
#include "models/BoundingVolume.h"
#include "models/ModelFormats.h"
#include "core/TransformTypes.h"

#include <cstdint>
#include <span>
#include <string>

class CFigure;
class CGeometryProcessor;
class CGraphicsProcessor2D;
class CObject3D;
class CStream;
struct STriangleRecord;

// The base of figure companions: what draws a figure on a client. The figure
// holds one reference and keeps `figure` pointing at itself while attached.
class CFigureSpecific : public CBaseObject {
public:
    ~CFigureSpecific() override { figure = nullptr; }

    // The figure the companion belongs to; not counted; null when detached.
    CFigure* figure = nullptr;
};

// One projected shadow point and the same point in texel units.
struct SShadowPoint {
    float x = 0.0f;
    float y = 0.0f;
};
struct SShadowTexelPoint {
    int32_t x = 0;
    int32_t y = 0;
};
// The extent of projected points in the light-aligned plane.
struct SShadowExtent {
    float minX = 3.4028235e38f;
    float minY = 3.4028235e38f;
    float maxX = -3.4028235e38f;
    float maxY = -3.4028235e38f;
};

// A texture coordinate in texel units of a shadow raster: each of u and v
// times 255, rounded to the nearest (halves to even). Values read from a file
// that are not finite give 0 and huge ones stop at the int32 range.
SShadowTexelPoint ShadowTexelOf(const STexCoord& uv);

// The shadow projection of position blocks: every lane through the first two
// rows of the matrix into `output`, widening the extent. Writes four points
// per block and answers their number; 0 (nothing written) when the output is
// too short.
int32_t ProjectShadowPoints(std::span<const SPositionBlock> blocks, const CMatrix4& matrix,
                            std::span<SShadowPoint> output, SShadowExtent& extent);

class CFigure : public CPositionedObject {
public:
    // Figure flag bits.
    static constexpr uint32_t FlagLit = 0x10;    // colour arrays hold current colours
    static constexpr uint32_t FlagRead = 0x20;   // figure data read
    static constexpr uint32_t FlagDrawn = 0x40;  // drawn in the last draw pass
    static constexpr uint32_t FlagHidden = 0x80; // never drawn
    static constexpr uint32_t FlagConstantColours = 0x100;
    static constexpr uint32_t FlagOutlineBox = 0x4000;
    // The object model sets constant colours on the figures of objects that are not units.
    static constexpr uint32_t FlagNotUnit = FlagConstantColours;

    // Kinds the figure manager creates figures under.
    static constexpr ETypeID kSharedFigureKind = 65;
    static constexpr ETypeID kOwnedFigureKind = 66;
    static constexpr ETypeID kI3DFigureKind = 67;

    // A figure farther than this from its parent (squared) is parked and left
    // out of its object's box.
    static constexpr float kParkedDistanceSquared = 100000000.0f;

    CFigure() = default;
    ~CFigure() override;

    int Create() override;
    void Destroy() override;
    std::string GetName() const override { return name; }
    const char* GetClassName() const override { return "CFigure"; }
    EClassId GetClassId() const override { return EClassId::Figure; }

    // Composes the world placement and rebuilds the world matrix.
    void UpdateTransform(const CQuaternion& parentOrientation, const CVector3& parentPosition) override;
    // Writes the figure stream record (no placement).
    void SavePlacement(CStream& file) override { Save(file); }
    void Save(CStream& file) const;

    // Shares the other's topology, name, header bounds, material key, texture
    // kind and placement; positions, normals, colours, offsets, volume and
    // flags are not copied.
    virtual void CopyFigure(const CFigure& other);
    // Reads the figure data at the cursor once (flag 0x20), in the layout its
    // first bytes name. The base figure only marks itself read. A bad entry
    // throws CFormatError and leaves the figure unread and unchanged.
    virtual void LoadData(CModelCursor& cursor, float a, float b, float c);
    virtual void ReadFig(CModelCursor& cursor, float a, float b, float c);
    virtual void ReadOldFig(CModelCursor& cursor, float a, float b, float c);

    // Stores the companion (one reference) and points it back at this figure;
    // the previous one is detached and released. Answers the companion.
    CFigureSpecific* AttachSpecific(CFigureSpecific* specific);
    CFigureSpecific* GetSpecific() const { return companion; }

    // The 3D object holding the figure (uncounted; null when none).
    void SetOwnerObject(CObject3D* object) { ownerObject = object; }
    CObject3D* GetOwnerObject() const { return ownerObject; }

    // Offsets added to vertices 0.. when drawn; an empty span clears them.
    void SetVertexOffsets(std::span<const CVector3> offsets);
    // The current positions with the vertex offsets added (a shared scratch
    // copy, valid until the next call on any figure), or the positions themselves.
    std::span<const SPositionBlock> GetOffsetPositions() const;

    // Refits the bounding volume to the own positions, when there are any.
    void FitBounds();
    // Widens the running extents by the box corners turned by the world
    // orientation; a figure parked beyond 10000 units of its parent is skipped.
    void AddRotatedBoxExtents(float& maxX, float& maxY, float& maxZ, float& minX, float& minY, float& minZ) const;
    // Projects every vertex (offsets added) through the matrix into output,
    // widening the extent. Answers the points written, 4 x position blocks; an
    // output too small for them gets none and the answer is 0.
    int32_t ProjectShadow(const CGeometryProcessor& pipeline, const CMatrix4& matrix, std::span<SShadowPoint> output,
                          SShadowExtent& extent) const;
    // Fills every triangle into the record's target from the texel points of
    // its vertices (textured when the record carries texture data). Answers
    // the points consumed, 4 x position blocks. Drawing: built with the view
    // (models/Figure_Shadow.cpp), never called by the simulation.
    int32_t RasterizeShadow(const CGraphicsProcessor2D& rasteriser, std::span<const SShadowTexelPoint> projected,
                            STriangleRecord& record) const;

    // The geometry the variant owns (empty for the base figure).
    virtual std::span<const SPositionBlock> GetOwnPositions() const { return {}; }

    // Current drawing arrays: the figure's own or the figure data in place.
    std::span<const SPositionBlock> positions;
    std::span<const SPositionBlock> normals;
    std::span<const STexCoord> texCoords;
    std::span<const SFigureCorner> corners;
    std::span<const SLightAttribute> attributes;
    std::span<const uint16_t> indices;

    // Added to every texture coordinate when drawn (the atlas animation sets them).
    float textureOffsetU = 0.0f;
    float textureOffsetV = 0.0f;
    // Used instead of lighting when FlagConstantColours is set.
    uint32_t constantDiffuse = 0xFFFFFFFFu;
    uint32_t constantSpecular = 0xFFFFFFFFu;
    // Row-vector layout (p' = p M): rows 1-3 the turned axes, row 4 the world
    // position; the pipeline reads matrices transposed (Transposed()).
    CMatrix4 worldMatrix;

    // The body part's name and the model's path prefix.
    std::string name;
    std::string modelName;

    CAlignedArray<CVector3> vertexOffsets;
    // One entry per normal lane, indexed by a corner's colour index; the
    // specular alpha carries the vertex's fog value.
    CAlignedArray<uint32_t> diffuseColours;
    CAlignedArray<uint32_t> specularColours;

    int32_t materialKey = 0;
    int32_t textureKind = 0;

    // The bounds as the FIG readers blended them from the data's header.
    CVector3 headerCentre;
    CVector3 headerBoxMin;
    CVector3 headerBoxMax;
    float headerRadius = 0.0f;

    // What the renderer tests before drawing.
    CBoundingVolume bounds;

protected:
    // The drawing arrays null and the colour arrays empty.
    void DropGeometry();
    // LoadData of the variants: ReadFig or ReadOldFig by the entry's first bytes.
    void LoadGeometry(CModelCursor& cursor, float a, float b, float c);
    // ReadFig and ReadOldFig of the variants: reads the whole entry, then
    // takes bounds, geometry (TakeGeometry), fitted volume and colour arrays.
    void ReadGeometry(CModelCursor& cursor, float a, float b, float c, EFigureLayout layout);
    // The variant keeps the read positions and normals and makes its arrays current.
    virtual void TakeGeometry(SFigureData& /*data*/) {}

    CFigureSpecific* companion = nullptr;
    CObject3D* ownerObject = nullptr;
};

// Kind 65: own blended positions and normals, topology in the mapped data.
class CSharedFigure : public CFigure {
public:
    ~CSharedFigure() override;

    int Create() override;
    void Destroy() override;
    void LoadData(CModelCursor& cursor, float a, float b, float c) override;
    void ReadFig(CModelCursor& cursor, float a, float b, float c) override;
    void ReadOldFig(CModelCursor& cursor, float a, float b, float c) override;
    std::span<const SPositionBlock> GetOwnPositions() const override;

    CAlignedArray<SPositionBlock> ownPositions;
    CAlignedArray<SPositionBlock> ownNormals;

protected:
    void TakeGeometry(SFigureData& data) override;

private:
    // Copies of topology arrays whose place in the data does not suit their
    // element type (an entry at an odd offset of its archive).
    CAlignedArray<STexCoord> copiedTexCoords;
    CAlignedArray<SFigureCorner> copiedCorners;
    CAlignedArray<SLightAttribute> copiedAttributes;
    CAlignedArray<uint16_t> copiedIndices;
};

// Kind 66: copies of every array.
class COwnedFigure : public CFigure {
public:
    ~COwnedFigure() override;

    int Create() override;
    void Destroy() override;
    // Reads the figure stream record (not a placement); false, with the
    // figure unchanged, when the record is bad.
    bool LoadPlacement(CStream& file) override;
    // Reads the figure stream record into the name, the own arrays, the
    // header bounds, material key and texture kind; the current arrays and
    // the volume stay until CommitGeometry. Throws CFormatError on a bad record.
    void Load(CStream& file);
    void LoadData(CModelCursor& cursor, float a, float b, float c) override;
    void ReadFig(CModelCursor& cursor, float a, float b, float c) override;
    void ReadOldFig(CModelCursor& cursor, float a, float b, float c) override;
    std::span<const SPositionBlock> GetOwnPositions() const override;

    // Reflect the own geometry at x = 0 (y = 0), reversing the winding.
    void MirrorX();
    void MirrorY();
    // Makes the own arrays current and sizes the colour arrays; answers the index count.
    int32_t CommitGeometry();

    CAlignedArray<SPositionBlock> ownPositions;
    CAlignedArray<SPositionBlock> ownNormals;
    CAlignedArray<SFigureCorner> ownCorners;
    CAlignedArray<SLightAttribute> ownAttributes;
    CAlignedArray<uint16_t> ownIndices;
    CAlignedArray<STexCoord> ownTexCoords;

protected:
    void TakeGeometry(SFigureData& data) override;

private:
    void EmptyOwnArrays();
};
