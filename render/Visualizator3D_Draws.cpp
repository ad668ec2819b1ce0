// The draws that build their own screen geometry from world positions: the
// ribbon (a polyline as a viewer-facing textured strip), the depth-sorted
// camera-facing sprites and the flat ground marker. Their scratch arrays are
// members of the visualizator, grown and reused from call to call.

#include "render/Visualizator3D.h"

#include "render/Clipper.h"
#include "render/TLPipeline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using namespace platform;

namespace {

// DrawRibbon draws nothing in mode 2, transforms straight to the screen in mode 0 and takes the
// clip-tested path for every other value.
constexpr int32_t kRibbonNone = 2;
constexpr int32_t kRibbonClipped = 1;
// Ribbon u when no u length is given.
constexpr float kRibbonFixedU = 0.875f;
// Half the strip's width in pixels is width * rhw * 15, so a ribbon gets thinner with distance: a
// width of 2 at an rhw of 0.01 gives 0.3 to each side.
constexpr float kRibbonWidthScale = 15.0f;
constexpr uint32_t kRibbonInner = 0xFFFFFFFFu;
constexpr uint32_t kRibbonEnd = 0x00FFFFFFu; // the ends fade out
// As a vertex's specular colour, black adds nothing to the textured result.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// At most this many vertices keep a batch's indices 16-bit.
constexpr int32_t kMaxBatchVertices = std::numeric_limits<uint16_t>::max();
// Sprite vertex storage kept at least this large.
constexpr int32_t kSpriteVertexReserve = 8192;
// Above this many sprites the radix sort beats the merge sort.
constexpr size_t kRadixSortFrom = 128;
// Half-transparent green, with the alpha in the top byte.
constexpr uint32_t kMarkerDiffuse = 0x8000FF00u;
// Raises the marker above the centre's height, so that it does not lie in the same plane as flat
// ground there.
constexpr float kMarkerLift = 0.3f;

// Sorts the sprite indices by key, largest first, equal keys in input order.
void SortByDepthDescending(std::vector<uint32_t>& order, std::vector<uint32_t>& scratch,
                           const std::vector<uint32_t>& keys) {
    // Both paths must give the same order, ties included, or equally deep sprites would change
    // places when the count crosses the limit.
    if (order.size() <= kRadixSortFrom) {
        std::stable_sort(order.begin(), order.end(), [&keys](uint32_t a, uint32_t b) { return keys[a] > keys[b]; });
        return;
    }
    // Least significant byte first; each pass is stable, so equal keys keep their order.
    scratch.resize(order.size());
    for (int32_t shift = 0; shift < 32; shift += 8) {
        // Bucket b is counted at b + 1, so the running sum below leaves in starts[b] the number of
        // entries in lower buckets, which is where bucket b begins.
        size_t starts[257] = {};
        // The complement turns an ascending sort into a descending one: keys 5 and 9 become
        // 0xFFFFFFFA and 0xFFFFFFF6, so 9 comes first.
        for (uint32_t index : order)
            ++starts[((~keys[index]) >> shift & 0xFFu) + 1];
        for (size_t b = 1; b < 257; ++b)
            starts[b] += starts[b - 1];
        // Indices are dealt out in their present order and each slot moves its bucket's start on
        // by one, which is what makes the pass stable.
        for (uint32_t index : order)
            scratch[starts[(~keys[index]) >> shift & 0xFFu]++] = index;
        // Each pass reads the result of the one before, and after the last swap the sorted list is
        // in order.
        order.swap(scratch);
    }
}

} // namespace

