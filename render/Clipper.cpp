/*
 * Cuts triangles in two separate ways. ClipScreenTriangle clips one indexed screen triangle
 * against the viewport box, appends the crossing vertices to the caller's array and rewrites the
 * indices as a fan. CDecalClipper cuts world triangles to a decal's box: Begin attaches three
 * output arrays and derives the texture axes, AddTriangle sends each triangle through five planes
 * in turn, and Finish trims and pads the arrays and lets go of them. Between Begin and Finish the
 * arrays must stay alive, because the clipper holds only pointers to them.
 */
#include "render/Clipper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// One face of the viewport box: the coordinate it bounds, the bound, and
// whether it is an upper bound (a vertex on it is inside) or a lower one (a
// vertex on it is outside).
struct SFace {
    int32_t axis;
    bool upper;
};

float Coordinate(const STexturedScreenVertex& v, int32_t axis) {
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

bool IsInside(float c, float bound, bool upper) {
    return upper ? c <= bound : c > bound;
}

} // namespace

uint32_t LerpColour(uint32_t p, uint32_t q, float t) {
    // Kept within the edge, so no weight can push a channel out of its byte.
    t = t >= 0.0f ? std::min(t, 1.0f) : 0.0f;
    uint32_t out = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
        const int32_t a = static_cast<int32_t>((p >> shift) & 0xFF);
        const int32_t b = static_cast<int32_t>((q >> shift) & 0xFF);
        // Interpolates the signed difference, so falling channels work too: 16 to 32 at t 0.5
        // gives 16 + 8 = 24. The clamp above also turns a NaN weight into 0, which yields p's
        // colour.
        const int32_t channel = a + static_cast<int32_t>(std::nearbyint(t * static_cast<float>(b - a)));
        out |= static_cast<uint32_t>(channel) << shift;
    }
    return out;
}

STexturedScreenVertex LerpVertex(const STexturedScreenVertex& p, const STexturedScreenVertex& q, float t) {
    STexturedScreenVertex v;
    v.x = p.x + t * (q.x - p.x);
    v.y = p.y + t * (q.y - p.y);
    v.z = p.z + t * (q.z - p.z);
    v.rhw = p.rhw + t * (q.rhw - p.rhw);
    v.diffuse = LerpColour(p.diffuse, q.diffuse, t);
    v.specular = LerpColour(p.specular, q.specular, t);
    v.u = p.u + t * (q.u - p.u);
    v.v = p.v + t * (q.v - p.v);
    return v;
}

namespace {

// Each face keeps at most one corner more of a convex polygon; rounding can
// make the polygon slightly non-convex, so the scratch allows every face to
// double it.
constexpr int32_t kMaxScratchCorners = 3 << 6;
// Indices are 16 bits wide, so 65535 is the last vertex they can name.
constexpr int32_t kMaxIndexedVertices = 65536;

} // namespace

