// The figure's shadow raster: its triangles filled into a shadow texture by
// the renderer's 2D rasteriser. Drawing only: the figure's data, bounds and
// projection stay in models/Figure.cpp, which builds without the renderer.

#include "models/Figure.h"

#include "render/GraphicsLib2D.h"

namespace {

// Shared scratch of the texel pairs: it only grows, and the raster may not
// be entered twice at once.
CAlignedArray<SShadowTexelPoint>& TexelScratch() {
    static CAlignedArray<SShadowTexelPoint> scratch;
    return scratch;
}

} // namespace

int32_t CFigure::RasterizeShadow(const CGraphicsProcessor2D& rasteriser, std::span<const SShadowTexelPoint> projected,
                                 STriangleRecord& record) const {
    CAlignedArray<SShadowTexelPoint>& texels = TexelScratch();
    if (const auto needed = static_cast<int32_t>(texCoords.size()); needed > texels.GetCapacity())
        texels.SetSize(needed);
    for (size_t i = 0; i < texCoords.size(); ++i)
        texels[static_cast<int32_t>(i)] = ShadowTexelOf(texCoords[i]);
    const bool textured = !record.texture.empty();
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        bool complete = true;
        for (size_t k = 0; k < 3 && complete; ++k) {
            const uint16_t index = indices[t + k];
            // Geometry built by hand is not checked as read data is: skip what points nowhere.
            if (index >= corners.size() || corners[index].position >= projected.size()) {
                complete = false;
                break;
            }
            const SFigureCorner& corner = corners[index];
            STriangleRecord::SCorner& out = record.corners[k];
            out.x = projected[corner.position].x;
            out.y = projected[corner.position].y;
            const bool hasTexel = corner.texCoord < texCoords.size();
            out.u = hasTexel ? texels[corner.texCoord].x : 0;
            out.v = hasTexel ? texels[corner.texCoord].y : 0;
        }
        if (!complete)
            continue;
        if (textured)
            rasteriser.FillTexturedTriangle(record);
        else
            rasteriser.FillTriangle(record);
    }
    return static_cast<int32_t>(positions.size() * 4);
}