// Turns each point into a pair of screen vertices, offset to both sides across the line's
// direction, and joins neighbouring pairs with two triangles. The answer is 1 whether or not
// anything was drawn.
int32_t CVisualizator3D::DrawRibbon(const SRibbonPoints& points, int32_t mode, float width, float uLength, float vStart,
                                    float vSpan) {
    if (mode == kRibbonNone || points.count < 2 || points.points == nullptr || !device || !pipeline)
        return 1;
    const int32_t n = points.count;
    const auto count = static_cast<size_t>(n);
    const CGeometryProcessor& library = GetTLPipeline();
    ribbonPoints.SetSize(n);
    ribbonFlags.SetSize(n);
    const std::span<const CVector3> world(points.points, count);
    const std::span<STransformedPoint> screen(ribbonPoints.GetData(), count);
    // Mode 0 leaves this value in place, which keeps the segment loop from reading clip flags that
    // were not filled.
    int32_t summary = kAllInside;
    if (mode == 0) {
        library.TransformPoints(pipeline->Top(CTLPipeline::kStackScreen), world, screen);
    } else {
        summary = library.TransformPointsClip(pipeline->Top(CTLPipeline::kStackClip), world, screen,
                                              std::span(ribbonFlags.GetData(), count));
        if (summary == kAllOutside)
            return 1;
        // Only a mixed result still needs projecting here. ProjectVertices takes textured
        // vertices, so the points pass through a temporary array and only their positions come
        // back.
        if (summary == kSomeOutside) {
            std::vector<STexturedScreenVertex> projected(count);
            for (size_t i = 0; i < count; ++i)
                projected[i] = {screen[i].x, screen[i].y, screen[i].z, screen[i].rhw, 0, 0, 0.0f, 0.0f};
            library.ProjectVertices(projected);
            for (size_t i = 0; i < count; ++i)
                screen[i] = {projected[i].x, projected[i].y, projected[i].z, projected[i].rhw};
        }
    }

    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    // A segment adds at most two pairs and two triangles, so n - 1 segments stay below 4n vertices
    // and 6n indices.
    ribbonVertices.SetSize(4 * n);
    ribbonIndices.SetSize(6 * n);
    const auto addPair = [&](int32_t i, float u, bool runStart) {
        const STransformedPoint& p = screen[static_cast<size_t>(i)];
        float dx = 0.0f;
        float dy = 0.0f;
        const auto from = [&](int32_t a, int32_t b) {
            dx = screen[static_cast<size_t>(b)].x - screen[static_cast<size_t>(a)].x;
            dy = screen[static_cast<size_t>(b)].y - screen[static_cast<size_t>(a)].y;
        };
        // The direction comes from the neighbours on both sides, so the strip bends evenly: for
        // (0,0), (10,0), (10,10) the middle point uses (10,10). A run's first point looks only
        // forward, which needs i + 1 to exist, and the last point only back.
        if (runStart)
            from(i, i + 1);
        else if (i == n - 1)
            from(i - 1, i);
        else
            from(i - 1, i + 1);
        // Dividing by the length makes the offset independent of point spacing. With dx 3, dy 4
        // and a half width of 10, h is 2 and the offsets are (8,-6) and (-8,6).
        const float length = std::sqrt(dx * dx + dy * dy);
        // Two points on one pixel give no direction: the pair collapses instead of dividing by zero.
        const float h = length > 0.0f ? width * p.rhw * kRibbonWidthScale / length : 0.0f;
        // Only the first and last points of the whole polyline fade; where a run starts or stops
        // at the clip test, the strip keeps full alpha.
        const uint32_t diffuse = (i == 0 || i == n - 1) ? kRibbonEnd : kRibbonInner;
        ribbonVertices[vertexCount++] = {p.x + h * dy, p.y - h * dx, p.z, p.rhw, diffuse, kOpaqueBlack, u, vStart};
        ribbonVertices[vertexCount++] = {p.x - h * dy, p.y + h * dx, p.z, p.rhw,
                                         diffuse,      kOpaqueBlack, u,   vStart + vSpan};
    };

    // The texture is spread by point number, not by distance: a length of 1 over five points gives
    // u values 0, 0.25, 0.5, 0.75 and 1.
    const float uStep = uLength != 0.0f ? uLength / static_cast<float>(n - 1) : 0.0f;
    float u = uLength != 0.0f ? 0.0f : kRibbonFixedU;
    bool runOpen = false;
    // u moves on for skipped segments too, so the texture does not shift along the ribbon when
    // part of it leaves the view.
    for (int32_t s = 0; s + 1 < n; ++s) {
        const float uBefore = u;
        u += uStep;
        // A segment is dropped only when both its ends are flagged; the next one drawn then opens
        // a new run with its own starting pair.
        if (summary == kSomeOutside && ribbonFlags[s] != 0 && ribbonFlags[s + 1] != 0) {
            runOpen = false;
            continue;
        }
        // A segment may need four new vertices. Stopping here keeps the 16-bit indices from
        // wrapping, and the part built so far is still drawn.
        if (vertexCount + 4 > kMaxBatchVertices)
            break;
        if (!runOpen) {
            addPair(s, uBefore, true);
            runOpen = true;
        }
        addPair(s + 1, u, false);
        // The previous pair sits at k - 4 and k - 3, the new one at k - 2 and k - 1. For k = 4 the
        // triangles are 0, 1, 2 and 2, 1, 3.
        const auto k = static_cast<uint16_t>(vertexCount);
        for (int32_t back : {4, 3, 2, 2, 3, 1})
            ribbonIndices[indexCount++] = static_cast<uint16_t>(k - back);
    }
    if (indexCount == 0)
        return 1;

    // The caller's blend factors are read first and put back after the draw, so the additive blend
    // does not leak into later draws.
    uint32_t keptSource = 0;
    uint32_t keptDestination = 0;
    Gfx().GetRenderState(RS_SRCBLEND, keptSource);
    Gfx().GetRenderState(RS_DESTBLEND, keptDestination);
    SetBlendMode(BLEND_SRCALPHA, BLEND_ONE);
    DrawTriangles(ribbonVertices.GetData(), static_cast<uint32_t>(vertexCount), ribbonIndices.GetData(),
                  static_cast<uint32_t>(indexCount));
    SetBlendMode(keptSource, keptDestination);
    return 1;
}