// Returns -1 when the triangle is rejected, 0 when it stays as it is and 1 when it was clipped. A
// result of 1 can still come with indexCount 0, when nothing is left to draw. The fan starts at
// triangleAt and may need more than three indices, so it overwrites entries that follow the
// triangle.
int32_t ClipScreenTriangle(CAlignedArray<STexturedScreenVertex>& vertices, std::span<const uint8_t> flags,
                           CAlignedArray<uint16_t>& indices, int32_t triangleAt, int32_t& vertexCount,
                           int32_t& indexCount, float width, float height) {
    indexCount = 0;
    if (triangleAt < 0 || int64_t{triangleAt} + 3 > indices.GetSize() || vertexCount < 0 ||
        vertexCount > kMaxIndexedVertices)
        return -1;
    const uint16_t corners[3] = {indices[triangleAt], indices[triangleAt + 1], indices[triangleAt + 2]};
    // Each corner needs a flag entry as well as a vertex. Vertices appended by clipping get no
    // flags here.
    for (const uint16_t corner : corners) {
        if (corner >= vertexCount || corner >= vertices.GetSize() || corner >= flags.size())
            return -1;
    }
    const uint32_t f0 = flags[corners[0]] & kOutsideMask;
    const uint32_t f1 = flags[corners[1]] & kOutsideMask;
    const uint32_t f2 = flags[corners[2]] & kOutsideMask;
    // A bit shared by all three corners means they lie beyond the same face, so no part can be
    // visible and the clipping is skipped.
    if ((f0 & f1 & f2) != 0)
        return -1;
    if ((f0 | f1 | f2) == 0) {
        indexCount = 3;
        return 0;
    }

    // Faces and bounds are paired by index, so both lists must keep the same order.
    const SFace faces[6] = {{0, true}, {0, false}, {1, false}, {1, true}, {2, true}, {2, false}};
    const float bounds[6] = {width, 0.0f, 0.0f, height, 1.0f, 0.0f};
    std::array<uint16_t, kMaxScratchCorners> polygon{};
    std::array<uint16_t, kMaxScratchCorners> next{};
    std::copy(std::begin(corners), std::end(corners), polygon.begin());
    int32_t count = 3;

    // Each pass cuts the polygon left by the previous face, walking its edges p to q: an inside p
    // is kept, and an edge that changes sides adds its crossing.
    for (int32_t f = 0; f < 6 && count > 0; ++f) {
        const SFace& face = faces[f];
        const float bound = bounds[f];
        int32_t kept = 0;
        for (int32_t i = 0; i < count; ++i) {
            // Copies rather than references, because vertices may be resized below while p and q
            // are still needed.
            const STexturedScreenVertex p = vertices[polygon[i]];
            const uint16_t qIndex = polygon[(i + 1) % count];
            const STexturedScreenVertex q = vertices[qIndex];
            const float pc = Coordinate(p, face.axis);
            const float qc = Coordinate(q, face.axis);
            const bool pInside = IsInside(pc, bound, face.upper);
            if (pInside)
                next[kept++] = polygon[i];
            if (pInside == IsInside(qc, bound, face.upper))
                continue;
            // The ends lie on different sides, so the divisor is not 0. With bound 640, pc 600 and
            // qc 680, t is 40 / 80 = 0.5. A corner exactly on a lower bound counts as outside but
            // gives t = 0, so a copy of it is appended.
            const float t = (bound - pc) / (qc - pc);
            if (t >= 0.0f && t <= 1.0f) {
                // Giving up here leaves the vertices appended so far counted in vertexCount, while
                // indexCount is still 0.
                if (vertexCount >= kMaxIndexedVertices)
                    return -1;
                if (vertexCount >= vertices.GetSize())
                    vertices.SetSize(vertexCount + 1);
                vertices[vertexCount] = LerpVertex(p, q, t);
                next[kept++] = static_cast<uint16_t>(vertexCount);
                ++vertexCount;
            } else {
                // Rounding put the crossing off the edge: the far corner stands in for it.
                next[kept++] = qIndex;
            }
        }
        std::swap(polygon, next);
        count = kept;
    }

    if (count < 3)
        return 1;
    // A convex polygon of n corners makes n - 2 triangles around corner 0: five corners give 9
    // indices, for (0,1,2), (0,2,3) and (0,3,4).
    const int32_t fanIndices = 3 * (count - 2);
    if (int64_t{triangleAt} + fanIndices > indices.GetSize())
        indices.SetSize(triangleAt + fanIndices);
    for (int32_t i = 2; i < count; ++i) {
        uint16_t* out = &indices[triangleAt + 3 * (i - 2)];
        out[0] = polygon[0];
        out[1] = polygon[i - 1];
        out[2] = polygon[i];
    }
    indexCount = fanIndices;
    return 1;
}

// ---------------------------------------------------------------------------

namespace {

// The number of half-spaces a decal triangle is clipped against: depth, u >= 0, v >= 0, u <= 1, v <= 1.
constexpr int32_t kDecalPlanes = 5;
// Where the depth plane lies in front of the decal point, as a share of the decal's size.
constexpr float kDepthPlaneShare = 0.33f;

// Takes out the part along direction, which must have unit length, then divides by the squared
// length so that end measures exactly 1 from origin. An edge (4,0,0) across direction (0,0,1)
// becomes (0.25,0,0), and 4 * 0.25 = 1. The end must not lie on the line through origin along
// direction, or nothing is left to divide by.
CVector3 AxisOfBox(const CVector3& end, const CVector3& origin, const CVector3& direction) {
    CVector3 e = CVector3::Subtract(end, origin);
    e = CVector3::Subtract(e, CVector3::Scale(direction, CVector3::Dot(e, direction)));
    return CVector3::Divide(e, CVector3::Dot(e, e));
}

} // namespace

// A null positions pointer marks the clipper as idle; Reserve, AddTriangle and Finish then return
// at once.
void CDecalClipper::Clear() {
    positions = nullptr;
    texCoords = nullptr;
    indicesOut = nullptr;
}

