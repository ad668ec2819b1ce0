#pragma once

// The two triangle clippers of the renderer.
//
// ClipScreenTriangle cuts one triangle of screen vertices against the
// viewport box and replaces it by a fan; the sprite draw uses it for sprites
// that cross the screen edge. CDecalClipper cuts world triangles against a
// projection box and collects what lies inside as decal geometry (ground
// prints, shadows, marks) in the device's 4-wide position blocks.
//
// Both append to arrays their callers own and grow them as needed, so no
// input writes past an array; neither keeps pointers past its call (the decal
// clipper keeps its arrays from Begin to Finish). Main thread only.

#include "core/AlignedArray.h"
#include "core/Math.h"
#include "core/TransformTypes.h"

#include <cstdint>
#include <span>

// Each of the four bytes of the colour p + round(t x (q - p)).
uint32_t LerpColour(uint32_t p, uint32_t q, float t);
// The vertex at t from p to q: positions, rhw and u, v linearly, colours by LerpColour.
STexturedScreenVertex LerpVertex(const STexturedScreenVertex& p, const STexturedScreenVertex& q, float t);

// Clips the triangle whose three indices stand at indices[triangleAt..+2]
// against 0 <= x <= width, 0 <= y <= height, 0 <= z <= 1, reading the outside
// flags of its corners. Answers -1 with indexCount 0 when all three corners
// lie beyond one face, 0 with indexCount 3 (unchanged) when no corner is
// flagged, else 1: the triangle's indices are replaced by a fan of
// 3 x (corners - 2) indices and the vertices made on the faces are written at
// vertexCount, which grows by one for each. The index list and the vertex
// array grow when the fan or the new vertices need room; a triangle whose
// new vertices would not fit 16-bit indices, or whose corners are not in the
// arrays, is dropped (-1, indexCount 0).
int32_t ClipScreenTriangle(CAlignedArray<STexturedScreenVertex>& vertices, std::span<const uint8_t> flags,
                           CAlignedArray<uint16_t>& indices, int32_t triangleAt, int32_t& vertexCount,
                           int32_t& indexCount, float width, float height);

// Builds one decal at a time: Begin, Reserve and AddTriangle for every
// triangle under the box, Finish. The arrays belong to the caller; the
// clipper only appends and trims. One program-wide instance (GetDecalClipper).
class CDecalClipper {
public:
    // Forgets the three output arrays.
    void Clear();
    // Empties and keeps the arrays and sets up the box: of the box matrix three
    // columns are points (column 3 the origin, column 2 the end of the U axis,
    // column 0 the end of the V axis); the direction is the projection's, the
    // point and size place the depth plane.
    void Begin(CAlignedArray<SPositionBlock>& positions, CAlignedArray<STexCoord>& texCoords,
               CAlignedArray<uint16_t>& indices, const CMatrix4& box, const CVector3& direction, const CVector3& point,
               float size);
    // True when the sphere overlaps the box's U and V extent (depth is not tested).
    bool SphereInBox(const CVector3& centre, float radius) const;
    // Makes room for n more whole triangles. AddTriangle grows the arrays
    // itself when clipping splits a triangle into more pieces than reserved.
    void Reserve(int32_t triangleCount);
    // Clips the world triangle against the box and appends what remains.
    void AddTriangle(const CVector3& a, const CVector3& b, const CVector3& c);
    // Trims the arrays to the decal, fills the unused lanes of the last block
    // (and their texture coordinates) with the first vertex, then forgets them.
    void Finish();

    int32_t GetVertexCount() const { return vertexCount; }
    int32_t GetIndexCount() const { return indexCount; }
    // u, v of a world point in the box.
    float GetU(const CVector3& p) const { return CVector3::Dot(uAxis, p) + uOffset; }
    float GetV(const CVector3& p) const { return CVector3::Dot(vAxis, p) + vOffset; }
    // The projection direction divided by the size of its z component.
    const CVector3& GetDirectionOverZ() const { return directionOverZ; }

    // A decal has 16-bit indices and unshared vertices: beyond this many
    // vertices further triangles are left out.
    static constexpr int32_t kMaxVertices = 65536;

private:
    struct SDecalVertex {
        float x, y, z, u, v;
    };
    void ClipAgainst(int32_t plane, const SDecalVertex& a, const SDecalVertex& b, const SDecalVertex& c);
    float PlaneValue(int32_t plane, const SDecalVertex& p) const;
    void Append(const SDecalVertex& a, const SDecalVertex& b, const SDecalVertex& c);

    CAlignedArray<SPositionBlock>* positions = nullptr;
    CAlignedArray<STexCoord>* texCoords = nullptr;
    CAlignedArray<uint16_t>* indicesOut = nullptr;
    CVector3 uAxis;
    CVector3 vAxis;
    CVector3 origin;
    CVector3 directionOverZ;
    CVector3 direction;
    CVector3 point;
    float uOffset = 0.0f;
    float vOffset = 0.0f;
    float depthOffset = 0.0f;
    float uAxisLength = 0.0f;
    float vAxisLength = 0.0f;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
};

CDecalClipper& GetDecalClipper();