// Sprites are sorted within their batch only, and batches are drawn in input order. 600 sprites
// make a batch of 511 and one of 89.
int32_t CVisualizator3D::DrawSprites(bool additive, int32_t count, const SSpriteCentre* centres,
                                     const SSpriteLook* looks) {
    if (count <= 0 || centres == nullptr || looks == nullptr || !device || !pipeline)
        return 1;
    uint32_t keptSource = 0;
    uint32_t keptDestination = 0;
    if (additive) {
        Gfx().GetRenderState(RS_SRCBLEND, keptSource);
        Gfx().GetRenderState(RS_DESTBLEND, keptDestination);
        SetBlendMode(BLEND_SRCALPHA, BLEND_ONE);
    }
    for (int32_t first = 0; first < count; first += kSpriteBatch)
        DrawSpriteBatch(first, std::min(kSpriteBatch, count - first), centres, looks);
    if (additive)
        SetBlendMode(keptSource, keptDestination);
    return 1;
}

// Fills in colours and texture corners, lets the pipeline expand the centres to quads, then sorts,
// indexes and draws what remains.
void CVisualizator3D::DrawSpriteBatch(int32_t first, int32_t count, const SSpriteCentre* centres,
                                      const SSpriteLook* looks) {
    const int32_t corners = 4 * count;
    // The array only grows and may be larger than the batch, so later steps must go by corners and
    // not by its size.
    if (spriteVertices.GetSize() < std::max(kSpriteVertexReserve, corners))
        spriteVertices.SetSize(std::max(kSpriteVertexReserve, corners));
    spriteFlags.SetSize(corners);
    for (int32_t i = 0; i < count; ++i) {
        const SSpriteLook& look = looks[first + i];
        const float zero[4] = {};
        const float* tc = look.texCoords != nullptr ? look.texCoords : zero;
        // The four numbers are left, top, right and bottom; corners 0 to 3 go round the quad as
        // (left, top), (right, top), (right, bottom), (left, bottom).
        const float us[4] = {tc[0], tc[2], tc[2], tc[0]};
        const float vs[4] = {tc[1], tc[1], tc[3], tc[3]};
        // Positions are placeholders here; ExpandSprites supplies them.
        for (int32_t c = 0; c < 4; ++c)
            spriteVertices[4 * i + c] = {0.0f, 0.0f, 0.0f, 0.0f, look.diffuse, kOpaqueBlack, us[c], vs[c]};
    }
    const int32_t summary = GetTLPipeline().ExpandSprites(
        Transposed(pipeline->Top(CTLPipeline::kStackClip)), std::span(centres + first, static_cast<size_t>(count)),
        std::span(spriteVertices.GetData(), static_cast<size_t>(corners)),
        std::span(spriteFlags.GetData(), static_cast<size_t>(corners)));
    if (summary != kAllInside && summary != kSomeOutside)
        return;

    // Farthest first by the depth bits of corner 0; a negative key lies behind the eye.
    std::vector<uint32_t> keys(static_cast<size_t>(count));
    spriteOrder.clear();
    for (int32_t i = 0; i < count; ++i) {
        // For floats without a sign the bit patterns, read as integers, order like the values: 0.5
        // is 0x3F000000 and 1.0 is 0x3F800000. A set sign bit makes the integer negative.
        const auto key = std::bit_cast<int32_t>(spriteVertices[4 * i].z);
        if (key < 0)
            continue;
        // Keys are stored by sprite number, not by place in the order; the entries of skipped
        // sprites are not read.
        keys[static_cast<size_t>(i)] = static_cast<uint32_t>(key);
        spriteOrder.push_back(static_cast<uint32_t>(i));
    }
    if (spriteOrder.empty())
        return;
    SortByDepthDescending(spriteOrder, spriteOrderScratch, keys);

    const auto kept = static_cast<int32_t>(spriteOrder.size());
    spriteSorted.SetSize(4 * kept);
    spriteSortedFlags.SetSize(4 * kept);
    // Flags move together with their vertices, because the clipper finds both through the same
    // vertex index.
    for (int32_t s = 0; s < kept; ++s) {
        const auto from = static_cast<int32_t>(spriteOrder[static_cast<size_t>(s)]);
        for (int32_t c = 0; c < 4; ++c) {
            spriteSorted[4 * s + c] = spriteVertices[4 * from + c];
            spriteSortedFlags[4 * s + c] = spriteFlags[4 * from + c];
        }
    }

    // Both triangles share the diagonal from corner 0 to corner 2.
    static constexpr uint16_t kSpriteTriangles[6] = {0, 2, 1, 0, 3, 2};
    int32_t vertexCount = 4 * kept;
    int32_t indexCount = 0;
    if (summary == kAllInside) {
        spriteIndices.SetSize(6 * kept);
        for (int32_t s = 0; s < kept; ++s)
            for (uint16_t corner : kSpriteTriangles)
                spriteIndices[indexCount++] = static_cast<uint16_t>(4 * s + corner);
    } else {
        const float width = static_cast<float>(device->renderRect.right - device->renderRect.left);
        const float height = static_cast<float>(device->renderRect.bottom - device->renderRect.top);
        const std::span<const uint8_t> cornerFlags(spriteSortedFlags.GetData(), static_cast<size_t>(4 * kept));
        for (int32_t s = 0; s < kept; ++s) {
            for (int32_t t = 0; t < 2; ++t) {
                // The clipper grows the list when a fan needs more room than the triangle had.
                if (spriteIndices.GetSize() < indexCount + 3)
                    spriteIndices.SetSize(indexCount + 3);
                for (int32_t c = 0; c < 3; ++c)
                    spriteIndices[indexCount + c] = static_cast<uint16_t>(4 * s + kSpriteTriangles[3 * t + c]);
                int32_t produced = 0;
                ClipScreenTriangle(spriteSorted, cornerFlags, spriteIndices, indexCount, vertexCount, produced, width,
                                   height);
                // A triangle clipped away completely produces nothing, so the next one overwrites
                // its three indices.
                indexCount += produced;
            }
        }
    }
    // The data pointers are taken only now, since the clipper works on the arrays themselves and
    // growth can move their storage.
    if (indexCount > 0)
        DrawTriangles(spriteSorted.GetData(), static_cast<uint32_t>(vertexCount), spriteIndices.GetData(),
                      static_cast<uint32_t>(indexCount));
}

