#pragma once

// The data the transform library and the renderer pass between them: blocks
// of four positions, transformed points, textured screen vertices, texture
// coordinate pairs and integer screen rectangles. All plain data laid out as
// the device and the library read it; in memory only, never written to a file.
//
// Matrices are CMatrix4 (core/Math.h) read the pipeline's way: a point
// p = (x, y, z, 1) maps to (m[0]·p, m[1]·p, m[2]·p, m[3]·p), each row dotted
// with the point, so the translation sits in the last column.

#include "core/Math.h"

#include <cstdint>

// Row `row` of the matrix dotted with the point (x, y, z, 1).
inline float RowDot(const CMatrix4& m, int32_t row, const CVector3& p) {
    return m.m[row][0] * p.x + m.m[row][1] * p.y + m.m[row][2] * p.z + m.m[row][3];
}

// The renderer hands some matrices over transposed.
inline CMatrix4 Transposed(const CMatrix4& m) {
    CMatrix4 t;
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t c = 0; c < 4; ++c)
            t.m[r][c] = m.m[c][r];
    return t;
}

// Four positions in structure-of-arrays form: x of four, y of four, z of four
// and a fourth lane that some writers leave unset (positions are points, the
// lane is never read as w). Unused lanes of a last block repeat a real position.
struct SPositionBlock {
    static constexpr int32_t kLanes = 4;

    float x[kLanes];
    float y[kLanes];
    float z[kLanes];
    float w[kLanes];

    CVector3 Get(int32_t lane) const { return {x[lane], y[lane], z[lane]}; }
    void Set(int32_t lane, const CVector3& p) {
        x[lane] = p.x;
        y[lane] = p.y;
        z[lane] = p.z;
    }
};
static_assert(sizeof(SPositionBlock) == 64);

// A transformed position: screen x, y, depth z and the reciprocal of w; or,
// for a position that still needs clipping, clip-space x, y, z and w.
struct STransformedPoint {
    float x;
    float y;
    float z;
    float rhw;
};
static_assert(sizeof(STransformedPoint) == 16);

// The textured screen vertex the device draws (vertex format 0x1C4).
struct STexturedScreenVertex {
    static constexpr uint32_t kFormat = 0x1C4;

    float x;
    float y;
    float z;
    float rhw;
    uint32_t diffuse;  // 0xAARRGGBB
    uint32_t specular; // 0xAARRGGBB; its alpha byte carries the fog factor
    float u;
    float v;
};
static_assert(sizeof(STexturedScreenVertex) == 32);

// One texture coordinate pair.
struct STexCoord {
    float u;
    float v;
};
static_assert(sizeof(STexCoord) == 8);

// An integer rectangle on the render target; right and bottom lie one past the last pixel.
struct SScreenRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Outside flags of one transformed position, one bit per face of the view
// volume (clip space: -w <= x <= w, -w <= y <= w, 0 <= z <= w). A position
// with flag 0 is inside. The screen clipper only reads the six bits.
enum EOutsideFlag : uint8_t {
    kOutsideXMin = 0x01,
    kOutsideXMax = 0x02,
    kOutsideYMin = 0x04,
    kOutsideYMax = 0x08,
    kOutsideNear = 0x10,
    kOutsideFar = 0x20,
    kOutsideMask = 0x3F,
};

// What a clipping transform answers about all the positions it transformed.
enum ETransformSummary : int32_t {
    kAllInside = 0,
    kSomeOutside = 1,
    kAllOutside = 2,
};
