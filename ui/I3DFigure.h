#pragma once

// The interface projection: how a point of the 800 x 600 virtual screen at a
// depth becomes a position in front of the fixed interface camera, and back;
// and how a texel of a 256 x 256 interface texture becomes a texture
// coordinate. Interface figures (CI3DFigure, declared with the other figures
// in models/Figure.h and built in ui/I3DFigure.cpp) and menu models place
// themselves with it.
//
// The camera looks along +z with a horizontal field of view of 2 pi / 7 on a
// 4:3 view, y growing downwards: the virtual width 0..800 spans the view at
// every depth, so depth only orders what is drawn.

#include "core/Math.h"
#include "models/Figure.h"
#include "core/TransformTypes.h"

// tan(pi / 7): half the interface camera's horizontal field of view.
inline constexpr float kInterfaceTanHalfFov = 0.48157462f;
// 1 / 400: the 800 virtual units of the width map onto 2.
inline constexpr float kVirtualUnit = 0.0025f;
// 600 / 800: where the height's middle lies in units of half the width.
inline constexpr float kVirtualCentreY = 0.75f;
// Texels of the interface textures, and the half-texel shift to texel centres.
inline constexpr float kTexelSize = 1.0f / 256.0f;
inline constexpr float kHalfTexel = 1.0f / 512.0f;

// The camera-space position of the virtual point (x, y) shown at depth z.
CVector3 InterfaceToCamera(float x, float y, float z);
// The virtual point and depth of a camera-space position; a position at
// depth 0 answers the screen's centre (400, 300).
CVector3 CameraToInterface(const CVector3& position);
// The camera-space length of a virtual length shown at depth z.
float InterfaceLength(float length, float z);
// The texture coordinate of a texel point: v counts from the bottom, and
// both move half a texel towards larger texel coordinates.
STexCoord TexelToTexCoord(float tx, float ty);