// Lays the marker out in units of a third of the size along side and forward. Only the x and y of
// these vectors count, so the marker stays level.
int32_t CVisualizator3D::DrawMarker(const CVector3& centre, float size, const CVector3& side, const CVector3& forward) {
    if (!device)
        return 1;
    const float a = size / 3.0f;
    const float height = centre.z + kMarkerLift;
    const auto at = [&](float sideFactor, float forwardFactor) {
        return CVector3{centre.x + sideFactor * a * side.x + forwardFactor * a * forward.x,
                        centre.y + sideFactor * a * side.y + forwardFactor * a * forward.y, height};
    };
    // An outer triangle and an inner one pointing the other way.
    const CVector3 corners[8] = {at(3.0f, 2.0f),  at(-3.0f, 2.0f), at(0.0f, -5.0f), at(2.0f, 1.4f),
                                 at(-2.0f, 1.4f), at(0.0f, 4.0f),  at(0.0f, 0.0f),  at(0.0f, 0.0f)};
    // Positions go four to a block, so corner 5 is lane 1 of block 1. Corners 6 and 7 only fill up
    // the second block; no index refers to them.
    SPositionBlock blocks[2] = {};
    for (int32_t i = 0; i < 8; ++i) {
        blocks[i / 4].Set(i % 4, corners[i]);
        blocks[i / 4].w[i % 4] = 1.0f;
    }
    const STexCoord texCoords[8] = {};
    static constexpr uint16_t kMarkerIndices[18] = {0, 4, 3, 0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 3, 5, 2, 0, 3};
    device->DrawCulled(blocks, texCoords, 2, kMarkerIndices, 18, kMarkerDiffuse, kOpaqueBlack, nullptr, 1.0f);
    return 1;
}
