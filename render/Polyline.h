#pragma once

// CPolyline: a list of world points drawn as one coloured line strip over the
// scene, without texture or lighting (figure bounds, debugging overlays). The
// points are kept in the transform library's 4-wide blocks, so a whole
// polyline is transformed in one call; every lane of the last block past the
// point count repeats the last point. A polyline partly or wholly outside the
// view is not drawn. The draw's scratch storage is shared between all
// polylines: drawing is not reentrant. Main thread only.

#include "core/AlignedArray.h"
#include "core/Math.h"
#include "core/TransformTypes.h"

#include <cstdint>
#include <span>

class CTLPipeline;
class CDXDirect3DDevice;

class CPolyline {
public:
    // Adds a world point; answers the new point count.
    int32_t Append(const CVector3& point);
    // Draws the strip when it lies wholly inside the view; answers 1.
    int32_t Draw(const CTLPipeline& pipeline, CDXDirect3DDevice& device) const;
    // A line strip through screen points in the colour (its alpha byte forced opaque).
    static void DrawLineStrip(CDXDirect3DDevice& device, std::span<const STransformedPoint> points, uint32_t colour);

    int32_t GetCount() const { return count; }
    const CAlignedArray<SPositionBlock>& GetBlocks() const { return blocks; }

    // Never read by the polyline; its users set it to -1.
    int32_t tag = -1;
    // 0xRRGGBB.
    uint32_t colour = 0;

private:
    CAlignedArray<SPositionBlock> blocks;
    int32_t count = 0;
};