void CDecalClipper::Begin(CAlignedArray<SPositionBlock>& positionArray, CAlignedArray<STexCoord>& texCoordArray,
                          CAlignedArray<uint16_t>& indexArray, const CMatrix4& box, const CVector3& dir,
                          const CVector3& decalPoint, float size) {
    positions = &positionArray;
    texCoords = &texCoordArray;
    indicesOut = &indexArray;
    positions->RemoveAll();
    texCoords->RemoveAll();
    indicesOut->RemoveAll();
    vertexCount = 0;
    indexCount = 0;
    point = decalPoint;

    // Column 3 holds the box's origin, and columns 2 and 0 hold the end points of its u and v
    // edges. They are positions, not edge vectors, which is why AxisOfBox subtracts the origin.
    origin = {box.m[0][3], box.m[1][3], box.m[2][3]};
    const CVector3 uEnd{box.m[0][2], box.m[1][2], box.m[2][2]};
    const CVector3 vEnd{box.m[0][0], box.m[1][0], box.m[2][0]};
    // Must come before the axes, which rely on a unit direction; dir itself must not have zero
    // length.
    direction = CVector3::Divide(dir, dir.Length());
    uAxis = AxisOfBox(uEnd, origin, direction);
    vAxis = AxisOfBox(vEnd, origin, direction);
    directionOverZ = CVector3::Divide(direction, std::fabs(direction.z));
    // Makes Dot(p, uAxis) + uOffset zero at the box's origin, and so 1 at the end of the u edge; v
    // works alike.
    uOffset = -CVector3::Dot(origin, uAxis);
    vOffset = -CVector3::Dot(origin, vAxis);
    uAxisLength = uAxis.Length();
    vAxisLength = vAxis.Length();
    const CVector3 plane = CVector3::Add(point, CVector3::Scale(direction, size * kDepthPlaneShare));
    depthOffset = -CVector3::Dot(plane, direction);
}

bool CDecalClipper::SphereInBox(const CVector3& centre, float radius) const {
    const float a = GetV(centre);
    if (a - radius * vAxisLength > 1.0f || a + radius * vAxisLength < 0.0f)
        return false;
    const float b = GetU(centre);
    if (b - radius * uAxisLength > 1.0f || b + radius * uAxisLength < 0.0f)
        return false;
    return true;
}

// Only enlarges the arrays and leaves the counts alone. Append still grows them when clipping
// yields more vertices than estimated, and Finish cuts off the surplus.
void CDecalClipper::Reserve(int32_t triangleCount) {
    if (positions == nullptr || triangleCount <= 0)
        return;
    const int64_t vertices = std::min<int64_t>(int64_t{vertexCount} + 3 * int64_t{triangleCount}, kMaxVertices);
    // Append writes one index per vertex, so the vertex limit caps both.
    const int64_t indices = std::min<int64_t>(int64_t{indexCount} + 3 * int64_t{triangleCount}, kMaxVertices);
    if (texCoords->GetSize() < vertices)
        texCoords->SetSize(static_cast<int32_t>(vertices));
    if (indicesOut->GetSize() < indices)
        indicesOut->SetSize(static_cast<int32_t>(indices));
    // Generously: one block more than the vertices need.
    const int32_t blocks = static_cast<int32_t>((vertices + 3) / 4 + 1);
    if (positions->GetSize() < blocks)
        positions->SetSize(blocks);
}

// Zero or more means inside. Each value is linear in the position, so ClipAgainst can find a
// crossing from the values at an edge's two ends.
float CDecalClipper::PlaneValue(int32_t plane, const SDecalVertex& p) const {
    switch (plane) {
    case 0:
        return direction.x * p.x + direction.y * p.y + direction.z * p.z + depthOffset;
    case 1:
        return p.u;
    case 2:
        return p.v;
    case 3:
        return 1.0f - p.u;
    default:
        return 1.0f - p.v;
    }
}

void CDecalClipper::AddTriangle(const CVector3& a, const CVector3& b, const CVector3& c) {
    if (positions == nullptr)
        return;
    const auto make = [this](const CVector3& p) { return SDecalVertex{p.x, p.y, p.z, GetU(p), GetV(p)}; };
    ClipAgainst(0, make(a), make(b), make(c));
}

