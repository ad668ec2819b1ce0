/*
 * Transforms, clips, projects, fogs and lights vertices on the CPU. The clip variants give each
 * point an outcode and answer for the batch: only a batch wholly inside comes back in screen
 * coordinates, the others stay in clip space with w held in rhw. ClipTriangles cuts in that
 * undivided space, so it has to run before ProjectVertices, and ApplyFog after it, because fog
 * reads rhw as 1/w. Viewport, projection, fog range, ambient and light are set beforehand and stay
 * in force in the one shared processor until set again.
 */
#include "render/GeometryProcessor.h"

#include "models/BoundingVolume.h"
#include "render/Clipper.h"
#include "render/Light.h"
#include "render/TLPipeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// The matrix must already contain the viewport mapping, since only the divide by w happens here.
// There is no outcode test, so w must not be zero.
STransformedPoint Divided(const CMatrix4& screen, const CVector3& p) {
    const float w = RowDot(screen, 3, p);
    const float rhw = 1.0f / w;
    return {RowDot(screen, 0, p) * rhw, RowDot(screen, 1, p) * rhw, RowDot(screen, 2, p) * rhw, rhw};
}

// Only whole blocks are transformed: with 4 lanes, room for 10 outputs gives 2 blocks, so 8
// points, and the last 2 outputs stay untouched.
size_t BlockCount(std::span<const SPositionBlock> blocks, size_t outputs) {
    return std::min(blocks.size(), outputs / SPositionBlock::kLanes);
}

// The six faces of the clip-space view volume as distances that are >= 0 inside.
constexpr int32_t kClipFaces = 6;
// Expects undivided vertices, with w still in rhw. For w = 2 and x = 3, face 1 gives -1, so the
// vertex lies outside it. The distances are linear in the vertex, which lets ClipTriangles find a
// crossing from a plain ratio.
float FaceDistance(int32_t face, const STexturedScreenVertex& v) {
    switch (face) {
    case 0:
        return v.rhw + v.x;
    case 1:
        return v.rhw - v.x;
    case 2:
        return v.rhw + v.y;
    case 3:
        return v.rhw - v.y;
    case 4:
        return v.z;
    default:
        return v.rhw - v.z;
    }
}

// Each face keeps at most one corner more of a convex polygon; the scratch
// lets every face double it, whatever rounding does.
constexpr int32_t kMaxScratchCorners = 3 << kClipFaces;
// A 16-bit index reaches 65535, so no vertex past this count could be addressed.
constexpr int32_t kMaxIndexedVertices = 65536;

} // namespace

void CGeometryProcessor::SetViewportSize(float width, float height) {
    viewportWidth = width;
    viewportHeight = height;
}

// The pointer is kept, not copied, so the light must live as long as LightVertices may use it.
// Null turns the directional light off.
void CGeometryProcessor::SetLight(const CLight* newLight) {
    light = newLight;
}

void CGeometryProcessor::SetAmbient(float red, float green, float blue) {
    ambient[0] = red;
    ambient[1] = green;
    ambient[2] = blue;
}

// Stored transposed so that RowDot can read it by rows; ExpandSprites and ApplyFog index it in
// this layout too.
void CGeometryProcessor::SetProjection(const CMatrix4& transposedProjection) {
    projection = Transposed(transposedProjection);
}

// Both are eye distances. An end at or before the start makes ApplyFog switch from clear to full
// fog in one step.
void CGeometryProcessor::SetFogRange(float start, float end) {
    fogStart = start;
    fogEnd = end;
}

void CGeometryProcessor::ComputeBounds(CBoundingVolume& volume, std::span<const SPositionBlock> blocks,
                                       int32_t count) const {
    ::ComputeBounds(volume, blocks, count);
}

// Maps x/w and y/w from -1..1 to the viewport, with y turned to grow downwards. At 640 by 480, x =
// 1, y = 1, w = 2 lands at (480, 120). The returned rhw is 1/w, so a point must not pass through
// twice.
STransformedPoint CGeometryProcessor::ToScreen(float x, float y, float z, float w) const {
    const float w2 = viewportWidth * 0.5f;
    const float h2 = viewportHeight * 0.5f;
    const float rhw = 1.0f / w;
    return {w2 + w2 * x * rhw, h2 - h2 * y * rhw, z * rhw, rhw};
}

