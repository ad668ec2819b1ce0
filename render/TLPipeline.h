#pragma once

// CTLPipeline: the renderer's builders of standard matrices and its view
// volume test. These are the parts of the transform pipeline that need no
// state: the matrix stacks and the loaded transform library join this class
// when the pipeline itself is built; the stack-reading forms (the volume test
// against the top of stack 2) will call the forms here with that matrix.
//
// Every builder writes the whole output matrix and answers it. A projection
// with near plane = far plane and the rotation of a vertical direction would
// divide by zero: both give the identity instead.

#include "core/Math.h"
#include "render/TransformTypes.h"

#include <cstdint>

class CPositionedObject;
struct CBoundingVolume;

// The rotation about the vertical axis that turns the direction's horizontal
// part onto +X. A direction without a horizontal part gives the identity.
CQuaternion& RotationToXAxis(const CVector3& direction, CQuaternion& out);

class CTLPipeline {
public:
    // Answers of ClassifyVolume.
    enum EVolumeClass : int32_t { kVolumeInside = 0, kVolumeCrossing = 1, kVolumeOutside = 2 };

    // Perspective projection with the horizontal field of view in radians:
    // depth maps near to 0 and far to 1 after the division by w.
    static CMatrix4& BuildProjection(CMatrix4& out, float fieldOfView, float aspect, float nearPlane, float farPlane);
    // The inverse of the object's world placement (world to the object's frame).
    static CMatrix4& BuildView(CMatrix4& out, const CPositionedObject& object);
    static CMatrix4& BuildFlipY(CMatrix4& out);
    // Clip space to the pixels of a target the rectangle's size; the
    // rectangle's origin is not added (the device's viewport places it).
    static CMatrix4& BuildViewport(CMatrix4& out, const SScreenRect& rect);
    // Flattens points along the direction onto the plane z = 0 of the frame
    // rotated by RotationToXAxis (the shadow draw's projection).
    static CMatrix4& BuildShadowProjection(CMatrix4& out, const CVector3& direction);

    // The outside bits (EOutsideFlag) of clip-space coordinates: -0.0 and NaN
    // count as outside the lower bounds, NaN as outside the upper ones.
    static uint32_t ClipOutcode(float x, float y, float z, float w);
    // The outside bits of a point under a world-to-clip matrix.
    static uint32_t Outcode(const CMatrix4& clip, const CVector3& point);
    // Inside, crossing or outside the view volume of the world-to-clip matrix,
    // by the volume's sphere first, then its box; crossing when neither decides.
    static int32_t ClassifyVolume(const CMatrix4& clip, const CBoundingVolume& volume);
};