// Handles one plane per level and passes what remains to the next, until a triangle that has met
// all five is appended. A partly outside triangle becomes one or two, so a single input gives at
// most 2^5 = 32.
void CDecalClipper::ClipAgainst(int32_t plane, const SDecalVertex& a, const SDecalVertex& b, const SDecalVertex& c) {
    if (plane == kDecalPlanes) {
        Append(a, b, c);
        return;
    }
    const SDecalVertex v[3] = {a, b, c};
    const float f[3] = {PlaneValue(plane, a), PlaneValue(plane, b), PlaneValue(plane, c)};
    const bool inside[3] = {f[0] >= 0.0f, f[1] >= 0.0f, f[2] >= 0.0f};
    const int32_t insideCount = int32_t{inside[0]} + int32_t{inside[1]} + int32_t{inside[2]};
    if (insideCount == 0)
        return;
    if (insideCount == 3) {
        ClipAgainst(plane + 1, a, b, c);
        return;
    }
    // The point where the value is 0 on the edge P-Q (P and Q on different sides).
    const auto cut = [&](int32_t p, int32_t q) {
        // One value is negative and the other is not, so d is never 0. With fp 1 and fq -3, d is
        // -4 and the point takes 0.75 of p and 0.25 of q.
        const float fp = f[p];
        const float fq = f[q];
        const float d = fq - fp;
        return SDecalVertex{(fq * v[p].x - fp * v[q].x) / d, (fq * v[p].y - fp * v[q].y) / d,
                            (fq * v[p].z - fp * v[q].z) / d, (fq * v[p].u - fp * v[q].u) / d,
                            (fq * v[p].v - fp * v[q].v) / d};
    };
    // The odd corner first, the other two in winding order after it.
    const bool oddInside = insideCount == 1;
    int32_t odd = 0;
    while (inside[odd] != oddInside)
        ++odd;
    // Stepping round modulo 3 keeps the winding: an odd corner 2 is followed by 0 and 1.
    const int32_t j = (odd + 1) % 3;
    const int32_t k = (odd + 2) % 3;
    if (oddInside) {
        ClipAgainst(plane + 1, v[odd], cut(odd, j), cut(odd, k));
    } else {
        // Cutting off one corner leaves the quad first, j, k, last, which is split along the
        // diagonal from first to k.
        const SDecalVertex first = cut(odd, j);
        const SDecalVertex last = cut(k, odd);
        ClipAgainst(plane + 1, first, v[j], v[k]);
        ClipAgainst(plane + 1, first, v[k], last);
    }
}

void CDecalClipper::Append(const SDecalVertex& a, const SDecalVertex& b, const SDecalVertex& c) {
    // Drops the whole triangle when it does not fit, so vertexCount stays a multiple of three.
    if (vertexCount + 3 > kMaxVertices)
        return;
    const int32_t vertices = vertexCount + 3;
    if (texCoords->GetSize() < vertices)
        texCoords->SetSize(vertices);
    // Positions are packed four to a block: six vertices need (6 + 3) / 4 = 2 blocks, and vertex 5
    // sits in block 1, lane 1.
    if (positions->GetSize() < (vertices + 3) / 4)
        positions->SetSize((vertices + 3) / 4);
    if (indicesOut->GetSize() < indexCount + 3)
        indicesOut->SetSize(indexCount + 3);
    for (const SDecalVertex* p : {&a, &b, &c}) {
        (*positions)[vertexCount / 4].Set(vertexCount % 4, {p->x, p->y, p->z});
        (*texCoords)[vertexCount] = {p->u, p->v};
        (*indicesOut)[indexCount++] = static_cast<uint16_t>(vertexCount);
        ++vertexCount;
    }
}

void CDecalClipper::Finish() {
    if (positions == nullptr)
        return;
    const int32_t blocks = (vertexCount + 3) / 4;
    // The sizes are set before the padding, which writes up to the last lane of the last block.
    positions->SetSize(blocks);
    indicesOut->SetSize(indexCount);
    // The device reads one texture coordinate pair per lane of every block.
    texCoords->SetSize(blocks * SPositionBlock::kLanes);
    if (vertexCount > 0) {
        const CVector3 first = (*positions)[0].Get(0);
        const STexCoord firstCoord = (*texCoords)[0];
        // Fills the unused lanes with vertex 0: six vertices occupy eight lanes, so 6 and 7 become
        // copies. No index refers to them.
        for (int32_t lane = vertexCount; lane < blocks * SPositionBlock::kLanes; ++lane) {
            (*positions)[lane / 4].Set(lane % 4, first);
            (*texCoords)[lane] = firstCoord;
        }
    }
    Clear();
}

// One shared instance, created on the first call. It serves one decal at a time, since another
// Begin redirects it to new arrays and resets its counts.
CDecalClipper& GetDecalClipper() {
    static CDecalClipper clipper;
    return clipper;
}