// Flags are written whatever the answer, but out holds screen points only for kAllInside.
// Otherwise it holds clip coordinates, with w in rhw.
int32_t CGeometryProcessor::ClipTransform(const CMatrix4& clip, int32_t count, const auto& positionAt,
                                          std::span<STransformedPoint> out, std::span<uint8_t> flags) const {
    uint32_t all = kOutsideMask;
    uint32_t any = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CVector3 p = positionAt(i);
        const STransformedPoint c{RowDot(clip, 0, p), RowDot(clip, 1, p), RowDot(clip, 2, p), RowDot(clip, 3, p)};
        const uint32_t code = CTLPipeline::ClipOutcode(c.x, c.y, c.z, c.rhw);
        flags[i] = static_cast<uint8_t>(code);
        out[i] = c;
        all &= code;
        any |= code;
    }
    // A bit left in all means every point is beyond the same face. Points off the left and others
    // off the right share no bit, so such a batch answers kSomeOutside although none may be
    // visible.
    if (count == 0 || all != 0)
        return kAllOutside;
    if (any != 0)
        return kSomeOutside;
    // The divide waits until the whole batch is known to be inside, because clipping needs the
    // undivided coordinates.
    for (int32_t i = 0; i < count; ++i)
        out[i] = ToScreen(out[i].x, out[i].y, out[i].z, out[i].rhw);
    return kAllInside;
}

// The shortest of the three spans sets the count; entries beyond it are left as they were.
int32_t CGeometryProcessor::TransformPointsClip(const CMatrix4& clip, std::span<const CVector3> points,
                                                std::span<STransformedPoint> out, std::span<uint8_t> flags) const {
    const auto count = static_cast<int32_t>(std::min({points.size(), out.size(), flags.size()}));
    return ClipTransform(
        clip, count, [&](int32_t i) { return points[i]; }, out, flags);
}

// Point i is lane i % 4 of block i / 4, so point 6 is lane 2 of block 1.
int32_t CGeometryProcessor::TransformClip(const CMatrix4& clip, std::span<const SPositionBlock> blocks,
                                          std::span<STransformedPoint> out, std::span<uint8_t> flags) const {
    const auto count = static_cast<int32_t>(BlockCount(blocks, std::min(out.size(), flags.size())) * 4);
    return ClipTransform(
        clip, count, [&](int32_t i) { return blocks[i / 4].Get(i % 4); }, out, flags);
}

// Needs a matrix that ends in screen coordinates, unlike TransformPointsClip, which takes one
// ending in clip space.
void CGeometryProcessor::TransformPoints(const CMatrix4& screen, std::span<const CVector3> points,
                                         std::span<STransformedPoint> out) const {
    const size_t count = std::min(points.size(), out.size());
    for (size_t i = 0; i < count; ++i)
        out[i] = Divided(screen, points[i]);
}

void CGeometryProcessor::Transform(const CMatrix4& screen, std::span<const SPositionBlock> blocks,
                                   std::span<STransformedPoint> out) const {
    const size_t count = BlockCount(blocks, out.size()) * 4;
    for (size_t i = 0; i < count; ++i)
        out[i] = Divided(screen, blocks[i / 4].Get(static_cast<int32_t>(i % 4)));
}

int32_t CGeometryProcessor::TransformTerrainClip(const CMatrix4& clip, std::span<const SPositionBlock> blocks,
                                                 std::span<STransformedPoint> out, std::span<uint8_t> flags) const {
    return TransformClip(clip, blocks, out, flags);
}

// Takes the clip matrix, not a screen matrix as Transform does, and lets ToScreen apply the
// viewport. Nothing is tested against the view volume.
void CGeometryProcessor::TransformTerrain(const CMatrix4& clip, std::span<const SPositionBlock> blocks,
                                          std::span<STransformedPoint> out) const {
    const size_t count = BlockCount(blocks, out.size()) * 4;
    for (size_t i = 0; i < count; ++i) {
        const CVector3 p = blocks[i / 4].Get(static_cast<int32_t>(i % 4));
        out[i] = ToScreen(RowDot(clip, 0, p), RowDot(clip, 1, p), RowDot(clip, 2, p), RowDot(clip, 3, p));
    }
}

