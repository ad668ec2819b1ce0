#pragma once

// What the simulation and the view share of a figure mesh: the part records
// and the abstract mesh (models/FigureMesh.h holds the drawing one). The
// world's objects hold their mesh through this base, so the world builds
// without the renderer; every drawing type is only declared here.

#include "core/AlignedArray.h"
#include "core/RefObject.h"
#include "core/TransformTypes.h"
#include "models/BoundingVolume.h"
#include "models/Figure.h"
#include "models/ModelFormats.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

class CDXDirectDrawSurface;
class CLight;
class CMaterial;
struct STriangleRecord;

// A screen rectangle nobody drew: right below left.
inline bool IsEmptyRect(const SScreenRect& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// What a mesh knows of a part besides its geometry.
struct SFigurePartInfo {
    // The two integers of the part's figure data (header offsets 36 and 32),
    // the values a figure of this part holds.
    int32_t textureKind = 0;
    int32_t materialKey = 0;
    // Fitted to the part's positions.
    CBoundingVolume bounds;
    // Where the part was last drawn; empty when it was not.
    SScreenRect screenRect;
};

// First element and element count of one part in one array.
struct SElementRange {
    int32_t first = 0;
    int32_t count = 0;
};

// A part's place in the six arrays; positions and normals count blocks.
struct SFigurePartRange {
    SElementRange positions;
    SElementRange normals;
    SElementRange texCoords;
    SElementRange corners;
    SElementRange attributes;
    SElementRange indices;

    std::array<SElementRange*, 6> All() { return {&positions, &normals, &texCoords, &corners, &attributes, &indices}; }
};

// The geometry of one part as the mesh holds it (pointers into the mesh,
// valid until the mesh changes).
struct SFigurePartGeometry {
    const SPositionBlock* positions = nullptr;
    const SFigureCorner* corners = nullptr;
    const uint16_t* indices = nullptr;
    int32_t indexCount = 0;
    int32_t blockCount = 0;
};

// The six arrays of one part, for AddPart.
struct SFigurePartArrays {
    std::span<const SPositionBlock> positions;
    std::span<const SPositionBlock> normals;
    std::span<const STexCoord> texCoords;
    std::span<const SFigureCorner> corners;
    std::span<const uint32_t> attributes;
    std::span<const uint16_t> indices;
};

// The colour arrays of a figure: one 32-bit colour per normal lane.
using CColourArray = CAlignedArray<uint32_t>;

// What every mesh offers its callers (figure drawing, shadows, the library).
// Every operation taking a part name answers false (0), or 2 for the draws,
// and changes nothing when the name has no range.
class CFigureMeshBase : public CRefObject {
public:
    ~CFigureMeshBase() override = default;

    // screenRect = the union of the parts' non-empty screen rectangles; with
    // none it stays inverted (left, top 2000000000; right, bottom -2000000000).
    virtual void UpdateScreenRect() = 0;
    virtual bool HasPart(const std::string& partName) const = 0;
    // Appends every part name in name order.
    virtual void GetPartNames(std::vector<std::string>& out) const = 0;
    // Has the library load a missing part; true when the part is there afterwards.
    virtual bool LoadPart(const std::string& partName) = 0;
    virtual bool RemovePart(const std::string& partName) = 0;
    virtual bool GetPartGeometry(const std::string& partName, SFigurePartGeometry& out) const = 0;
    // Sizes both colour arrays to the part's normal lanes and fills them.
    virtual bool SetConstantColours(const std::string& partName, uint32_t colourA, uint32_t colourB,
                                    CColourArray& arrayA, CColourArray& arrayB) = 0;
    // Lights the part's vertices into array A; array B gets the material's
    // specular colour (or none) with the alpha.
    virtual bool LightPart(const std::string& partName, std::span<CLight* const> lights, const CMaterial& material,
                           uint32_t alpha, CColourArray& arrayA, CColourArray& arrayB) = 0;
    // The draws answer the device's result: 0 drawn, 1 drawn clipped, 2 not drawn.
    virtual int32_t DrawOffset(const std::string& partName, uint32_t flags, CColourArray& arrayA, CColourArray& arrayB,
                               std::span<const CVector3> offsets, float uOffset, float vOffset) = 0;
    virtual int32_t Draw(const std::string& partName, uint32_t flags, CColourArray& arrayA, CColourArray& arrayB,
                         float uOffset, float vOffset) = 0;
    virtual int32_t DrawTwoPassOffset(const std::string& partName, uint32_t flags, CDXDirectDrawSurface* texture1,
                                      CDXDirectDrawSurface* texture2, CColourArray& arrayA, CColourArray& arrayB,
                                      std::span<const CVector3> offsets, float uOffset, float vOffset) = 0;
    virtual int32_t DrawTwoPass(const std::string& partName, uint32_t flags, CDXDirectDrawSurface* texture1,
                                CDXDirectDrawSurface* texture2, CColourArray& arrayA, CColourArray& arrayB,
                                float uOffset, float vOffset) = 0;
    // Projects the part's positions (plus offsets) into `out`, widening the
    // extent; answers the points written, four per block (none when `out`
    // cannot hold them all, as a figure's projection does).
    virtual int32_t ProjectShadow(const std::string& partName, std::span<const CVector3> offsets,
                                  const CMatrix4& matrix, std::span<SShadowPoint> out, SShadowExtent& extent) = 0;
    // Fills every triangle of the part from the caller's points (texel units,
    // one per vertex); answers four times the block count.
    virtual int32_t RasterizeShadow(const std::string& partName, std::span<const SShadowTexelPoint> points,
                                    STriangleRecord& record) = 0;

    // The part's information when the part has a range, else null.
    const SFigurePartInfo* FindPart(const std::string& partName) const {
        if (!HasPart(partName))
            return nullptr;
        const auto found = parts.find(partName);
        return found != parts.end() ? &found->second : nullptr;
    }

    std::string name;
    // Made on first use of a name; outlives RemovePart.
    std::map<std::string, SFigurePartInfo> parts;
    SScreenRect screenRect;
    // Counts up from 1 in the order meshes are made: the frame's draw order
    // groups objects by it (an address would order them differently every run).
    const uint32_t serial;

protected:
    explicit CFigureMeshBase(uint32_t meshSerial) : serial(meshSerial) {}
};
