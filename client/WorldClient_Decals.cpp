// Decals of the client world: shadows and ground prints laid on the terrain
// and on the bridge parts of buildings and levers. One program-wide clipper
// serves every decal, so a decal is built whole before the next one starts.

#include "client/WorldClient.h"

#include "environment/Terrain.h"
#include "models/Figure.h"
#include "render/Clipper.h"
#include "world/MapObject.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Box edges or a direction shorter than this (squared) span nothing.
constexpr float kDegenerateSquared = 1e-12f;

CVector3 Column(const CMatrix4& box, int32_t column) {
    return {box.m[0][column], box.m[1][column], box.m[2][column]};
}

bool IsFinite(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The edge with its part along the (unit) direction removed: what the
// clipper divides by; zero when the edge runs along the projection.
float CrossSquared(const CVector3& edge, const CVector3& unit) {
    const CVector3 across = CVector3::Subtract(edge, CVector3::Scale(unit, CVector3::Dot(edge, unit)));
    return CVector3::Dot(across, across);
}

} // namespace

int32_t CWorldClient::BuildDecal(const CVector3& direction, const CVector3& point, float size, const CMatrix4& box,
                                 CAlignedArray<SPositionBlock>& positions, CAlignedArray<STexCoord>& texCoords,
                                 CAlignedArray<uint16_t>& indices, bool onBridges) {
    positions.RemoveAll();
    texCoords.RemoveAll();
    indices.RemoveAll();
    const CVector3 origin = Column(box, 3);
    const CVector3 uEnd = Column(box, 2);
    const CVector3 vEnd = Column(box, 0);
    const float length = direction.Length();
    if (!IsFinite(direction) || !IsFinite(point) || !std::isfinite(size) || !IsFinite(origin) || !IsFinite(uEnd) ||
        !IsFinite(vEnd) || !(length * length > kDegenerateSquared))
        return 0;
    const CVector3 unit = CVector3::Divide(direction, length);
    const CVector3 uEdge = CVector3::Subtract(uEnd, origin);
    const CVector3 vEdge = CVector3::Subtract(vEnd, origin);
    // An extent without width would give infinite texture coordinates.
    if (!(CrossSquared(uEdge, unit) > kDegenerateSquared) || !(CrossSquared(vEdge, unit) > kDegenerateSquared))
        return 0;

    CDecalClipper& clipper = GetDecalClipper();
    clipper.Begin(positions, texCoords, indices, box, direction, point, size);
    const CVector3 centre = CVector3::Scale(CVector3::Add(uEnd, vEnd), 0.5f);
    const std::array<CVector3, 3> halfAxes = {CVector3::Scale(uEdge, 0.5f), CVector3::Scale(vEdge, 0.5f), unit};
    if (terrain)
        terrain->ClipDecal(clipper, centre, halfAxes, centre.z);

    if (onBridges) {
        // Every carrier once, however many of its surfaces the decal touches.
        std::vector<int32_t> carriers;
        for (const CBridgeManager::SSurface& surface : bridges.GetSurfaces())
            if (clipper.SphereInBox(surface.centre, surface.radius) &&
                std::find(carriers.begin(), carriers.end(), surface.ownerKey) == carriers.end())
                carriers.push_back(surface.ownerKey);
        for (const int32_t carrierKey : carriers) {
            const CMapObject* carrier = FindObject(carrierKey);
            if (!carrier)
                continue;
            for (const CFigure* figure : carrier->figures)
                if (figure && (figure->bounds.flags & kFigureFlagBridge) != 0 &&
                    (figure->flags & CFigure::FlagHidden) == 0)
                    CBridgeManager::ClipDecalOnFigure(clipper, *figure, carrier->localPosition,
                                                      carrier->localOrientation);
        }
    }
    clipper.Finish();
    return clipper.GetVertexCount();
}
