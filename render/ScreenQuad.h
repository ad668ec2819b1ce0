#pragma once

// One textured rectangle in screen pixels, drawn straight from a surface:
// no depth, blending or fog, the surface's colours and alpha as they are,
// and every device state it touches put back afterwards. The interface's
// surfaces and the movies blit this way; a scene of its own is opened when
// the call comes after the frame's scene ended.

#include <cstdint>

class CDXDirect3DDevice;
class CDXDirectDrawSurface;

struct SScreenQuad {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float depth = 0.0f;
    // The part of the surface drawn, in texture coordinates.
    float u0 = 0.0f;
    float v0 = 0.0f;
    float u1 = 1.0f;
    float v1 = 1.0f;
    // Texels with alpha 0 are left out (colour-keyed surfaces).
    bool alphaTest = false;
    // Linear filtering for a stretched picture; point sampling keeps it sharp.
    bool smooth = false;
};

void DrawScreenQuad(CDXDirect3DDevice& device, CDXDirectDrawSurface* surface, const SScreenQuad& quad);