// Transforms each centre once and offsets the corners in clip space, so the quad faces the screen
// and shrinks with distance through the divide. Corners come out projected even when flagged
// outside, unlike those of ClipTransform. Only position and rhw are written; the other vertex
// fields are left alone.
int32_t CGeometryProcessor::ExpandSprites(const CMatrix4& transposedClip, std::span<const SSpriteCentre> centres,
                                          std::span<STexturedScreenVertex> corners, std::span<uint8_t> flags) const {
    const CMatrix4 clip = Transposed(transposedClip);
    const size_t count = std::min({centres.size(), corners.size() / 4, flags.size() / 4});
    // Corner offsets in screen directions; clip-space y points up the screen.
    constexpr float kCornerX[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    // Together the tables run upper left, upper right, lower right, lower left.
    constexpr float kCornerY[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    uint32_t all = kOutsideMask;
    uint32_t any = 0;
    for (size_t s = 0; s < count; ++s) {
        const SSpriteCentre& centre = centres[s];
        const CVector3 p{centre.x, centre.y, centre.z};
        const float x = RowDot(clip, 0, p);
        const float y = RowDot(clip, 1, p);
        const float z = RowDot(clip, 2, p);
        const float w = RowDot(clip, 3, p);
        // The stored projection must be the one contained in the clip matrix, or sprites get the
        // wrong size. A size of 2 with a scale of 1.5 gives 3 clip units each way. The absolute
        // value keeps the corner order when the projection mirrors an axis.
        const float dx = centre.size * std::fabs(projection.m[0][0]);
        const float dy = centre.size * std::fabs(projection.m[1][1]);
        for (int32_t k = 0; k < 4; ++k) {
            const float cx = x + kCornerX[k] * dx;
            const float cy = y + kCornerY[k] * dy;
            const uint32_t code = CTLPipeline::ClipOutcode(cx, cy, z, w);
            const STransformedPoint screen = ToScreen(cx, cy, z, w);
            STexturedScreenVertex& v = corners[4 * s + k];
            v.x = screen.x;
            v.y = screen.y;
            v.z = screen.z;
            v.rhw = screen.rhw;
            flags[4 * s + k] = static_cast<uint8_t>(code);
            all &= code;
            any |= code;
        }
    }
    if (count == 0 || all != 0)
        return kAllOutside;
    return any != 0 ? kSomeOutside : kAllInside;
}

void CGeometryProcessor::TransformPointsWith(const CMatrix4& transposedScreen, std::span<const CVector3> points,
                                             std::span<STransformedPoint> out) const {
    TransformPoints(Transposed(transposedScreen), points, out);
}

// Works in place from positions the projection can take directly; the incoming rhw is ignored and
// overwritten.
void CGeometryProcessor::ProjectPoints(std::span<STexturedScreenVertex> vertices) const {
    for (STexturedScreenVertex& v : vertices) {
        const CVector3 p{v.x, v.y, v.z};
        // The projection has no y flip; clip space has.
        const STransformedPoint s = ToScreen(RowDot(projection, 0, p), -RowDot(projection, 1, p),
                                             RowDot(projection, 2, p), RowDot(projection, 3, p));
        v.x = s.x;
        v.y = s.y;
        v.z = s.z;
        v.rhw = s.rhw;
    }
}

// Works in place: rhw enters as w and leaves as 1/w, so each vertex may go through only once,
// after clipping.
void CGeometryProcessor::ProjectVertices(std::span<STexturedScreenVertex> vertices) const {
    for (STexturedScreenVertex& v : vertices) {
        const STransformedPoint s = ToScreen(v.x, v.y, v.z, v.rhw);
        v.x = s.x;
        v.y = s.y;
        v.z = s.z;
        v.rhw = s.rhw;
    }
}

// Stores the fog factor in the top byte of specular, 255 for clear and 0 for full fog, and keeps
// the lower 24 bits. With start 100 and end 300, a distance of 150 gives 0.75, stored as 191.
void CGeometryProcessor::ApplyFog(std::span<STexturedScreenVertex> vertices) const {
    // w = depthScale x eye distance, so the distance is 1 / (rhw x depthScale).
    const float depthScale = projection.m[3][2] != 0.0f ? projection.m[3][2] : 1.0f;
    const float range = fogEnd - fogStart;
    for (STexturedScreenVertex& v : vertices) {
        const float distance = 1.0f / (v.rhw * depthScale);
        float factor = range > 0.0f ? (fogEnd - distance) / range : (distance < fogEnd ? 1.0f : 0.0f);
        // A factor that is not a number fails the comparison and becomes 0.
        factor = factor >= 0.0f ? std::min(factor, 1.0f) : 0.0f;
        const auto alpha = static_cast<uint32_t>(std::nearbyint(factor * 255.0f));
        v.specular = (v.specular & 0x00FFFFFF) | (alpha << 24);
    }
}

// Cuts each triangle against the six faces in turn and emits the remainder as a fan. Original
// vertices keep their places and cut vertices are appended, so vertexCount is both input and
// output while indexCount is output only. The input indices must not lie in indicesOut, which is
// written and may be resized while they are read.
void CGeometryProcessor::ClipTriangles(CAlignedArray<STexturedScreenVertex>& vertices, CAlignedArray<uint8_t>& flags,
                                       std::span<const uint16_t> indicesIn, CAlignedArray<uint16_t>& indicesOut,
                                       int32_t& vertexCount, int32_t& indexCount) const {
    vertexCount = std::clamp(vertexCount, 0, std::min(vertices.GetSize(), flags.GetSize()));
    indexCount = 0;
    const auto emit = [&](uint16_t a, uint16_t b, uint16_t c) {
        // The array grows but never shrinks here, so indexCount, not its size, tells how many
        // indices are valid.
        if (indexCount + 3 > indicesOut.GetSize())
            indicesOut.SetSize(indexCount + 3);
        indicesOut[indexCount++] = a;
        indicesOut[indexCount++] = b;
        indicesOut[indexCount++] = c;
    };
    // Input indices are checked against this fixed count, since vertexCount grows and would let a
    // bad index reach a vertex cut from an earlier triangle.
    const int32_t originalCount = vertexCount;
    for (size_t t = 0; t + 3 <= indicesIn.size(); t += 3) {
        const uint16_t corners[3] = {indicesIn[t], indicesIn[t + 1], indicesIn[t + 2]};
        if (corners[0] >= originalCount || corners[1] >= originalCount || corners[2] >= originalCount)
            continue;
        const uint32_t f0 = flags[corners[0]] & kOutsideMask;
        const uint32_t f1 = flags[corners[1]] & kOutsideMask;
        const uint32_t f2 = flags[corners[2]] & kOutsideMask;
        // All three corners are beyond one face, so nothing of the triangle can be visible.
        if ((f0 & f1 & f2) != 0)
            continue;
        if ((f0 | f1 | f2) == 0) {
            emit(corners[0], corners[1], corners[2]);
            continue;
        }
        std::array<uint16_t, kMaxScratchCorners> polygon{};
        std::array<uint16_t, kMaxScratchCorners> next{};
        std::copy(std::begin(corners), std::end(corners), polygon.begin());
        int32_t count = 3;
        bool full = false;
        // A face adds at most one corner to a convex polygon, so a triangle ends with at most 9
        // corners, or 7 triangles.
        for (int32_t face = 0; face < kClipFaces && count > 0 && !full; ++face) {
            int32_t kept = 0;
            for (int32_t i = 0; i < count; ++i) {
                // Copies, not references: growing the array below may move its storage.
                const STexturedScreenVertex p = vertices[polygon[i]];
                const STexturedScreenVertex q = vertices[polygon[(i + 1) % count]];
                const float dp = FaceDistance(face, p);
                const float dq = FaceDistance(face, q);
                const bool pInside = dp >= 0.0f;
                if (pInside)
                    next[kept++] = polygon[i];
                if (pInside == (dq >= 0.0f))
                    continue;
                // With dp = 3 and dq = -1 the cut lies at 0.75 of the way from p to q. The signs
                // differ here, so the divisor is not zero.
                const float at = dp / (dp - dq);
                // The negated form also rejects a ratio that is not a number.
                if (!(at >= 0.0f && at <= 1.0f))
                    continue;
                // With no index left, this triangle is dropped whole, though cut vertices it
                // already added stay counted. Later triangles that need no cutting are still
                // emitted.
                if (vertexCount >= kMaxIndexedVertices) {
                    full = true;
                    break;
                }
                if (vertexCount >= vertices.GetSize())
                    vertices.SetSize(vertexCount + 1);
                if (vertexCount >= flags.GetSize())
                    flags.SetSize(vertexCount + 1);
                vertices[vertexCount] = LerpVertex(p, q, at);
                // Not read again in this call, since input indices stop at originalCount.
                flags[vertexCount] = 0;
                next[kept++] = static_cast<uint16_t>(vertexCount++);
            }
            std::swap(polygon, next);
            count = kept;
        }
        if (full)
            continue;
        // Five corners give (0,1,2), (0,2,3) and (0,3,4), which keeps the winding; fewer than
        // three give nothing.
        for (int32_t i = 2; i < count; ++i)
            emit(polygon[0], polygon[i - 1], polygon[i]);
    }
}

// Every caller shares this object, so a setter called by one changes the results of the next.
CGeometryProcessor& GetTLPipeline() {
    static CGeometryProcessor processor;
    return processor;
}

// Sums ambient, the directional light and the point lights for each vertex, multiplies by diffuse
// and packs the result with alpha 255. The normals and colours bound the count; a vertex without a
// position uses a default one, which affects point lights only.
void CGeometryProcessor::LightVertices(std::span<const SPositionBlock> positions,
                                       std::span<const SPositionBlock> normals, std::span<const uint32_t> /*attributes*/,
                                       std::span<CLight* const> lights, const float diffuse[3],
                                       std::span<uint32_t> colours) const {
    const size_t count = std::min(colours.size(), normals.size() * SPositionBlock::kLanes);
    const size_t positionCount = positions.size() * SPositionBlock::kLanes;
    const CLight::SColor none{};
    // Clamping comes after the diffuse factor, so a light sum of 1.6 with diffuse 0.5 gives 0.8,
    // stored as 204, rather than being cut to 1 first.
    const auto channel = [](float v) {
        // Written so that a value that is not a number gives 0.
        return static_cast<uint32_t>(v > 0.0f ? std::min(v, 1.0f) * 255.0f + 0.5f : 0.0f);
    };
    for (size_t i = 0; i < count; ++i) {
        const int32_t lane = static_cast<int32_t>(i % SPositionBlock::kLanes);
        const CVector3 normal = normals[i / SPositionBlock::kLanes].Get(lane);
        const CVector3 position = i < positionCount ? positions[i / SPositionBlock::kLanes].Get(lane) : CVector3{};
        float sum[3] = {ambient[0], ambient[1], ambient[2]};
        // Not cleared between lights, so the sums rely on each shade call writing it afresh.
        CLight::SColor added{};
        if (light != nullptr && (light->flags & CLight::kSwitchedOffFlag) == 0) {
            light->ShadeDirectional(added, 1.0f, none, normal);
            for (int c = 0; c < 3; ++c)
                sum[c] += added[c];
        }
        for (const CLight* point : lights) {
            if (point == nullptr || (point->flags & CLight::kSwitchedOffFlag) != 0)
                continue;
            const CVector3 offset = CVector3::Subtract(point->worldPosition, position);
            const float distance = offset.Length();
            // A light exactly at the vertex has no direction; the test avoids dividing by zero.
            const CVector3 toLight = distance > 0.0f ? CVector3::Divide(offset, distance) : CVector3{};
            point->ShadePoint(added, 1.0f, none, normal, toLight, distance);
            for (int c = 0; c < 3; ++c)
                sum[c] += added[c];
        }
        colours[i] = 0xFF000000u | channel(sum[0] * diffuse[0]) << 16 | channel(sum[1] * diffuse[1]) << 8 |
                     channel(sum[2] * diffuse[2]);
    }
}
