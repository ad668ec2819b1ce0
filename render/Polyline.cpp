/*
 * Collects points in four-lane blocks and draws them as a flat-coloured strip. Append keeps the
 * last block filled to its end, so Draw can hand whole blocks to TransformClip and the result to
 * DrawLineStrip without treating the tail apart. Transformed points, flags and strip vertices live
 * in three separate static arrays, so growing the vertices cannot move the points being read.
 */
#include "render/Polyline.h"

#include "render/DXDirect3DDevice.h"
#include "render/DisplayLock.h"
#include "render/GeometryProcessor.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"

#include <mutex>

using namespace platform;

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// Shared scratch of the draw, grown and reused.
CAlignedArray<STransformedPoint>& ScreenPoints() {
    static CAlignedArray<STransformedPoint> points;
    return points;
}
CAlignedArray<uint8_t>& OutsideFlags() {
    static CAlignedArray<uint8_t> flags;
    return flags;
}
CAlignedArray<SScreenVertex>& StripVertices() {
    static CAlignedArray<SScreenVertex> vertices;
    return vertices;
}

} // namespace

int32_t CPolyline::Append(const CVector3& point) {
    // Holds when the blocks are full or there are none: the fifth point opens the second block.
    if (count == SPositionBlock::kLanes * blocks.GetSize())
        blocks.SetSize(blocks.GetSize() + 1);
    SPositionBlock& block = blocks[count / SPositionBlock::kLanes];
    // Writes the point to its own lane and to the lanes after it; the next Append overwrites that
    // padding. With 5 points stored, the sixth fills lanes 1 to 3 of the second block.
    for (int32_t lane = count % SPositionBlock::kLanes; lane < SPositionBlock::kLanes; ++lane) {
        block.Set(lane, point);
        block.w[lane] = 1.0f;
    }
    return ++count;
}

int32_t CPolyline::Draw(const CTLPipeline& pipeline, CDXDirect3DDevice& device) const {
    // Counts lanes, not points: 5 points give 8 vertices, the last three repeating the fifth and
    // adding only zero-length segments.
    const int32_t pointCount = SPositionBlock::kLanes * blocks.GetSize();
    if (pointCount == 0)
        return 1;
    CAlignedArray<STransformedPoint>& points = ScreenPoints();
    CAlignedArray<uint8_t>& flags = OutsideFlags();
    points.SetSize(pointCount);
    flags.SetSize(pointCount);
    const CGeometryProcessor& library = pipeline.processor != nullptr ? *pipeline.processor : GetTLPipeline();
    const int32_t summary = library.TransformClip(pipeline.Top(CTLPipeline::kStackClip),
                                                  std::span(blocks.GetData(), static_cast<size_t>(blocks.GetSize())),
                                                  std::span(points.GetData(), static_cast<size_t>(pointCount)),
                                                  std::span(flags.GetData(), static_cast<size_t>(pointCount)));
    if (summary == kAllInside)
        DrawLineStrip(device, std::span(points.GetData(), static_cast<size_t>(pointCount)), colour);
    return 1;
}

void CPolyline::DrawLineStrip(CDXDirect3DDevice& device, std::span<const STransformedPoint> points, uint32_t colour) {
    const auto pointCount = static_cast<int32_t>(points.size());
    CAlignedArray<SScreenVertex>& vertices = StripVertices();
    // The array only grows and may be longer than this strip, so the draw call gets pointCount,
    // not the array's size.
    if (vertices.GetSize() < pointCount)
        vertices.SetSize(pointCount);
    CGraphicsDevice& gfx = device.Device();
    gfx.SetRenderState(RS_SHADEMODE, kShadeFlat);
    gfx.SetTextureStageState(0, TSS_COLOROP, TOP_DISABLE);
    gfx.SetTextureStageState(0, TSS_ALPHAOP, TOP_DISABLE);
    for (int32_t i = 0; i < pointCount; ++i) {
        const STransformedPoint& p = points[static_cast<size_t>(i)];
        vertices[i] = {p.x, p.y, p.z, p.rhw, colour | kOpaque, kOpaque};
    }
    {
        std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
        device.lastResult =
            gfx.DrawPrimitive(PT_LINESTRIP, kFormatScreen, vertices.GetData(), static_cast<uint32_t>(pointCount), 0);
    }
    device.CountDraw(static_cast<uint32_t>(pointCount), static_cast<uint32_t>(pointCount) / 3);
    // These are fixed values, not the ones found on entry; a caller that needs others sets them
    // again.
    gfx.SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    gfx.SetTextureStageState(0, TSS_ALPHAOP, TOP_MODULATE);
    gfx.SetRenderState(RS_SHADEMODE, kShadeGouraud);
}
