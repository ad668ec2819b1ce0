// The bridge parts' share of a decal: kept apart from the surface queries,
// which build alone (without the figures or the renderer) for their benchmark.

#include "client/BridgeManager.h"

#include "models/Figure.h"
#include "render/Clipper.h"

#include <algorithm>
#include <span>

int32_t CBridgeManager::ClipDecalOnFigure(CDecalClipper& clipper, const CFigure& figure, const CVector3& position,
                                          const CQuaternion& orientation) {
    // The placement is rigid, so clipping the figure's triangles turned into
    // the world is the same as clipping the decal turned into the object's
    // frame and turning the pieces back; the clipper stays set up once.
    const std::span<const SPositionBlock> blocks = figure.positions;
    const std::span<const SFigureCorner> corners = figure.corners;
    const std::span<const uint16_t> indices = figure.indices;
    const size_t pointCount = blocks.size() * SPositionBlock::kLanes;
    const auto worldPoint = [&](uint16_t index, CVector3& out) {
        if (index >= corners.size() || corners[index].position >= pointCount)
            return false;
        const uint16_t at = corners[index].position;
        const CVector3 local = blocks[at / SPositionBlock::kLanes].Get(at % SPositionBlock::kLanes);
        const CVector3 inObject = CVector3::Add(figure.localPosition, figure.localOrientation.RotateVector(local));
        out = CVector3::Add(position, orientation.RotateVector(inObject));
        return true;
    };
    const size_t triangles = indices.size() / 3;
    clipper.Reserve(static_cast<int32_t>(std::min<size_t>(triangles, CDecalClipper::kMaxVertices)));
    int32_t handed = 0;
    for (size_t t = 0; t < triangles; ++t) {
        CVector3 a, b, c;
        if (!worldPoint(indices[3 * t], a) || !worldPoint(indices[3 * t + 1], b) || !worldPoint(indices[3 * t + 2], c))
            continue;
        clipper.AddTriangle(a, b, c);
        ++handed;
    }
    return handed;
}
